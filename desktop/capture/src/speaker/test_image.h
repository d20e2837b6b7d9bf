// The `--test-image frame.png` mode: tile, name and every name in one picture, printed on stdout.
#pragma once

#include <cstdint>
#include <string>

#include "result.h"
#include "speaker/bitmap.h"

namespace vornic_capture {

// Prints "рамка x=… y=… w=… h=… имя=… (N мс)" or "подсветка не найдена", then "все подписи: …".
// Returns the exit code: 0, or 2 after "не прочитать <path>" on stderr for an unreadable image.
int runTestImage(const std::string& path);

// Images past this many pixels are refused from their header, before any bitmap is allocated: a few bytes
// of file could otherwise claim gigabytes (an 8K screen has 33 million pixels).
inline constexpr uint64_t kMaxImagePixels = 50'000'000;

// Decodes a PNG file into a BGRA bitmap (straight alpha; images without alpha come out opaque).
Result<Bitmap> loadPng(const std::string& path);

}  // namespace vornic_capture
