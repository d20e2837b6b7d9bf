// Opening things the way the user's desktop does: links with xdg-open, a file shown selected in the file
// manager. Children are started from an argument vector (no shell) and reaped on a thread of their own.
//
//   (void)desktop_open::open("https://example.org");      // xdg-open, not waited for
//   (void)desktop_open::reveal("/home/u/Downloads/Plan.md");
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace vornic_desktop::desktop_open {

// Starts `xdg-open <target>`; the error when it cannot be started. What it does afterwards is not observed.
Status open(std::string_view target);
// org.freedesktop.FileManager1.ShowItems on the session bus, else xdg-open of the file's folder.
Status reveal(const std::filesystem::path& file);

}  // namespace vornic_desktop::desktop_open
