#include "main/recording.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "api/api.h"
#include "audio/backend.h"
#include "diag/log.h"
#include "diag/session.h"
#include "main/commands/registry.h"
#include "main/os_services.h"
#include "models/models.h"
#include "pipeline/live.h"
#include "pipeline/process.h"
#include "pipeline/recording.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace vornic_desktop {

namespace log = diag::log;
using namespace std::chrono_literals;

std::atomic<bool> STARTING{false};
std::atomic<bool> QUITTING{false};

namespace {

constexpr auto kLivePeriod = 30s;
constexpr int kFinishAttempts = 60;
constexpr auto kFinishGap = 60s;
constexpr int kSummaryPolls = 90;
constexpr auto kSummaryGap = 20s;
constexpr auto kQuitWait = 30s;
constexpr auto kQuitPoll = 200ms;

constexpr std::string_view kSignInFirst =
    "сначала войдите через Telegram в окне приложения — иначе итог некуда отправить";
constexpr std::string_view kNoteStopFailed = "⚠ Ошибка при остановке — запись сохранена и будет отправлена";
constexpr std::string_view kNoteOffline = "⚠ Нет связи с сервером — итог отправлю, как появится интернет";
constexpr std::string_view kNoteSummarySoon = "✓ Итог готовится — придёт через минуту";
constexpr std::string_view kMicOnly = "Пишется только микрофон: нет доступа к записи экрана и системного звука";

// --- Small reads of the state ---

std::optional<stdfs::path> recording_dir(AppState& s) {
  std::lock_guard lock(s.status_mutex);
  if (const auto* r = std::get_if<Recording>(&s.status)) return r->dir;
  return std::nullopt;
}

// "a/./b/" and "a/b" are one folder.
stdfs::path folder_key(const stdfs::path& dir) {
  stdfs::path p = dir.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

bool same_folder(const stdfs::path& a, const stdfs::path& b) { return folder_key(a) == folder_key(b); }

// The text cut to its first `n` characters.
std::string cut_chars(std::string text, size_t n) { return std::string(utf8::cut(text, n)); }

// --- Folders that a processing run must leave alone ---

// Folders claimed by a processing run, or by a start from the moment its folder exists until the status
// says Recording. pipeline::pending lists a starting recording (its meta.json says "recording"), and a
// processing run would otherwise recover it as a crashed one, or two runs would send one folder twice.
class Claims {
 public:
  class Claim {
   public:
    Claim(Claims* owner, stdfs::path key) : owner_(owner), key_(std::move(key)) {}
    Claim(Claim&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), key_(std::move(o.key_)) {}
    Claim& operator=(Claim&&) = delete;
    ~Claim() {
      if (owner_) owner_->release(key_);
    }

   private:
    Claims* owner_;
    stdfs::path key_;
  };

  std::optional<Claim> take(const stdfs::path& dir) {
    stdfs::path key = folder_key(dir);
    std::lock_guard lock(mutex_);
    if (std::ranges::find(folders_, key) != folders_.end()) return std::nullopt;
    folders_.push_back(key);
    return std::optional<Claim>(std::in_place, this, std::move(key));
  }

 private:
  void release(const stdfs::path& key) {
    std::lock_guard lock(mutex_);
    std::erase(folders_, key);
  }
  std::mutex mutex_;
  std::vector<stdfs::path> folders_;
};

Claims& claims() {
  static Claims c;
  return c;
}

// Stops run one after another, so the second of two stops at once finds the recording stopped.
std::mutex& stop_lock() {
  static std::mutex m;
  return m;
}

// --- Live thread ---

void live_loop(const std::function<bool(StopChannel&, std::chrono::nanoseconds)>& wait_stop, StopChannel& stop,
               std::shared_ptr<pipeline::asr::Engine>& engine_out, const stdfs::path& dir, const pipeline::Config& cfg,
               std::shared_ptr<api::Api> api) {
  auto live = pipeline::live::Live::create(dir, cfg, std::move(api));
  if (!live) {
    log::error(kLogTarget, "Живая расшифровка не запустилась: {}", live.error().full());
    return;
  }
  for (;;) {
    try {
      if (auto st = live->tick(false); !st) log::warn(kLogTarget, "Живая расшифровка: {}", st.error().full());
    } catch (...) {
      log::error(kLogTarget, "Живая расшифровка: внутренняя ошибка (паника) — продолжаю");
    }
    if (wait_stop(stop, kLivePeriod)) break;
  }
  if (auto engine = std::move(*live).into_engine())
    engine_out = std::make_shared<pipeline::asr::Engine>(std::move(*engine));
}

// --- Stop helpers ---

std::optional<LiveWorker> take_worker(AppState& s) {
  std::lock_guard lock(s.live_worker_mutex);
  std::optional<LiveWorker> w = std::move(s.live_worker);
  s.live_worker.reset();
  return w;
}

// A discarded recording must never be sent, whatever happens before its folder is gone: without meta.json
// a folder is never pending.
void make_non_pending(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::remove(dir / "meta.json", ec);
  stdfs::remove(dir / "meta.json.tmp", ec);
}

void save_stop_meta(const audio::RecordedTracks& tracks) {
  auto meta = pipeline::Meta::load(tracks.dir);
  if (!meta) {
    log::error(kLogTarget, "meta.json: {}", meta.error().full());
    return;
  }
  meta->started_at = tracks.started_at;
  meta->stopped_at = tracks.ended_at;
  meta->has_system = tracks.system.has_value();
  meta->stage = pipeline::Stage::Recorded;
  if (auto st = meta->save(tracks.dir); !st) log::error(kLogTarget, "meta.json: {}", st.error().full());
}

void discard_folder(std::optional<LiveWorker> worker, const stdfs::path& dir, std::shared_ptr<api::Api> api) {
  if (worker) {
    try {
      (void)worker->join();
    } catch (...) {
    }
    worker.reset();
  }
  if (auto state = pipeline::live::State::load(dir); state && state->meeting_id && api) {
    if (auto st = api->delete_meeting(*state->meeting_id); !st)
      log::warn(kLogTarget, "Не удалось удалить встречу {} на сервере: {}", *state->meeting_id, st.error().full());
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}

void start_discard(const AppHandle& app, std::optional<LiveWorker> worker, const stdfs::path& dir) {
  auto shared = std::make_shared<std::optional<LiveWorker>>(std::move(worker));
  if (!app.start_thread([shared, dir, api = app.state->api] { discard_folder(std::move(*shared), dir, api); }))
    log::error(kLogTarget, "Поток удаления записи {} не запустился — папка останется, но не будет отправлена",
               dir.string());
}

// After a finishing job: Idle when nothing else is being finished (with the job's note, if any), keep-awake
// off unless a new recording runs.
void end_finishing(AppState& s, const std::shared_ptr<std::atomic<size_t>>& busy,
                   std::optional<std::string_view> last) {
  busy->fetch_sub(1);
  if (is_processing(s) && busy->load() == 0) {
    set_status(s, Idle{});
    if (last) note(s, *last);
  }
  if (!is_recording(s)) keep_awake(s, false);
}

// Up to 60 attempts to complete the meeting; then the clean-up and the summary watch. True when completed.
bool complete_meeting(const AppHandle& app, std::optional<LiveWorker> worker, const stdfs::path& dir) {
  AppState& s = *app.state;
  std::optional<pipeline::asr::Engine> engine;
  if (worker) {
    if (auto e = worker->join()) engine = *e;
    worker.reset();
  }
  const pipeline::Config cfg = s.pipeline_cfg();
  for (int attempt = 1; attempt <= kFinishAttempts; ++attempt) {
    auto id = pipeline::live::complete(dir, cfg, s.api, attempt == 1 ? std::move(engine) : std::nullopt);
    if (id) {
      (void)pipeline::process(dir, cfg, s.api);
      note(s, kNoteSummarySoon);
      watch_summary(app, *id);
      return true;
    }
    log::warn(kLogTarget, "Встреча {} не закрыта (попытка {}): {}", dir.string(), attempt, id.error().full());
    note(s, kNoteOffline);
    if (attempt == 1 && is_processing(s)) {
      set_status(s, Idle{});
      note(s, kNoteOffline);
    }
    app.sleeper->sleep_for(kFinishGap);
  }
  return false;
}

// The finishing thread: whatever happens, its job is counted off at the end.
void finish_live(const AppHandle& app, std::optional<LiveWorker> worker, const stdfs::path& dir,
                 const std::shared_ptr<std::atomic<size_t>>& busy) {
  bool completed = false;
  try {
    completed = complete_meeting(app, std::move(worker), dir);
  } catch (const std::exception& e) {
    log::error(kLogTarget, "Завершение записи {}: внутренняя ошибка: {}", dir.string(), e.what());
  } catch (...) {
    log::error(kLogTarget, "Завершение записи {}: внутренняя ошибка", dir.string());
  }
  // After 60 failed attempts the recording stays pending: no success note then.
  end_finishing(*app.state, busy, completed ? kNoteSummarySoon : kNoteOffline);
}

// --- Summary watcher ---

// The text at `key` of an object, if it is one.
const json::Value* text_at(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return nullptr;
  return &*it;
}

std::string summary_title(const json::Value& meeting) {
  if (auto r = meeting.find("result"); r != meeting.end())
    if (const auto* t = text_at(*r, "title")) return t->get<std::string>();
  if (const auto* t = text_at(meeting, "title")) return t->get<std::string>();
  return "Встреча";
}

size_t summary_tasks(const json::Value& meeting) {
  auto r = meeting.find("result");
  if (r == meeting.end() || !r->is_object()) return 0;
  auto items = r->find("action_items");
  return items != r->end() && items->is_array() ? items->size() : 0;
}

void announce_summary(const AppHandle& app, const std::string& id, const json::Value& meeting) {
  AppState& s = *app.state;
  const std::string title = summary_title(meeting);
  const size_t tasks = summary_tasks(meeting);
  const bool en = s.settings_copy().ui_lang == "en";
  const std::string body = en ? fmt::format("{} · tasks: {}. Open Vornic to read it.", title, tasks)
                              : fmt::format("{} · задач: {}. Откройте Vornic — итог там.", title, tasks);
  // The page answers the event with take_ready, so the id is stored first.
  put_ready(s, id);
  if (app.notifier) app.notifier->notify(en ? "Summary is ready" : "Итог готов", body);
  if (app.shell) app.shell->emit("summary-ready", json::Value(id));
}

void watch(const AppHandle& app, const std::string& id) {
  const auto path = api::meeting_path(id);
  if (!path) return;
  for (int poll = 0; poll < kSummaryPolls; ++poll) {
    app.sleeper->sleep_for(kSummaryGap);
    auto reply = app.state->api->send(http::Method::Get, *path);
    if (!reply || !reply->is_object()) continue;
    const json::Value* status = text_at(*reply, "status");
    if (status == nullptr) continue;
    if (*status == "failed") return;
    if (*status == "done") {
      announce_summary(app, id, *reply);
      return;
    }
  }
}

// --- Processing thread ---

void process_folders(const AppHandle& app, const std::vector<stdfs::path>& dirs) {
  AppState& s = *app.state;
  const pipeline::Config cfg = s.pipeline_cfg();
  std::error_code ec;
  if (!stdfs::exists(cfg.model_path, ec)) {
    if (auto model = models::ensure(models::Progress{}, s.api->url("")); !model) {
      log::error(kLogTarget, "Модель распознавания недоступна: {} — записи обработаются позже", model.error().full());
      if (is_processing(s)) set_status(s, Idle{});
      return;
    }
  }
  std::optional<std::string> final_note;
  for (const stdfs::path& dir : dirs) {
    auto claim = claims().take(dir);
    const auto current = recording_dir(s);
    if (!claim || (current && same_folder(*current, dir))) {
      log::debug(kLogTarget, "Обработка {}: папка занята — пропускаю", dir.string());
      continue;
    }
    if (auto st = pipeline::process(dir, cfg, s.api); !st) {
      log::error(kLogTarget, "Обработка {}: {}", dir.string(), st.error().full());
      final_note = cut_chars(fmt::format("⚠ Не отправлено: {}", st.error().root_message()), 120);
    } else if (!final_note) {
      final_note = std::string(kNoteSummarySoon);
    }
  }
  if (is_processing(s)) {
    set_status(s, Idle{});
    if (final_note) note(s, *final_note);
  }
}

// --- Quit ---

void run_quit(const AppHandle& app) {
  AppState& s = *app.state;
  try {
    if (is_recording(s)) (void)stop_recording(app, false);
  } catch (const std::exception& e) {
    log::error(kLogTarget, "Остановка перед выходом: {}", e.what());
  }
  const auto busy = s.busy_jobs;
  const MonoTime deadline = s.clock.monotonic() + kQuitWait;
  while (busy->load() != 0 && s.clock.monotonic() < deadline) app.sleeper->sleep_for(kQuitPoll);
  keep_awake(s, false);
  diag::end_session();
  if (app.exit) app.exit(0);
}

}  // namespace

Status start_recording(const AppHandle& app) {
  if (STARTING.exchange(true)) return {};
  struct ClearStarting {
    ~ClearStarting() { STARTING.store(false); }
  } clear_starting;

  AppState& s = *app.state;
  if (is_recording(s)) return {};
  if (!s.api || !s.api->logged_in()) {
    if (app.shell) app.shell->open_settings();
    return fail(std::string(kSignInFirst));
  }

  const std::string id = uuid::v4_hex();
  const stdfs::path dir = pipeline::recordings_root() / id;
  // Held until the status says Recording: from then on the status keeps processing runs off the folder.
  auto claim = claims().take(dir);
  TRY(fs::create_dirs(dir));
  {
    std::lock_guard lock(s.window_choice_mutex);
    write_window_choice(dir, s.window_choice);
  }
  {
    std::lock_guard lock(s.note_mutex);
    s.note.clear();
  }
  const SystemTime now = s.clock.now();
  pipeline::Meta meta;
  meta.client_id = id;
  meta.started_at = now;
  meta.stopped_at = now;
  meta.stage = pipeline::Stage::Recording;
  TRY(meta.save(dir));

  bool system_ok = false, mic_ok = false;
  {
    std::unique_lock lock(s.backend_mutex);
    if (auto st = s.backend->start(dir); !st) {
      lock.unlock();
      std::error_code ec;
      stdfs::remove_all(dir, ec);
      return st;
    }
    system_ok = s.backend->system_ok();
    mic_ok = s.backend->mic_ok();
  }
  if (!system_ok) {
    log::warn(kLogTarget, "{}", kMicOnly);
    screen_perm::open_settings();
  }
  set_status(s, Recording{dir, s.clock.monotonic(), system_ok, mic_ok});
  keep_awake(s, true);
  start_live(app, dir);
  return {};
}

void start_live(const AppHandle& app, const stdfs::path& dir) {
  AppState& s = *app.state;
  const pipeline::Config cfg = s.pipeline_cfg();
  LiveWorker worker;
  try {
    worker.thread =
        std::thread([wait_stop = app.wait_stop, stop = worker.stop, out = worker.engine, dir, cfg, api = s.api] {
          try {
            live_loop(wait_stop, *stop, *out, dir, cfg, api);
          } catch (const std::exception& e) {
            log::error(kLogTarget, "Живая расшифровка: внутренняя ошибка: {}", e.what());
          } catch (...) {
            log::error(kLogTarget, "Живая расшифровка: внутренняя ошибка");
          }
        });
  } catch (const std::exception& e) {
    log::error(kLogTarget, "Живая расшифровка не запустилась: поток: {}", e.what());
    return;
  }
  std::lock_guard lock(s.live_worker_mutex);
  s.live_worker = std::move(worker);
}

Status stop_recording(const AppHandle& app, bool discard) {
  AppState& s = *app.state;
  std::lock_guard serial(stop_lock());
  const auto dir = recording_dir(s);
  if (!dir) return {};
  if (discard) make_non_pending(*dir);

  std::optional<LiveWorker> worker = take_worker(s);
  std::unique_lock backend(s.backend_mutex);
  auto tracks = s.backend->stop();
  if (!tracks) {
    if (discard) {
      // Nothing of a discarded recording is kept or sent, even when the recorder did not stop cleanly.
      set_status(s, Idle{});
      keep_awake(s, false);
      backend.unlock();
      start_discard(app, std::move(worker), *dir);
      return fail(std::move(tracks.error()));
    }
    if (worker) worker.reset();  // closes its channel; the live thread ends by itself
    set_status(s, Idle{});
    note(s, kNoteStopFailed);
    keep_awake(s, false);
    backend.unlock();
    return fail(std::move(tracks.error()));
  }
  backend.unlock();

  if (discard) {
    set_status(s, Idle{});
    keep_awake(s, false);
    start_discard(app, std::move(worker), tracks->dir);
    return {};
  }

  save_stop_meta(*tracks);
  set_status(s, Processing{});
  const auto busy = s.busy_jobs;
  busy->fetch_add(1);
  auto shared = std::make_shared<std::optional<LiveWorker>>(std::move(worker));
  if (!app.start_thread([app, shared, dir = tracks->dir, busy] { finish_live(app, std::move(*shared), dir, busy); })) {
    // The recording stays pending ("recorded") and goes out with the next processing run.
    log::error(kLogTarget, "Поток завершения записи {} не запустился — отправлю позже", tracks->dir.string());
    end_finishing(s, busy, std::nullopt);
  }
  return {};
}

void toggle_recording(const AppHandle& app) {
  AppState& s = *app.state;
  const bool was_recording = is_recording(s);
  Status st = was_recording ? stop_recording(app, false) : start_recording(app);
  if (st) return;
  log::error(kLogTarget, "{}", st.error().full());
  if (was_recording) {
    if (is_recording(s)) {
      set_status(s, Idle{});
      note(s, kNoteStopFailed);
    }
    return;
  }
  set_status(s, Idle{});
  note(s, cut_chars(fmt::format("⚠ Запись не началась: {}", st.error().root_message()), 150));
}

void watch_summary(const AppHandle& app, std::string meeting_id) {
  if (!app.start_thread([app, id = std::move(meeting_id)] { watch(app, id); }))
    log::error(kLogTarget, "Поток ожидания итога не запустился");
}

void spawn_processing(const AppHandle& app, std::vector<stdfs::path> dirs) {
  if (app.start_thread([app, dirs = std::move(dirs)] { process_folders(app, dirs); })) return;
  log::error(kLogTarget, "Поток обработки записей не запустился — записи обработаются позже");
  if (is_processing(*app.state)) set_status(*app.state, Idle{});
}

void send_pending(const AppHandle& app) {
  AppState& s = *app.state;
  if (!is_idle(s)) return;
  std::vector<stdfs::path> dirs = pipeline::pending();
  if (dirs.empty()) return;
  log::info(kLogTarget, "После входа отправляю необработанные записи: {}", dirs.size());
  set_status(s, Processing{});
  spawn_processing(app, std::move(dirs));
}

void quit_app(const AppHandle& app) {
  if (QUITTING.exchange(true)) return;
  if (app.start_thread([app] { run_quit(app); })) return;
  // Without a thread of its own the quit still happens, on the caller's.
  log::error(kLogTarget, "Поток выхода не запустился — выхожу в текущем потоке");
  run_quit(app);
}

std::optional<std::string> current_meeting_id(AppState& s) {
  std::lock_guard lock(s.status_mutex);
  const auto* r = std::get_if<Recording>(&s.status);
  if (r == nullptr) return std::nullopt;
  auto state = pipeline::live::State::load(r->dir);
  if (!state) return std::nullopt;
  return state->meeting_id;
}

}  // namespace vornic_desktop
