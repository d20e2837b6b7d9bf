#include "main/os_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "audio/capture_helper.h"
#include "diag/log.h"
#include "platform/desktop_open.h"
#include "platform/folders.h"
#include "platform/notify.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop {

namespace log = diag::log;

namespace {

constexpr std::string_view kNoScreenAccess = "нет доступа к записи экрана";
constexpr size_t kNameLimit = 80;

bool refused_in_file_name(char32_t c) {
  switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|': return true;
    default: return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// Creates the file, never replacing or following anything already at the path; false on EEXIST.
Result<bool> write_new_file(const stdfs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return fail(fs::errno_text(errno));
  }
  if (auto st = fs::write_all(fd, content, path); !st) {
    ::close(fd);
    ::unlink(path.c_str());
    const auto* os = st.error().cause_as<fs::OsError>();
    return fail(fs::errno_text(os != nullptr ? os->code : EIO));
  }
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    ::unlink(path.c_str());
    return fail(fs::errno_text(err));
  }
  return true;
}

}  // namespace

Result<json::Value> list_windows() {
  if (!screen_perm::granted()) return fail(std::string(kNoScreenAccess));
  const auto program = audio::capture::helper_path();
  if (!program) return fail("не найден vornic-capture");
  auto ran = process::run({program->string(), "--list-windows"});
  if (!ran) return fail(std::move(ran.error()));
  if (!ran->status.success()) return fail(std::string(kNoScreenAccess));
  auto value = json::parse(ran->out);
  if (!value) return json::Value::array();
  return std::move(*value);
}

void choose_window(AppState& s, std::optional<uint32_t> window_id) {
  {
    std::lock_guard lock(s.window_choice_mutex);
    s.window_choice = window_id;
  }
  // Under the status lock, so the recording cannot end between the check and the write.
  std::lock_guard lock(s.status_mutex);
  if (const auto* r = std::get_if<Recording>(&s.status)) write_window_choice(r->dir, window_id);
}

bool screen_access(bool open_settings) {
  const bool granted = screen_perm::granted();
  if (!granted && open_settings) screen_perm::open_settings();
  return granted;
}

void write_window_choice(const stdfs::path& dir, std::optional<uint32_t> window_id) {
  const std::string text = window_id ? std::to_string(*window_id) : "auto";
  // The capture program reads the file every 2 s: it must never see it half-written or empty.
  (void)fs::write_file_atomic(dir / "window.txt", text, ".tmp");
}

Status open_url(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return fail("разрешены только http(s)-ссылки");
  return desktop_open::open(url);
}

std::string clean_file_name(std::string_view name) {
  const std::string text = utf8::lossy(name);
  std::string replaced;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    utf8::append(replaced, refused_in_file_name(c) ? U' ' : c);
  }
  const std::string_view kept = utf8::cut(utf8::trim(replaced), kNameLimit);
  return kept.empty() ? std::string("Встреча") : std::string(kept);
}

Result<std::string> save_text(std::string_view name, std::string_view content) {
  stdfs::path folder = folders::downloads_dir();
  if (folder.empty()) folder = folders::desktop_dir();
  if (folder.empty()) return fail("нет папки «Загрузки»");
  const std::string base = clean_file_name(name);
  stdfs::path path;
  for (uint64_t n = 1;; ++n) {
    path = folder / (n == 1 ? fmt::format("{}.md", base) : fmt::format("{} ({}).md", base, n));
    if (TRY(write_new_file(path, content))) break;
  }
  (void)desktop_open::reveal(path);
  return path.string();
}

namespace screen_perm {

bool granted() { return screen::display_available(); }

void open_settings() {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  log::info(kLogTarget,
            "Отдельного разрешения на запись экрана здесь нет: нужен доступ к X-дисплею (DISPLAY) и звуковому серверу");
}

}  // namespace screen_perm

void DesktopNotifier::notify(std::string_view title, std::string_view body) {
  if (auto st = notify::post(title, body); !st) log::warn(kLogTarget, "{}", st.error().full());
}

}  // namespace vornic_desktop
