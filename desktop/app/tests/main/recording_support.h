// The recording orchestration's test bench: fake time (every sleep advances the clock at once), a scripted
// recorder, a recording shell and notifier, the fake service, and an AppHandle whose background threads
// are counted so each test ends only after all of them did.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/api.h"
#include "audio/backend.h"
#include "diag/log.h"
#include "main/app_handle.h"
#include "main/commands/registry.h"
#include "main/recording.h"
#include "pipeline/asr_test_support.h"
#include "pipeline/live.h"
#include "pipeline/recording.h"
#include "platform/secrets.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "test_support.h"
#include "util/fs.h"

namespace vornic_desktop::testing {

using namespace std::chrono_literals;

// Polls until `done` holds; false after a deadline generous enough for a loaded machine.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  return testing_support::eventually(done, limit, 5ms);
}

// Fake time shared by all threads: a sleep returns at once and moves the clock on by its length.
class FakeTime : public Clock, public Sleeper {
 public:
  SystemTime now() const override { return SystemTime{} + std::chrono::hours(492'000) + elapsed(); }
  MonoTime monotonic() const override { return MonoTime{} + std::chrono::hours(1) + elapsed(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    ns_.fetch_add(d.count());
    {
      std::lock_guard lock(m_);
      sleeps_.push_back(d);
    }
    std::this_thread::sleep_for(100us);  // lets other threads run between fake minutes
  }
  std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(ns_.load()); }
  size_t sleeps_of(std::chrono::nanoseconds d) {
    std::lock_guard lock(m_);
    return static_cast<size_t>(std::count(sleeps_.begin(), sleeps_.end(), d));
  }

 private:
  std::atomic<int64_t> ns_{0};
  std::mutex m_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

// A door that threads wait at until the test opens it; `arrived` counts who came.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(m_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait_arrived(int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 60s, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int arrived_ = 0;
};

// The live thread's wait: `extra_ticks` waits time out at once (one more tick each), later ones last until
// the stop message.
class LiveWaits {
 public:
  bool wait(StopChannel& c, std::chrono::nanoseconds d) {
    {
      std::lock_guard lock(m_);
      asked.push_back(d);
      if (extra_ticks > 0) {
        --extra_ticks;
        return false;
      }
    }
    return c.wait_for(std::chrono::hours(1));
  }
  size_t count() {
    std::lock_guard lock(m_);
    return asked.size();
  }
  std::chrono::nanoseconds first() {
    std::lock_guard lock(m_);
    return asked.empty() ? std::chrono::nanoseconds(0) : asked.front();
  }
  void reset() {
    std::lock_guard lock(m_);
    asked.clear();
  }

  std::mutex m_;
  int extra_ticks = 0;
  std::vector<std::chrono::nanoseconds> asked;
};

// The recorder, scripted: results of start and stop, optional gates inside them, and a mic.wav of silence.
class FakeRecorder : public audio::AudioBackend {
 public:
  Status start(const stdfs::path& dir) override {
    starts.fetch_add(1);
    if (start_gate) start_gate->pass();
    if (!start_error.empty()) return fail(start_error);
    dir_ = dir;
    pipeline::asr::testing::write_wav(dir / "mic.wav", std::vector<int16_t>(16000 * 2, 0));
    return {};
  }
  Result<audio::RecordedTracks> stop() override {
    stops.fetch_add(1);
    if (stop_gate) stop_gate->pass();
    if (!stop_error.empty()) return fail(stop_error);
    audio::RecordedTracks t;
    t.dir = dir_;
    t.mic = dir_ / "mic.wav";
    t.started_at = rfc3339::parse("2026-03-01T09:00:00Z").value();
    t.ended_at = rfc3339::parse("2026-03-01T09:01:01Z").value();
    return t;
  }
  std::optional<bool> mic_in_use_by_other_app() override { return std::nullopt; }
  bool system_ok() const override { return system; }
  bool mic_ok() const override { return true; }

  std::string start_error, stop_error;
  std::shared_ptr<Gate> start_gate, stop_gate;
  bool system = true;
  std::atomic<int> starts{0}, stops{0};

 private:
  stdfs::path dir_;
};

class FakeNotifier : public Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(m);
    posted.emplace_back(std::string(title), std::string(body));
  }
  std::vector<std::pair<std::string, std::string>> copy() {
    std::lock_guard lock(m);
    return posted;
  }
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> posted;
};

// One application around the fake recorder and the fake service, signed in, with the test model.
class Orchestration : public ::testing::Test {
 protected:
  void SetUp() override {
    pipeline::asr::testing::limit_processors(1);
    // ggml's first start-up sets this variable unless it is set: a setenv on the live thread while the test
    // starts programs would race on the environment.
    ::setenv("KMP_BLOCKTIME", "200", 0);
    Settings settings = Settings::defaults();
    settings.server_url = svc.base();
    settings.model_path = VORNIC_TEST_MODEL_PATH;
    http::Options options;
    options.connect_timeout = 2000ms;
    options.request_timeout = 10000ms;
    api = std::make_shared<api::Api>(svc.base(), std::move(http::make_client(options).value()),
                                     std::make_shared<secrets::MemoryStore>());
    ASSERT_TRUE(api->store(api::Tokens{"access", "refresh"}));
    // `sleep` stands in for systemd-inhibit: a child that runs while keep-awake is on.
    auto keep = std::make_unique<inhibit::KeepAwake>(std::vector<std::string>{process::find_in_path("sleep"), "1000"});
    adjust(settings);
    state = std::make_shared<AppState>(settings, api, make_backend(), tray, time, std::move(keep));
    shell->state = state.get();
    app = make_handle();
    diag::log::set_hook([this](diag::log::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(log_m_);
      lines_.push_back(std::string(diag::log::level_name(level)) + " " + std::string(target) + " " +
                       std::string(message));
    });
  }

  void TearDown() override {
    // A failed test may leave a door closed: open them all so its threads can end.
    for (auto& g : gates_) g->open();
    // Every background thread of the test ends before the fixture goes.
    EXPECT_TRUE(eventually([this] { return running_->load() == 0; }, 120s)) << "background threads still running";
    if (auto w = std::exchange(state->live_worker, std::nullopt)) (void)w->join();
    diag::log::set_hook(nullptr);
  }

  // Fixtures with another recorder or other settings override these.
  virtual std::shared_ptr<audio::AudioBackend> make_backend() { return recorder; }
  virtual void adjust(Settings&) {}

  // A gate that the fixture opens at the end whatever happened.
  std::shared_ptr<Gate> gate() {
    gates_.push_back(std::make_shared<Gate>());
    return gates_.back();
  }

  AppHandle make_handle() {
    AppHandle h{state, shell, notifier,
                [this](int code) {
                  exit_code.store(code);
                  exit_calls.fetch_add(1);
                },
                &time};
    h.wait_stop = [waits = waits](StopChannel& c, std::chrono::nanoseconds d) { return waits->wait(c, d); };
    h.start_thread = [running = running_, fail = fail_threads_](std::function<void()> body) {
      if (fail->load()) return false;
      running->fetch_add(1);
      if (start_detached([running, body = std::move(body)] {
            body();
            running->fetch_sub(1);
          }))
        return true;
      running->fetch_sub(1);
      return false;
    };
    return h;
  }

  // The meeting m1 on the service: created, its chunks and finish accepted, deleted; its reads say `reply`.
  void serve_meeting(const json::Value& reply = {{"status", "done"}, {"result", {{"title", "Планёрка"}}}}) {
    svc.fallback("POST", "/meetings", fake::Reply::json(200, {{"id", "m1"}}));
    svc.fallback("POST", "/meetings/m1/chunks", fake::Reply::json(200, json::Value::object()));
    svc.fallback("POST", "/meetings/m1/finish", fake::Reply::json(200, json::Value::object()));
    svc.fallback("DELETE", "/meetings/m1", fake::Reply::empty(204));
    svc.fallback("GET", "/meetings/m1", fake::Reply::json(200, reply));
  }

  std::vector<stdfs::path> folders() {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (stdfs::directory_iterator it(pipeline::recordings_root(), ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    return out;
  }
  RecorderStatus status() { return state->status_copy(); }
  bool recording() { return std::holds_alternative<Recording>(status()); }
  bool idle() { return std::holds_alternative<Idle>(status()); }
  bool processing() { return std::holds_alternative<Processing>(status()); }
  std::string note_text() {
    std::lock_guard lock(state->note_mutex);
    return state->note;
  }
  size_t busy() { return state->busy_jobs->load(); }
  bool awake() { return state->keep_awake_child->child_pid() > 0; }
  void fail_threads(bool on) { fail_threads_->store(on); }
  // Background threads of the test still running.
  int running() { return running_->load(); }

  std::vector<std::string> lines() {
    std::lock_guard lock(log_m_);
    return lines_;
  }
  size_t count_lines(std::string_view prefix) {
    size_t n = 0;
    for (const auto& l : lines()) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }
  bool logged(std::string_view prefix) { return count_lines(prefix) > 0; }

  TempData data;
  fake::FakeService svc;
  FakeTime time;
  std::shared_ptr<api::Api> api;
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  std::shared_ptr<LiveWaits> waits = std::make_shared<LiveWaits>();
  std::shared_ptr<AppState> state;
  AppHandle app;
  std::atomic<int> exit_code{-1}, exit_calls{0};

 private:
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> fail_threads_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::shared_ptr<Gate>> gates_;
  std::mutex log_m_;
  std::vector<std::string> lines_;
};

}  // namespace vornic_desktop::testing
