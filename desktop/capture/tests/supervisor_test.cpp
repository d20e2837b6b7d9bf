#include "supervisor.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace vornic_capture;
using namespace vornic_capture::testing;
using namespace std::chrono_literals;

namespace {

struct FakeStream : AudioStream {
  bool isFailed = false;
  int stops = 0;
  bool failed() const override { return isFailed; }
  void stop() override { ++stops; }
};

struct FakeAudio : AudioSource {
  int starts = 0;
  bool ok = true;
  FakeStream* last = nullptr;
  Result<std::unique_ptr<AudioStream>> start(WavWriter&) override {
    ++starts;
    if (!ok) return fail("Connection refused");
    auto s = std::make_unique<FakeStream>();
    last = s.get();
    return s;
  }
};

struct FakeSink : FrameSink {
  bool isFailed = false;
  int closes = 0;
  bool busy() const override { return false; }
  void frame(Image&&) override {}
  void stopped(const std::string&) override { isFailed = true; }
  bool failed() const override { return isFailed; }
  void close() override { ++closes; }
};

struct FakeWatch : FrameWatch {
  int* stops;
  explicit FakeWatch(int* s) : stops(s) {}
  void stop() override { ++*stops; }
};

struct FakeWindows : WindowSystem {
  Snapshot onScreen, all;
  bool queryFails = false;
  bool watchFails = false;
  int queries = 0;
  int watchStops = 0;
  std::vector<uint32_t> watched;
  Result<Snapshot> snapshot(bool onScreenOnly) override {
    ++queries;
    if (queryFails) return fail("no display");
    return onScreenOnly ? onScreen : all;
  }
  Result<std::unique_ptr<FrameWatch>> watch(const WindowInfo& w, std::shared_ptr<FrameSink>) override {
    if (watchFails) return fail("BadWindow");
    watched.push_back(w.id);
    return std::make_unique<FakeWatch>(&watchStops);
  }
};

WindowInfo window(uint32_t id, std::string appKey, std::string title, bool onScreen = true) {
  WindowInfo w;
  w.id = id;
  w.app = OwningApp{appKey == "zoom" ? "Zoom" : appKey, appKey, {appKey}, 100};
  w.title = std::move(title);
  w.onScreen = onScreen;
  w.width = 1280;
  w.height = 800;
  return w;
}

class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run.startTime = clock.now();
    run.wav = std::move(*WavWriter::create(dir.file("system.wav"), clock));
    run.audioStream = std::move(*audio.start(*run.wav));
    audio.starts = 0;
    run.lastRestart = clock.now();
    run.parentPid = 42;
  }
  void enableWatching() {
    run.marksFd = ::open(dir.file("speakers.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    run.windowFile = dir.file("window.txt");
    run.roomFile = dir.file("room.txt");
  }
  Supervisor make(WindowSystem* ws = nullptr) {
    return Supervisor({clock, audio, ws, [this] { return parent; },
                       [this] {
                         sinks.push_back(std::make_shared<FakeSink>());
                         return sinks.back();
                       }},
                      run);
  }
  void setChoice(const std::string& text) { std::ofstream(*run.windowFile) << text; }
  // Ticks as the loop does: one tick, then two seconds (of audio, unless the test wants silence).
  void tickFor(Supervisor& s, int n, bool withAudio = true) {
    for (int i = 0; i < n; ++i) {
      if (withAudio) feedAudio();
      s.tick();
      clock.advance(2s);
    }
  }
  void feedAudio() { run.wav->append(std::vector<int16_t>(32000, 7)); }

  TempDir dir;
  ManualClock clock;
  FakeAudio audio;
  CaptureRun run;
  pid_t parent = 42;
  std::vector<std::shared_ptr<FakeSink>> sinks;
};

TEST_F(SupervisorTest, StopsWhenTheParentIsGone) {
  StderrCapture err;
  auto s = make();
  EXPECT_EQ(s.tick(), Supervisor::Next::Continue);
  parent = 1;
  EXPECT_EQ(s.tick(), Supervisor::Next::Stop);
  EXPECT_EQ(err.lines().back(), "[capture] родительский процесс завершился — останавливаюсь");
}

TEST_F(SupervisorTest, SilenceIsFilledEveryTickAndRestartsAtMostEvery30Seconds) {
  StderrCapture err;
  auto s = make();
  tickFor(s, 16, false);  // 0 .. 30 s: filled, but no restart within the first 30 s
  EXPECT_EQ(audio.starts, 0);
  EXPECT_GE(run.wav->dataBytes(), 2u * 16000 * 29);
  s.tick();  // 32 s: more than 5 s silent and more than 30 s since the start
  EXPECT_EQ(audio.starts, 1);
  tickFor(s, 1, false);
  tickFor(s, 15, false);  // the next silence restart waits another 30 s
  EXPECT_EQ(audio.starts, 1);
  tickFor(s, 1, false);
  EXPECT_EQ(audio.starts, 2);

  const auto lines = err.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[capture] системный звук не идёт — перезапускаю захват"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[capture] системный звук снова пишется"), 2);
  EXPECT_NE(lines.front().find("пропуск системного звука"), std::string::npos);
}

TEST_F(SupervisorTest, FlowingAudioIsLeftAlone) {
  auto s = make();
  tickFor(s, 40);
  EXPECT_EQ(audio.starts, 0);
  EXPECT_EQ(run.wav->dataBytes(), 2u * 32000 * 40);
}

TEST_F(SupervisorTest, FailedStreamRestartsAtOnceAndRetriesUntilItWorks) {
  StderrCapture err;
  auto s = make();
  FakeStream* first = audio.last;
  first->isFailed = true;
  audio.ok = false;
  s.tick();
  EXPECT_EQ(audio.starts, 1);
  EXPECT_EQ(first->stops, 1);
  clock.advance(2s);
  s.tick();  // the old output still reads failed: again, without waiting 30 s
  EXPECT_EQ(audio.starts, 2);
  audio.ok = true;
  clock.advance(2s);
  s.tick();
  EXPECT_EQ(audio.starts, 3);
  EXPECT_NE(audio.last, first);
  clock.advance(2s);
  s.tick();
  EXPECT_EQ(audio.starts, 3);
  const auto lines = err.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[capture] системный звук не идёт — перезапускаю захват"), 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[capture] системный звук снова пишется"), 1);
}

TEST_F(SupervisorTest, WithoutMarksWindowsAreNeverQueried) {
  FakeWindows ws;
  ws.onScreen.windows = {window(7, "zoom", "Zoom Meeting")};
  run.windowFile = dir.file("window.txt");
  auto s = make(&ws);
  tickFor(s, 6);
  EXPECT_EQ(ws.queries, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("room.txt")));
}

TEST_F(SupervisorTest, AutomaticSearchWatchesTheCallWindowAndWritesRoom) {
  StderrCapture err;
  enableWatching();
  FakeWindows ws;
  ws.onScreen.windows = {window(5, "gedit", "notes"), window(7, "zoom", "Zoom Meeting")};
  auto s = make(&ws);
  tickFor(s, 5);  // searches at tick 0 only
  EXPECT_EQ(ws.queries, 1);
  EXPECT_EQ(ws.watched, std::vector<uint32_t>{7});
  EXPECT_EQ(s.watchedId(), 7u);
  EXPECT_EQ(readFile(dir.file("room.txt")), "Zoom \u2014 Zoom Meeting");
  tickFor(s, 1);  // tick 5 finds the same window: nothing changes
  EXPECT_EQ(ws.queries, 2);
  EXPECT_EQ(ws.watched.size(), 1u);

  ws.onScreen.windows.pop_back();  // the call ends
  tickFor(s, 5);
  EXPECT_EQ(s.watchedId(), std::nullopt);
  EXPECT_EQ(ws.watchStops, 1);
  EXPECT_EQ(readFile(dir.file("room.txt")), "Zoom \u2014 Zoom Meeting");  // keeps the last watch
  EXPECT_EQ(err.lines().front(), "[capture] смотрю окно: Zoom \u2014 Zoom Meeting");
}

TEST_F(SupervisorTest, MissingCallWindowIsReportedAboutOnceAMinute) {
  StderrCapture err;
  enableWatching();
  FakeWindows ws;
  ws.onScreen.windows = {window(5, "gedit", "notes")};
  auto s = make(&ws);
  tickFor(s, 61);
  const std::string line = "[capture] окно звонка не найдено (имена с экрана не читаю), видны: gedit «notes»";
  const auto lines = err.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 3);  // ticks 0, 30 and 60
}

TEST_F(SupervisorTest, ChosenWindowIsFollowedAtTheNextTick) {
  StderrCapture err;
  enableWatching();
  FakeWindows ws;
  ws.onScreen.windows = {window(7, "zoom", "Zoom Meeting")};
  WindowInfo hidden = window(9, "gedit", "Созвон", false);  // minimised: only the chosen search sees it
  ws.all.windows = {ws.onScreen.windows[0], hidden};
  setChoice("auto");
  auto s = make(&ws);
  tickFor(s, 1);
  EXPECT_EQ(s.watchedId(), 7u);
  setChoice(" 9\n");
  tickFor(s, 1);  // tick 1 is no multiple of 5, but the choice changed
  EXPECT_EQ(s.watchedId(), 9u);
  EXPECT_EQ(ws.watchStops, 1);
  EXPECT_EQ(readFile(dir.file("room.txt")), "gedit \u2014 Созвон");
  EXPECT_EQ(err.lines().back(), "[capture] смотрю окно (выбрано): gedit \u2014 Созвон");
  tickFor(s, 10);  // already watched: no new watch
  EXPECT_EQ(ws.watched, (std::vector<uint32_t>{7, 9}));

  ws.all.windows = {ws.onScreen.windows[0]};  // the chosen window closes
  tickFor(s, 18);                             // ticks 12 to 29
  EXPECT_EQ(s.watchedId(), 7u);
  const auto lines = err.lines();
  EXPECT_EQ(lines.back(), "[capture] смотрю окно (выбрано): Zoom \u2014 Zoom Meeting");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[capture] выбранное окно 9 закрыто — ищу звонок сам"), 0);
  tickFor(s, 1);  // tick 30
  EXPECT_EQ(err.lines().back(), "[capture] выбранное окно 9 закрыто — ищу звонок сам");
}

TEST_F(SupervisorTest, FailedWatchIsDroppedAndStartedAgainAtTheNextSearch) {
  StderrCapture err;
  enableWatching();
  FakeWindows ws;
  ws.onScreen.windows = {window(7, "zoom", "Zoom Meeting")};
  auto s = make(&ws);
  tickFor(s, 2);
  ASSERT_EQ(sinks.size(), 1u);
  sinks[0]->isFailed = true;
  tickFor(s, 1);  // tick 2: dropped without a stop call
  EXPECT_EQ(s.watchedId(), std::nullopt);
  EXPECT_EQ(ws.watchStops, 0);
  tickFor(s, 3);  // tick 5 searches again
  EXPECT_EQ(ws.watched, (std::vector<uint32_t>{7, 7}));

  ws.watchFails = true;
  ws.onScreen.windows = {window(8, "teams", "Teams call")};
  tickFor(s, 5);
  EXPECT_EQ(s.watchedId(), std::nullopt);
  EXPECT_EQ(err.lines().back(), "[capture] не удалось смотреть окно: BadWindow — звук пишется дальше");
}

TEST_F(SupervisorTest, ShutdownCompletesTheFilesOnce) {
  StderrCapture err;
  enableWatching();
  FakeWindows ws;
  ws.onScreen.windows = {window(7, "zoom", "Zoom Meeting")};
  auto s = make(&ws);
  FakeStream* stream = audio.last;
  tickFor(s, 1);
  feedAudio();
  clock.advance(3s);
  s.shutdown();
  s.shutdown();
  EXPECT_EQ(stream->stops, 1);
  EXPECT_EQ(ws.watchStops, 1);
  const std::string b = readFile(dir.file("system.wav"));
  EXPECT_EQ(le32(b, 40), b.size() - 44);
  EXPECT_EQ(b.size(), 44u + 2 * 16000 * 5);  // padded up to now (5 s)
  EXPECT_EQ(err.lines().back(), "[capture] остановлено");
  const auto lines = err.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[capture] остановлено"), 1);
}

}  // namespace
