// The application's packaged configuration: identity, version and the pictures built into the program.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vornic_desktop::config {

inline constexpr std::string_view kProductName = "Vornic";
inline constexpr std::string_view kVersion = VORNIC_VERSION;  // "0.1.0", the project version in CMake
inline constexpr std::string_view kIdentifier = "app.vornic.desktop";
inline constexpr std::string_view kPackageName = "vornic-desktop";
// The capture program, beside the executable.
inline constexpr std::string_view kCaptureProgram = "vornic-capture";

// A square 8-bit RGBA picture, rows top to bottom.
struct Image {
  int size = 0;
  std::vector<uint8_t> rgba;  // size * size * 4 bytes
};

// 32 × 32: a blue field #3A6CF5, a white 12 × 12 square (rows and columns 10..21) in a lighter blue ring
// and a darker blue ring outside that. Given to windows that set no icon of their own.
const Image& default_window_icon();

// 44 × 44 tray pictures on a transparent ground: idle, a ring with a small dot; recording, a #EB3B3B ring
// with a large dot.
const Image& tray_idle_icon();
const Image& tray_recording_icon();

}  // namespace vornic_desktop::config
