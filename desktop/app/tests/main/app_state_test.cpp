#include <signal.h>

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "main/app_state.h"
#include "models/models.h"
#include "test_support.h"
#include "util/fs.h"

namespace vornic_desktop {
namespace {

// A 44-byte header (not looked at by the level readers) followed by the samples.
void write_wav(const stdfs::path& file, const std::vector<int16_t>& samples) {
  std::string bytes(44, '\0');
  for (int16_t s : samples) {
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(s) & 0xff));
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(s) >> 8));
  }
  ASSERT_TRUE(fs::write_file(file, bytes));
}

std::vector<int16_t> constant(size_t n, int16_t v) { return std::vector<int16_t>(n, v); }

class AppStateTest : public ::testing::Test {
 protected:
  AppStateTest()
      : tray(std::make_shared<testing::FakeTray>()),
        state(Settings::defaults(), nullptr, nullptr, tray, clock,
              std::make_unique<inhibit::KeepAwake>(std::vector<std::string>{"/bin/sleep", "1000"})) {
    dir = tmp.root() / "rec";
    stdfs::create_directories(dir);
  }
  testing::TempData tmp;
  testing::FakeClock clock;
  std::shared_ptr<testing::FakeTray> tray;
  AppState state;
  stdfs::path dir;
};

TEST(RecLabelTest, Texts) {
  EXPECT_EQ(rec_label(0, true, true), "● Запись 00:00:00");
  EXPECT_EQ(rec_label(3725, true, true), "● Запись 01:02:05");
  EXPECT_EQ(rec_label(360000, true, true), "● Запись 100:00:00");
  EXPECT_EQ(rec_label(59, false, false),
            "● Запись 00:00:59 — ⚠ только микрофон, дайте доступ к записи экрана и перезапустите");
  EXPECT_EQ(rec_label(60, true, false), "● Запись 00:01:00 — ⚠ ваш микрофон не пишется, дайте доступ к микрофону");
}

TEST_F(AppStateTest, TailLevels) {
  const stdfs::path f = dir / "mic.wav";
  EXPECT_EQ(tail_level(dir / "missing.wav"), 0.0f);
  std::string short_file(9599, '\x7f');
  ASSERT_TRUE(fs::write_file(f, short_file));
  EXPECT_EQ(tail_level(f), 0.0f);
  write_wav(f, constant(4800, 0));
  EXPECT_EQ(tail_level(f), 0.0f);
  // RMS 0.1 of full scale: -20 dBFS reads 0.75.
  write_wav(f, constant(4800, static_cast<int16_t>(std::lround(0.1 * 32768))));
  EXPECT_NEAR(tail_level(f), 0.75f, 1e-4);
  std::vector<int16_t> square;
  for (int i = 0; i < 4800; ++i) square.push_back(i % 2 ? 32767 : -32768);
  write_wav(f, square);
  EXPECT_EQ(tail_level(f), 1.0f);
  // Only the last 9,600 bytes count: loud audio before a silent tail reads 0.
  std::vector<int16_t> loud_then_quiet = square;
  loud_then_quiet.insert(loud_then_quiet.end(), 4800, 0);
  write_wav(f, loud_then_quiet);
  EXPECT_EQ(tail_level(f), 0.0f);
}

TEST_F(AppStateTest, TailDead) {
  const stdfs::path f = dir / "mic.wav";
  EXPECT_FALSE(tail_dead(f));
  std::vector<int16_t> quiet;
  for (int i = 0; i < 16000; ++i) quiet.push_back(static_cast<int16_t>(i % 5 - 2));
  write_wav(f, quiet);
  EXPECT_TRUE(tail_dead(f));
  for (int16_t bad : {int16_t{3}, int16_t{-3}, int16_t{-32768}}) {
    auto s = quiet;
    s[8000] = bad;
    write_wav(f, s);
    EXPECT_FALSE(tail_dead(f)) << bad;
  }
  ASSERT_TRUE(fs::write_file(f, std::string(31999, '\0')));
  EXPECT_FALSE(tail_dead(f));
}

TEST_F(AppStateTest, IdleStateForThePage) {
  EXPECT_EQ(json::dump(recording_state(state).to_ordered()),
            R"({"state":"idle","seconds":0,"system_ok":true,"mic_ok":true,"window_id":null,"note":"",)"
            R"("can_pick_window":true,"level_mic":0.0,"level_system":0.0})");
}

TEST_F(AppStateTest, RecordingStateWithLevelsAndWindow) {
  write_wav(dir / "mic.wav", constant(4800, static_cast<int16_t>(std::lround(0.1 * 32768))));
  set_status(state, Recording{dir, clock.mono - std::chrono::milliseconds(61500), false, true});
  state.window_choice = 77;
  const RecState r = recording_state(state);
  EXPECT_EQ(r.state, "recording");
  EXPECT_EQ(r.seconds, 61u);
  EXPECT_FALSE(r.system_ok);
  EXPECT_TRUE(r.mic_ok);
  EXPECT_EQ(r.window_id, 77u);
  EXPECT_NEAR(r.level_mic, 0.75f, 1e-4);
  EXPECT_EQ(r.level_system, 0.0f);
  EXPECT_NE(json::dump(r.to_ordered()).find(R"("window_id":77,)"), std::string::npos);
}

TEST_F(AppStateTest, StatusDrivesTheTray) {
  set_status(state, Recording{dir, clock.mono, false, true});
  const std::string label = "● Запись 00:00:00 — ⚠ только микрофон, дайте доступ к записи экрана и перезапустите";
  EXPECT_EQ(tray->items["status"], label);
  EXPECT_EQ(tray->tooltip, label);
  EXPECT_EQ(tray->items["toggle"], "Остановить запись");
  EXPECT_EQ(tray->icon, TrayIcon::Recording);
  EXPECT_FALSE(tray->is_template);

  const std::string offline = "⚠ Нет связи с сервером — итог отправлю, как появится интернет";
  note(state, offline);
  EXPECT_EQ(tray->items["status"], offline);
  EXPECT_EQ(tray->tooltip, offline);
  set_status(state, Processing{});
  EXPECT_EQ(tray->items["status"], "Обработка…");
  EXPECT_EQ(tray->items["toggle"], "Записать сейчас");
  EXPECT_EQ(tray->icon, TrayIcon::Idle);
  EXPECT_TRUE(tray->is_template);
  const RecState r = recording_state(state);
  EXPECT_EQ(r.state, "processing");
  EXPECT_EQ(r.note, offline);
  EXPECT_EQ(r.level_mic, 0.0f);

  set_status(state, Idle{});
  EXPECT_EQ(tray->items["status"], "Ожидание");
  EXPECT_EQ(tray->tooltip, "Ожидание");
}

TEST_F(AppStateTest, WithoutTrayIconOnlyTheItemsChange) {
  tray->icon_exists = false;
  set_status(state, Recording{dir, clock.mono, true, true});
  note(state, "✓ Итог готовится — придёт через минуту");
  EXPECT_EQ(tray->items["status"], "✓ Итог готовится — придёт через минуту");
  EXPECT_EQ(tray->tooltip, "Vornic");
  EXPECT_EQ(tray->icon, TrayIcon::Idle);
}

TEST_F(AppStateTest, TakeReadyOnce) {
  EXPECT_EQ(take_ready(state), std::nullopt);
  put_ready(state, "m1");
  put_ready(state, "m2");
  EXPECT_EQ(take_ready(state), "m2");
  EXPECT_EQ(take_ready(state), std::nullopt);
}

TEST_F(AppStateTest, KeepAwakeKeepsOneChild) {
  keep_awake(state, true);
  const pid_t first = state.keep_awake_child->child_pid();
  ASSERT_GT(first, 0);
  keep_awake(state, true);
  const pid_t second = state.keep_awake_child->child_pid();
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_NE(::kill(first, 0), 0);  // reaped, not a zombie
  keep_awake(state, false);
  EXPECT_EQ(state.keep_awake_child->child_pid(), -1);
  EXPECT_NE(::kill(second, 0), 0);
  keep_awake(state, false);  // nothing to end
}

TEST(KeepAwakeTest, InhibitCommandLine) {
  const auto argv = inhibit::inhibit_argv();
  if (argv.empty()) GTEST_SKIP() << "systemd-inhibit is not installed";
  EXPECT_TRUE(argv[0].ends_with("systemd-inhibit"));
  EXPECT_EQ(argv[1], "--what=idle:sleep");
  EXPECT_EQ(argv[2], "--who=Vornic");
  EXPECT_EQ(argv.back(), "infinity");
}

TEST_F(AppStateTest, PipelineConfigFallsBackToTheDownloadedModel) {
  state.settings.user_name = "Ann";
  state.settings.keep_audio = true;
  state.settings.model_path = (dir / "missing.bin").string();
  EXPECT_EQ(state.pipeline_cfg().model_path, models::path());
  state.settings.model_path = "";
  EXPECT_EQ(state.pipeline_cfg().model_path, models::path());
  ASSERT_TRUE(fs::write_file(dir / "mine.bin", "x"));
  state.settings.model_path = (dir / "mine.bin").string();
  const pipeline::Config cfg = state.pipeline_cfg();
  EXPECT_EQ(cfg.model_path, dir / "mine.bin");
  EXPECT_EQ(cfg.user_name, "Ann");
  EXPECT_TRUE(cfg.keep_audio);
}

TEST(LiveWorkerTest, JoinStopsTheThread) {
  LiveWorker w;
  auto stop = w.stop;
  w.thread = std::thread([stop] { stop->wait_for(std::chrono::hours(1)); });
  EXPECT_EQ(w.join(), nullptr);
  EXPECT_TRUE(stop->closed());
}

}  // namespace
}  // namespace vornic_desktop
