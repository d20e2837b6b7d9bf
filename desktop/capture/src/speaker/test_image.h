// The `--test-image frame.png` mode: tile, name and every name in one picture, printed on stdout.
#pragma once

#include <string>

#include "speaker/bitmap.h"
#include "result.h"

namespace vornic_capture {

// Prints "рамка x=… y=… w=… h=… имя=… (N мс)" or "подсветка не найдена", then "все подписи: …".
// Returns the exit code: 0, or 2 after "не прочитать <path>" on stderr for an unreadable image.
int runTestImage(const std::string& path);

// Decodes a PNG file into a BGRA bitmap (straight alpha; images without alpha come out opaque).
Result<Bitmap> loadPng(const std::string& path);

}  // namespace vornic_capture
