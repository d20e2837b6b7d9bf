// Small image operations for the window list and the frame watch: scaling, PNG, JPEG, Base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace vornic_capture {

// Bilinear resize to width x height (both at least 1); alpha is carried along.
Image scaleImage(const Image& src, int width, int height);
// PNG with alpha (opaque images get alpha 255), or none when encoding fails.
std::optional<std::vector<uint8_t>> encodePng(const Image& image);
// JPEG at the given quality (1..100), or none.
std::optional<std::vector<uint8_t>> encodeJpeg(const Image& image, int quality);
// Standard alphabet with padding, no line breaks: base64("foob") -> "Zm9vYg==".
std::string base64(const std::vector<uint8_t>& bytes);

}  // namespace vornic_capture
