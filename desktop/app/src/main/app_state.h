// The application's one mutable state record and the small operations on its recorder-facing parts:
// status and tray line, status note, the page's view of the recorder (RecState) with input levels,
// keep-awake and the hand-over of a ready summary.
//
//   auto state = std::make_shared<AppState>(load_settings(), api, std::move(backend), tray);
//   set_status(*state, Recording{dir, clock.monotonic(), true, true});
//   json::Ordered page = recording_state(*state).to_ordered();
//
// Every mutable field has a lock of its own, taken briefly; only recording_state holds several
// (status, then window_choice, then note).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "main/settings.h"
#include "pipeline/recording.h"
#include "platform/inhibit.h"
#include "util/json.h"
#include "util/time.h"

namespace vornic_desktop {

namespace api {
class Api;
}
namespace audio {
class AudioBackend;
}
namespace pipeline::asr {
class Engine;
}

struct Idle {};
struct Recording {
  stdfs::path dir;
  MonoTime started;
  bool system_ok = true;
  bool mic_ok = true;
};
struct Processing {};
// The recorder's status (`Status` in the design; renamed: Status is our Result<void>).
using RecorderStatus = std::variant<Idle, Recording, Processing>;

// The page's view of the recorder; keys in declared order.
struct RecState {
  std::string state = "idle";
  uint64_t seconds = 0;
  bool system_ok = true;
  bool mic_ok = true;
  std::optional<uint32_t> window_id;
  std::string note;
  bool can_pick_window = true;
  float level_mic = 0;
  float level_system = 0;

  json::Ordered to_ordered() const;
};

// The two tray pictures.
enum class TrayIcon { Idle, Recording };

// What the state operations change in the menu bar. Every call is a request to the tray's owner and
// never fails the caller.
class TrayView {
 public:
  virtual ~TrayView() = default;
  // Items "status" and "toggle".
  virtual void set_item_text(std::string_view id, std::string_view text) = 0;
  // False when the tray icon "main" does not exist; the tooltip and icon updates are then skipped.
  virtual bool has_icon() = 0;
  virtual void set_tooltip(std::string_view text) = 0;
  virtual void set_icon(TrayIcon icon, bool as_template) = 0;
};

// Tells the live thread to stop; closing it wakes a waiting thread at once.
class StopChannel {
 public:
  void close();
  bool closed();
  // True when closed within the wait.
  bool wait_for(std::chrono::nanoseconds d);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// The running live thread of the current recording. Its result, the loaded recognition engine, is left in
// `engine` for the finishing step. Dropping a worker without joining it closes the channel and detaches.
struct LiveWorker {
  std::shared_ptr<StopChannel> stop = std::make_shared<StopChannel>();
  std::thread thread;
  std::shared_ptr<std::shared_ptr<pipeline::asr::Engine>> engine =
      std::make_shared<std::shared_ptr<pipeline::asr::Engine>>();

  LiveWorker() = default;
  LiveWorker(LiveWorker&&) = default;
  LiveWorker& operator=(LiveWorker&& other) noexcept;
  ~LiveWorker();
  // Stops and joins the thread; the engine it left behind, if any.
  std::shared_ptr<pipeline::asr::Engine> join();
};

struct AppState {
  AppState(Settings settings, std::shared_ptr<api::Api> api, std::shared_ptr<audio::AudioBackend> backend,
           std::shared_ptr<TrayView> tray, const Clock& clock = system_clock(),
           std::unique_ptr<inhibit::KeepAwake> keep_awake = std::make_unique<inhibit::KeepAwake>());
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  std::mutex settings_mutex;
  Settings settings;

  std::shared_ptr<api::Api> api;

  // Held for a whole recorder start or stop.
  std::mutex backend_mutex;
  std::shared_ptr<audio::AudioBackend> backend;

  std::mutex status_mutex;
  RecorderStatus status = Idle{};

  // The tray menu's "status" and "toggle" items live behind this view.
  std::shared_ptr<TrayView> tray;

  std::mutex live_worker_mutex;
  std::optional<LiveWorker> live_worker;

  // Owns the keep-awake child and its lock.
  std::unique_ptr<inhibit::KeepAwake> keep_awake_child;

  // Finishing jobs in flight.
  std::shared_ptr<std::atomic<size_t>> busy_jobs = std::make_shared<std::atomic<size_t>>(0);

  std::mutex window_choice_mutex;
  std::optional<uint32_t> window_choice;

  std::mutex note_mutex;
  std::string note;

  std::mutex ready_meeting_mutex;
  std::optional<std::string> ready_meeting;

  const Clock& clock;

  // The engine's configuration for one call: the settings' model path when that file exists, else the
  // downloaded model's place.
  pipeline::Config pipeline_cfg();
  Settings settings_copy();
  RecorderStatus status_copy();
};

// "● Запись 01:02:05", with the screen-recording or microphone warning when a track does not run.
std::string rec_label(uint64_t seconds, bool system_ok, bool mic_ok);

// Loudness 0..1 of the last 4,800 samples of a WAV file being written: -50 dBFS and below 0, -10 dBFS
// and above 1. Any failure gives 0.
float tail_level(const stdfs::path& file);
// True when every one of the last 16,000 samples has a magnitude below 3. Any failure gives false.
bool tail_dead(const stdfs::path& file);

// Stores the status and updates the tray's status line, toggle, tooltip and icon.
void set_status(AppState& s, RecorderStatus status);
// Which status the recorder is in now, read under its lock.
bool is_idle(AppState& s);
bool is_recording(AppState& s);
bool is_processing(AppState& s);
// The current recording, copied under the status lock; none unless recording.
std::optional<Recording> recording_copy(AppState& s);
// Stores the note and shows it in the tray's status line and tooltip.
void note(AppState& s, std::string_view text);
RecState recording_state(AppState& s);
// The ready meeting id, cleared so each id is answered once.
std::optional<std::string> take_ready(AppState& s);
// Stores the id for take_ready; a newer one replaces an untaken one.
void put_ready(AppState& s, std::string meeting_id);
// true starts keep-awake (replacing a running child), false ends it.
void keep_awake(AppState& s, bool on);

}  // namespace vornic_desktop
