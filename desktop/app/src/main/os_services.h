// Operating-system services for the page and the orchestration: the call-window choice written into the
// recording folder, the screen-recording access on X11, links opened in the user's browser.
//
//   write_window_choice(dir, 4711);            // window.txt: "4711", or "auto" for none
//   if (auto st = open_url("https://…"); !st) ...;   // "разрешены только http(s)-ссылки"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/error.h"

namespace vornic_desktop {

namespace stdfs = std::filesystem;

// window.txt in `dir`, replaced as a whole: the id as decimal digits, or "auto"; no line end.
void write_window_choice(const stdfs::path& dir, std::optional<uint32_t> window_id);
// Opens the link with xdg-open (argument vector, no shell; the child is reaped); only http(s) links.
Status open_url(std::string_view url);

namespace screen_perm {
// Screen access on X11: an X display can be opened.
bool granted();
// No privacy pane exists on X11: logs once and does nothing.
void open_settings();
}  // namespace screen_perm

}  // namespace vornic_desktop
