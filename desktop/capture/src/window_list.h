// The window chooser's list: which windows, in which order, and each one's WindowEntry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "windows.h"

namespace vornic_capture {

// Pictures for the entries: a data URL, or none when it cannot be made.
struct EntryPictures {
  std::function<std::optional<std::string>(const WindowInfo&)> icon;   // asked once per application
  std::function<std::optional<std::string>(const WindowInfo&)> thumb;  // asked once per listed window
};

// Ordinary application windows of at least 300 x 200, not ours: the suggested call window first,
// then on-screen, then off-screen ones, each group in snapshot order; at most 30.
std::vector<WindowInfo> listedWindows(const Snapshot& snapshot, std::optional<uint32_t> suggested);

// Thumbnail size for a window of w x h: 560 wide, same aspect (1280 x 800 -> 560 x 350).
std::pair<int, int> thumbnailSize(double w, double h);

// The one JSON line (without the line feed): compact, "/" written as "\/", bad UTF-8 as U+FFFD.
std::string windowListJson(const Snapshot& snapshot, const EntryPictures& pictures);

}  // namespace vornic_capture
