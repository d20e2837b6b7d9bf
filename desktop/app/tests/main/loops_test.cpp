// The background loops as logic: the 1 s silence watchdog over real WAV tails and the tray label, the
// 600 s upkeep's decisions, the loop runner with a counting sleeper, and the model download thread's events.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "main/commands/registry.h"
#include "main/loops.h"
#include "main/model_download.h"
#include "pipeline/asr_test_support.h"
#include "test_support.h"

namespace vornic_desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeTray;

// A 16 kHz mono WAV of `n` samples of value `v`.
void write_wav(const stdfs::path& file, size_t n, int16_t v = 0) {
  pipeline::asr::testing::write_wav(file, std::vector<int16_t>(n, v));
}

// Replaces the last sample of the file.
void set_last_sample(const stdfs::path& file, int16_t v) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(-2, std::ios::end);
  f.write(reinterpret_cast<const char*>(&v), 2);
}

class Loops : public ::testing::Test {
 protected:
  void SetUp() override {
    tray = std::make_shared<FakeTray>();
    state = std::make_shared<AppState>(Settings::defaults(), nullptr, nullptr, tray, clock);
    dir = data.root() / "rec-a";
    stdfs::create_directories(dir);
  }

  void record(const stdfs::path& d, bool system_ok = true, bool mic_ok = true) {
    std::lock_guard lock(state->status_mutex);
    state->status = Recording{d, clock.mono, system_ok, mic_ok};
  }
  void idle() {
    std::lock_guard lock(state->status_mutex);
    state->status = Idle{};
  }
  // Cycles until one warns (the cycle number) or `limit` cycles pass (0).
  int cycles_until(bool SilenceWarnings::*which, int limit) {
    for (int i = 1; i <= limit; ++i)
      if (watch_cycle(*state, watch).*which) return i;
    return 0;
  }

  testing::TempData data;
  FakeClock clock;
  std::shared_ptr<FakeTray> tray;
  std::shared_ptr<AppState> state;
  stdfs::path dir;
  SilenceWatch watch;
};

TEST_F(Loops, MicrophoneZerosWarnOnceAtTheThreeHundredthCycleAndASampleOfThreeResetsTheCount) {
  write_wav(dir / "mic.wav", 16000);
  record(dir);
  std::vector<std::string> logged;
  diag::log::set_hook([&](diag::log::Level l, std::string_view, std::string_view m) {
    if (l == diag::log::Level::Warn) logged.emplace_back(m);
  });
  EXPECT_EQ(cycles_until(&SilenceWarnings::mic, 400), 300);
  EXPECT_EQ(logged, std::vector<std::string>{std::string(kMicSilentText)});
  EXPECT_EQ(cycles_until(&SilenceWarnings::mic, 400), 0) << "a second warning in the same recording";

  set_last_sample(dir / "mic.wav", -3);
  (void)watch_cycle(*state, watch);
  EXPECT_EQ(watch.mic_dead_ticks, 0u);
  set_last_sample(dir / "mic.wav", 2);  // still silence: magnitude below 3
  (void)watch_cycle(*state, watch);
  EXPECT_EQ(watch.mic_dead_ticks, 1u);
  diag::log::set_hook(nullptr);
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(Loops, SystemAudioWarnsAtSixHundredOnlyWhileItRuns) {
  write_wav(dir / "mic.wav", 16000, 1000);
  write_wav(dir / "system.wav", 16000);
  record(dir, /*system_ok=*/false);
  EXPECT_EQ(cycles_until(&SilenceWarnings::system, 700), 0);
  EXPECT_EQ(watch.system_dead_ticks, 0u);

  stdfs::path b = data.root() / "rec-b";
  stdfs::create_directories(b);
  write_wav(b / "system.wav", 16000);
  record(b);
  EXPECT_EQ(cycles_until(&SilenceWarnings::system, 700), 600);
  EXPECT_FALSE(watch.mic_warned) << "a missing mic.wav is not silence";
}

TEST_F(Loops, AShortMicTrackIsNotSilentAndANewFolderStartsOver) {
  write_wav(dir / "mic.wav", 15978);  // 31,956 + 44 bytes: under 32,000
  record(dir);
  EXPECT_EQ(cycles_until(&SilenceWarnings::mic, 350), 0);
  EXPECT_EQ(watch.mic_dead_ticks, 0u);

  write_wav(dir / "mic.wav", 16000);
  EXPECT_EQ(cycles_until(&SilenceWarnings::mic, 299), 0);
  idle();  // cycles without a recording leave the counters alone
  for (int i = 0; i < 50; ++i) (void)watch_cycle(*state, watch);
  EXPECT_EQ(watch.mic_dead_ticks, 299u);

  stdfs::path b = data.root() / "rec-b";
  stdfs::create_directories(b);
  write_wav(b / "mic.wav", 16000);
  record(b);
  (void)watch_cycle(*state, watch);
  EXPECT_EQ(watch.watched_dir, b);
  EXPECT_EQ(watch.mic_dead_ticks, 1u);
  EXPECT_EQ(cycles_until(&SilenceWarnings::mic, 400), 299);
}

TEST_F(Loops, TheTrayLineShowsTheElapsedTimeWhileRecording) {
  (void)watch_cycle(*state, watch);
  EXPECT_FALSE(tray->items.contains("status")) << "nothing is touched while idle";
  record(dir, true, false);
  clock.mono += 3725s + 900ms;
  (void)watch_cycle(*state, watch);
  EXPECT_EQ(tray->items["status"], rec_label(3725, true, false));
  EXPECT_EQ(tray->tooltip, "Vornic");
}

struct UpkeepCase {
  const char* name;
  bool model_ready, lock_free, logged_in;
  RecorderStatus status;
  size_t busy;
  bool download, sent;
};

TEST_F(Loops, UpkeepDecidesByModelStatusJobsAndSignIn) {
  const stdfs::path a = data.root() / "a", b = data.root() / "b";
  const UpkeepCase cases[] = {
      {"model missing, lock free", false, true, true, Idle{}, 0, true, false},
      {"model missing, a download holds the lock", false, false, true, Idle{}, 0, false, false},
      {"ready, idle, signed in, no job", true, true, true, Idle{}, 0, false, true},
      {"recording", true, true, true, Recording{a, {}, true, true}, 0, false, false},
      {"processing", true, true, true, Processing{}, 0, false, false},
      {"a finishing job", true, true, true, Idle{}, 1, false, false},
      {"signed out", true, true, false, Idle{}, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(state->status_mutex);
      state->status = c.status;
    }
    state->busy_jobs->store(c.busy);
    int downloads = 0;
    std::vector<std::vector<stdfs::path>> sent;
    UpkeepDeps deps{
        .model_ready = [&] { return c.model_ready; },
        .model_lock_free = [&] { return c.lock_free; },
        .start_repeat_download = [&] { ++downloads; },
        .logged_in = [&] { return c.logged_in; },
        .pending =
            [&] {
              return std::vector<stdfs::path>{a, b};
            },
        .spawn_processing = [&](std::vector<stdfs::path> dirs) { sent.push_back(std::move(dirs)); },
    };
    upkeep_cycle(*state, deps);
    EXPECT_EQ(downloads, c.download ? 1 : 0);
    EXPECT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (c.sent && !sent.empty()) {
      EXPECT_EQ(sent[0], (std::vector<stdfs::path>{a, b}));
    }
  }
}

TEST_F(Loops, UpkeepLeavesOutTheFolderBeingRecordedAndSendsNothingWhenNothingIsLeft) {
  const stdfs::path a = data.root() / "a", b = data.root() / "b";
  std::vector<std::vector<stdfs::path>> sent;
  std::vector<stdfs::path> pending{a, b, a};
  UpkeepDeps deps{
      .model_ready = [] { return true; },
      .model_lock_free = [] { return true; },
      .start_repeat_download = [] {},
      // A recording starts between the idle check and the folder copy.
      .logged_in =
          [&] {
            record(a);
            return true;
          },
      .pending = [&] { return pending; },
      .spawn_processing = [&](std::vector<stdfs::path> dirs) { sent.push_back(std::move(dirs)); },
  };
  upkeep_cycle(*state, deps);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::vector<stdfs::path>{b});

  sent.clear();
  idle();
  pending = {a};
  upkeep_cycle(*state, deps);
  EXPECT_TRUE(sent.empty());
}

class CountingSleeper : public Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds d) override { slept.push_back(d); }
  std::vector<std::chrono::nanoseconds> slept;
};

TEST(RunLoop, SleepsBeforeEachCycleAndSurvivesAThrowingCycle) {
  CountingSleeper sleeper;
  int cycles = 0;
  run_loop(
      sleeper, kUpkeepPeriod,
      [&] {
        if (++cycles == 2) throw std::runtime_error("boom");
      },
      [&] { return cycles < 3; });
  EXPECT_EQ(cycles, 3);
  EXPECT_EQ(sleeper.slept, (std::vector<std::chrono::nanoseconds>(3, kUpkeepPeriod)));
}

TEST(ModelDownloadThread, ProgressThenReadyOrTheFailureOfItsKind) {
  auto shell = std::make_shared<testing::FakeShell>();
  AppHandle app{nullptr, shell, nullptr, [](int) {}};
  const ModelFetch works = [](const models::Progress& p) -> Result<stdfs::path> {
    p(4'194'305, 574'041'195);
    return stdfs::path("/m.bin");
  };
  run_model_download(app, DownloadKind::AtStart, works);
  ASSERT_EQ(shell->events.size(), 2u);
  EXPECT_EQ(shell->events[0].first, "model-progress");
  EXPECT_EQ(json::dump(shell->events[0].second), "[4194305,574041195]");
  EXPECT_EQ(shell->events[1].first, "model-ready");
  EXPECT_TRUE(shell->events[1].second.is_null());

  const ModelFetch fails = [](const models::Progress&) -> Result<stdfs::path> {
    return std::unexpected(Error("нет связи").context("не удалось скачать модель"));
  };
  std::vector<std::pair<diag::log::Level, std::string>> logged;
  diag::log::set_hook([&](diag::log::Level l, std::string_view, std::string_view m) { logged.emplace_back(l, m); });
  shell->events.clear();
  run_model_download(app, DownloadKind::AtStart, fails);
  run_model_download(app, DownloadKind::Repeat, fails);
  diag::log::set_hook(nullptr);
  ASSERT_EQ(shell->events.size(), 1u) << "the repeated download sends no event";
  EXPECT_EQ(shell->events[0].first, "model-error");
  EXPECT_EQ(shell->events[0].second, "не удалось скачать модель: нет связи");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], std::make_pair(diag::log::Level::Error,
                                      std::string("Скачивание модели: не удалось скачать модель: нет связи")));
  EXPECT_EQ(logged[1],
            std::make_pair(diag::log::Level::Warn,
                           std::string("Модель распознавания (повтор): не удалось скачать модель: нет связи")));
}

}  // namespace
}  // namespace vornic_desktop
