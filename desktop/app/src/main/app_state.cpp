#include "main/app_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "models/models.h"

namespace vornic_desktop {

namespace {

constexpr size_t kLevelSamples = 4800;
constexpr size_t kDeadSamples = 16000;

// The last `count` 16-bit little-endian samples of a file, or none when the file is shorter or unreadable.
std::optional<std::vector<int16_t>> read_tail(const stdfs::path& file, size_t count) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const size_t bytes = count * 2;
  std::optional<std::vector<int16_t>> out;
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= bytes) {
    std::vector<unsigned char> buf(bytes);
    size_t done = 0;
    const off_t start = st.st_size - static_cast<off_t>(bytes);
    while (done < bytes) {
      const ssize_t n = ::pread(fd, buf.data() + done, bytes - done, start + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == bytes) {
      std::vector<int16_t> samples(count);
      for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(buf[2 * i] | (buf[2 * i + 1] << 8)));
      out = std::move(samples);
    }
  }
  ::close(fd);
  return out;
}

struct StatusLook {
  std::string label;
  std::string toggle;
  TrayIcon icon;
};

StatusLook look_of(const RecorderStatus& status) {
  if (const auto* r = std::get_if<Recording>(&status))
    return {rec_label(0, r->system_ok, r->mic_ok), "Остановить запись", TrayIcon::Recording};
  if (std::holds_alternative<Processing>(status)) return {"Обработка…", "Записать сейчас", TrayIcon::Idle};
  return {"Ожидание", "Записать сейчас", TrayIcon::Idle};
}

// A 32-bit level as the double with the same shortest decimal form, so 0.1f is written 0.1.
double shortest(float f) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  // from_chars, unlike strtod, ignores the locale GTK switches to (a decimal comma would read 0.5 as 0).
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

}  // namespace

json::Ordered RecState::to_ordered() const {
  json::Ordered o = json::Ordered::object();
  o["state"] = state;
  o["seconds"] = seconds;
  o["system_ok"] = system_ok;
  o["mic_ok"] = mic_ok;
  o["window_id"] = window_id ? json::Ordered(*window_id) : json::Ordered(nullptr);
  o["note"] = note;
  o["can_pick_window"] = can_pick_window;
  o["level_mic"] = shortest(level_mic);
  o["level_system"] = shortest(level_system);
  return o;
}

void StopChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool StopChannel::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool StopChannel::wait_for(std::chrono::nanoseconds d) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, d, [this] { return closed_; });
}

LiveWorker& LiveWorker::operator=(LiveWorker&& other) noexcept {
  if (this != &other) {
    if (stop) stop->close();
    if (thread.joinable()) thread.detach();
    stop = std::move(other.stop);
    thread = std::move(other.thread);
    engine = std::move(other.engine);
  }
  return *this;
}

LiveWorker::~LiveWorker() {
  if (stop) stop->close();
  if (thread.joinable()) thread.detach();
}

std::shared_ptr<pipeline::asr::Engine> LiveWorker::join() {
  if (stop) stop->close();
  if (thread.joinable()) thread.join();
  return engine ? *engine : nullptr;
}

AppState::AppState(Settings settings_, std::shared_ptr<api::Api> api_, std::shared_ptr<audio::AudioBackend> backend_,
                   std::shared_ptr<TrayView> tray_, const Clock& clock_,
                   std::unique_ptr<inhibit::KeepAwake> keep_awake_)
    : settings(std::move(settings_)),
      api(std::move(api_)),
      backend(std::move(backend_)),
      tray(std::move(tray_)),
      keep_awake_child(std::move(keep_awake_)),
      clock(clock_) {}

pipeline::Config AppState::pipeline_cfg() {
  std::lock_guard lock(settings_mutex);
  pipeline::Config cfg;
  std::error_code ec;
  const bool usable = !settings.model_path.empty() && stdfs::exists(stdfs::status(settings.model_path, ec)) && !ec;
  if (usable) cfg.model_path = settings.model_path;
  else cfg.model_path = models::path();
  cfg.user_name = settings.user_name;
  cfg.keep_audio = settings.keep_audio;
  return cfg;
}

Settings AppState::settings_copy() {
  std::lock_guard lock(settings_mutex);
  return settings;
}

RecorderStatus AppState::status_copy() {
  std::lock_guard lock(status_mutex);
  return status;
}

std::string rec_label(uint64_t seconds, bool system_ok, bool mic_ok) {
  std::string base = fmt::format("● Запись {:02}:{:02}:{:02}", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
  if (!system_ok) return base + " — ⚠ только микрофон, дайте доступ к записи экрана и перезапустите";
  if (!mic_ok) return base + " — ⚠ ваш микрофон не пишется, дайте доступ к микрофону";
  return base;
}

float tail_level(const stdfs::path& file) {
  auto samples = read_tail(file, kLevelSamples);
  if (!samples) return 0.0f;
  double sum = 0;
  for (int16_t s : *samples) {
    const double x = s / 32768.0;
    sum += x * x;
  }
  const float rms = static_cast<float>(std::sqrt(sum / static_cast<double>(kLevelSamples)));
  const float level = (20.0f * std::log10(std::max(rms, 0.00001f)) + 50.0f) / 40.0f;
  return std::clamp(level, 0.0f, 1.0f);
}

bool tail_dead(const stdfs::path& file) {
  auto samples = read_tail(file, kDeadSamples);
  if (!samples) return false;
  for (int16_t s : *samples)
    if (std::abs(static_cast<int>(s)) >= 3) return false;
  return true;
}

void set_status(AppState& s, RecorderStatus status) {
  const StatusLook look = look_of(status);
  if (s.tray) {
    s.tray->set_item_text("status", look.label);
    s.tray->set_item_text("toggle", look.toggle);
    if (s.tray->has_icon()) {
      s.tray->set_tooltip(look.label);
      s.tray->set_icon(look.icon, look.icon != TrayIcon::Recording);
    }
  }
  std::lock_guard lock(s.status_mutex);
  s.status = std::move(status);
}

bool is_idle(AppState& s) {
  std::lock_guard lock(s.status_mutex);
  return std::holds_alternative<Idle>(s.status);
}

bool is_recording(AppState& s) {
  std::lock_guard lock(s.status_mutex);
  return std::holds_alternative<Recording>(s.status);
}

bool is_processing(AppState& s) {
  std::lock_guard lock(s.status_mutex);
  return std::holds_alternative<Processing>(s.status);
}

std::optional<Recording> recording_copy(AppState& s) {
  std::lock_guard lock(s.status_mutex);
  if (const auto* r = std::get_if<Recording>(&s.status)) return *r;
  return std::nullopt;
}

void note(AppState& s, std::string_view text) {
  {
    std::lock_guard lock(s.note_mutex);
    s.note = std::string(text);
  }
  if (!s.tray) return;
  s.tray->set_item_text("status", text);
  if (s.tray->has_icon()) s.tray->set_tooltip(text);
}

RecState recording_state(AppState& s) {
  RecState out;
  std::unique_lock status_lock(s.status_mutex);
  if (const auto* r = std::get_if<Recording>(&s.status)) {
    out.state = "recording";
    const auto elapsed = s.clock.monotonic() - r->started;
    out.seconds = elapsed.count() > 0
                      ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count())
                      : 0;
    out.system_ok = r->system_ok;
    out.mic_ok = r->mic_ok;
    out.level_mic = tail_level(r->dir / "mic.wav");
    out.level_system = tail_level(r->dir / "system.wav");
  } else if (std::holds_alternative<Processing>(s.status)) {
    out.state = "processing";
  }
  std::unique_lock window_lock(s.window_choice_mutex);
  std::unique_lock note_lock(s.note_mutex);
  out.window_id = s.window_choice;
  out.note = s.note;
  status_lock.unlock();
  note_lock.unlock();
  window_lock.unlock();
  out.can_pick_window = true;
  return out;
}

std::optional<std::string> take_ready(AppState& s) {
  std::lock_guard lock(s.ready_meeting_mutex);
  return std::exchange(s.ready_meeting, std::nullopt);
}

void put_ready(AppState& s, std::string meeting_id) {
  std::lock_guard lock(s.ready_meeting_mutex);
  s.ready_meeting = std::move(meeting_id);
}

void keep_awake(AppState& s, bool on) {
  if (s.keep_awake_child) s.keep_awake_child->set(on);
}

}  // namespace vornic_desktop
