// Operating-system services for the page and the orchestration: the window list of the capture program,
// the call-window choice written into the recording folder, the screen access on X11, links opened in the
// user's browser, texts saved into the Downloads folder and shown in the file manager, and the system
// notifications.
//
//   write_window_choice(dir, 4711);                  // window.txt: "4711", or "auto" for none
//   if (auto st = open_url("https://…"); !st) ...;   // "разрешены только http(s)-ссылки"
//   auto path = save_text("План: Q3", markdown);     // ~/Downloads/План  Q3.md, then "План  Q3 (2).md"
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/app_handle.h"
#include "util/error.h"
#include "util/json.h"

namespace vornic_desktop {

namespace stdfs = std::filesystem;

// The capture program's window list ("--list-windows") as it printed it; [] when that is not JSON.
// "нет доступа к записи экрана" without an X display or when the program fails; "не найден vornic-capture".
Result<json::Value> list_windows();
// Stores the choice (none = automatic) and, while recording, writes it into the recording's window.txt.
void choose_window(AppState& s, std::optional<uint32_t> window_id);
// Whether screen capture is possible; when it is not and `open_settings` is set, screen_perm::open_settings.
bool screen_access(bool open_settings);
// window.txt in `dir`, replaced as a whole: the id as decimal digits, or "auto"; no line end. A failure
// is ignored.
void write_window_choice(const stdfs::path& dir, std::optional<uint32_t> window_id);
// Opens the link with xdg-open (argument vector, no shell; the child is reaped); only http(s) links.
Status open_url(std::string_view url);

// The file name a meeting title gives: "a/b:c" -> "a b c", "  x  " -> "x", "???" -> "Встреча"; at most
// 80 characters.
std::string clean_file_name(std::string_view name);
// Writes the text into a new file "<name>.md" (then "<name> (2).md", …) in the Downloads folder, else on
// the Desktop, shows it in the file manager and returns its full path. "нет папки «Загрузки»" when
// neither folder is known.
Result<std::string> save_text(std::string_view name, std::string_view content);

namespace screen_perm {
// Screen access on X11: an X display can be opened.
bool granted();
// No privacy pane exists on X11: logs once and does nothing.
void open_settings();
}  // namespace screen_perm

// System notifications over libnotify under the name "Vornic"; a failure is logged and ignored.
class DesktopNotifier : public Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override;
};

}  // namespace vornic_desktop
