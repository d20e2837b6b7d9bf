// Synthetic call windows for tests: a grid of participant tiles with name labels, a tool bar of
// control words, and an optional bright outline around the speaker's tile.
#pragma once

#include <string>
#include <vector>

#include "speaker/bitmap.h"
#include "speaker/text_recognizer.h"

namespace vornic_capture::testing {

struct CallWindowSpec {
  int width = 1280, height = 800;
  bool dark = true;  // dark theme: white labels on dark badges; light: dark on light
  std::vector<std::string> names = {"Анна Петрова", "Oleg Smirnov"};
  int speaker = 0;                // index into names; -1: nobody highlighted
  int labelPx = 16;               // name label font size in pixels
  unsigned highlight = 0x2ecc71;  // outline colour, 0xRRGGBB (green; Zoom-like blue is 0x2d8cff)
  int outlinePx = 3;
  unsigned seed = 1;    // varies the "video" in the tiles
  bool toolbar = true;  // "Mute", "Chat", "Participants", "Leave" under the grid
};

Bitmap drawCallWindow(const CallWindowSpec& scene);
// Where tile `index` lies (top-left origin, normalised), outline included.
NormRect tileRect(const CallWindowSpec& scene, int index);
// Writes the bitmap as PNG; false on failure.
bool savePng(const Bitmap& bitmap, const std::string& path);

}  // namespace vornic_capture::testing
