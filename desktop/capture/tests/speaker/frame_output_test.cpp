// FrameOutput with a manual clock and a scripted reader: line formats, the roster interval, the name
// cache, re-reading after a failed read, and dropping frames while one is analysed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_recognizer.h"
#include "speaker/frame_output.h"

namespace vornic_capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeRecognizer;

std::vector<std::string> linesOf(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A dark 800 × 450 frame with a green outline at (x, 90), 200 × h.
Bitmap frameWithTile(int x, int h = 120) {
  Bitmap b = makeBitmap(800, 450);
  for (size_t i = 3; i < b.pixels.size(); i += 4) b.pixels[i] = 255;
  auto put = [&](int px, int py) { b.row(py)[px * 4 + 1] = 255; };
  for (int i = 0; i < 200; ++i) put(x + i, 90), put(x + i, 90 + h - 1);
  for (int j = 0; j < h; ++j) put(x, 90 + j), put(x + 199, 90 + j);
  return b;
}

class FrameOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vornic-fo-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    clock_ = std::make_shared<ManualClock>();
    fake_ = std::make_shared<FakeRecognizer>();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<FrameOutput> make(bool worker = false, bool roster = true) {
    FrameOutput::Options o;
    o.marksPath = (dir_ / "speakers.jsonl").string();
    if (roster) o.rosterPath = (dir_ / "roster.jsonl").string();
    o.clock = clock_;
    o.t0 = clock_->now();
    o.recognizer = fake_;
    o.startWorker = worker;
    return std::make_unique<FrameOutput>(std::move(o));
  }
  std::vector<std::string> marks() { return linesOf(dir_ / "speakers.jsonl"); }
  std::vector<std::string> roster() { return linesOf(dir_ / "roster.jsonl"); }

  std::filesystem::path dir_;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<FakeRecognizer> fake_;
};

TEST(FrameOutputLines, ExactFormats) {
  EXPECT_EQ(markLine(7.0, "Анна"), "{\"t\": 7.00, \"name\": \"Анна\"}");
  EXPECT_EQ(markLine(61.237, "Мария Иванова"), "{\"t\": 61.24, \"name\": \"Мария Иванова\"}");
  EXPECT_EQ(markLine(0.004, "a\"b\\c\n"), "{\"t\": 0.00, \"name\": \"a\\\"b\\\\c\\n\"}");
  EXPECT_EQ(nlohmann::json::parse(markLine(1, "Say \"hi\""))["name"], "Say \"hi\"");
  EXPECT_EQ(rosterLine(75.5, {"Мария Иванова", "Олег"}), "{\"t\":75.5,\"names\":[\"Мария Иванова\",\"Олег\"]}");
  const auto j = nlohmann::json::parse(rosterLine(12.345678901234, {"x\"y"}));
  EXPECT_DOUBLE_EQ(j["t"].get<double>(), 12.345678901234);
  EXPECT_EQ(j["names"][0], "x\"y");
}

TEST_F(FrameOutputTest, RosterFirstFrameThenEveryFifteenSecondsEvenWhenEmpty) {
  auto out = make();
  fake_->wholeLines = {{"Анна", {}}, {"Mute", {}}};
  clock_->advance(2s);
  out->analyse(frameWithTile(100));  // t = 2: snapshot
  clock_->advance(14900ms);
  out->analyse(frameWithTile(100));  // t = 16.9: too early
  clock_->advance(100ms);
  fake_->wholeLines = {};
  out->analyse(frameWithTile(100));  // t = 17.0: attempt, nobody found, nothing written
  clock_->advance(10s);
  fake_->wholeLines = {{"Олег", {}}};
  out->analyse(frameWithTile(100));  // t = 27: held off by the empty attempt
  clock_->advance(5s);
  out->analyse(frameWithTile(100));  // t = 32: snapshot
  out->close();
  EXPECT_EQ(fake_->wholeCalls, 3);
  EXPECT_EQ(roster(), (std::vector<std::string>{"{\"t\":2,\"names\":[\"Анна\"]}", "{\"t\":32,\"names\":[\"Олег\"]}"}));
}

TEST_F(FrameOutputTest, NameKeptWhileTileStaysAndReadAgainWhenItMoves) {
  auto out = make(false, false);
  fake_->bandLines = {{"Анна", {0.1, 0.1, 0.1, 0.02}}};
  for (int i = 0; i < 10; ++i) {
    clock_->advance(500ms);
    out->analyse(frameWithTile(100));
  }
  EXPECT_EQ(fake_->bandCalls, 1);
  // Taller only: still the cached name, though another name shows now.
  fake_->bandLines = {{"Олег", {0.1, 0.1, 0.1, 0.02}}};
  clock_->advance(500ms);
  out->analyse(frameWithTile(100, 200));
  EXPECT_EQ(fake_->bandCalls, 1);
  // No tile: no line, the cache stays.
  out->analyse(frameWithTile(100, 20));
  // Moved by 8 px of 800 = 0.01: read again.
  clock_->advance(500ms);
  out->analyse(frameWithTile(108));
  EXPECT_EQ(fake_->bandCalls, 2);
  out->close();
  const auto lines = marks();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "{\"t\": 0.50, \"name\": \"Анна\"}");
  EXPECT_EQ(lines[9], "{\"t\": 5.00, \"name\": \"Анна\"}");
  EXPECT_EQ(lines[10], "{\"t\": 5.50, \"name\": \"Анна\"}");
  EXPECT_EQ(lines[11], "{\"t\": 6.00, \"name\": \"Олег\"}");
}

TEST_F(FrameOutputTest, FailedReadIsRetriedOnTheNextFrame) {
  auto out = make(false, false);
  out->analyse(frameWithTile(100));  // nothing readable yet
  EXPECT_TRUE(marks().empty());
  fake_->bandLines = {{"Анна", {0.1, 0.1, 0.1, 0.02}}};
  clock_->advance(1s);
  out->analyse(frameWithTile(100));  // same tile, read again
  out->close();
  EXPECT_EQ(fake_->bandCalls, 2);
  EXPECT_EQ(marks(), (std::vector<std::string>{"{\"t\": 1.00, \"name\": \"Анна\"}"}));
}

TEST_F(FrameOutputTest, LookAlikeSpellingsAreWrittenInTheFirstSeenForm) {
  auto out = make(false, true);
  fake_->wholeLines = {{"Анна", {}}};
  fake_->bandLines = {{"Aнна", {0.1, 0.1, 0.1, 0.02}}};  // Latin A
  out->analyse(frameWithTile(100));
  out->close();
  EXPECT_EQ(marks(), (std::vector<std::string>{"{\"t\": 0.00, \"name\": \"Анна\"}"}));
}

TEST_F(FrameOutputTest, WorkerDropsFramesWhileBusyAndAppendsAcrossOutputs) {
  auto out = make(true, false);
  fake_->bandLines = {{"Анна", {0.1, 0.1, 0.1, 0.02}}};
  fake_->hold();  // keeps the first analysis running inside its name read
  ASSERT_TRUE(out->onFrame(frameWithTile(100)));
  const bool started = fake_->waitForBandCalls(1);
  const bool busy = out->isBusy();
  const bool taken = out->onFrame(frameWithTile(300));  // must be dropped, never analysed later
  fake_->release();  // before any assertion, so a failure cannot leave the worker blocked
  out->close();      // waits for the running analysis
  ASSERT_TRUE(started);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(out->onFrame(frameWithTile(100)));
  EXPECT_EQ(fake_->bandCalls, 1);
  auto second = make(false, false);  // a new window: same file, appended
  second->analyse(frameWithTile(300));
  second->close();
  EXPECT_EQ(marks().size(), 2u);
}

TEST_F(FrameOutputTest, StreamStopLogsAndSetsFailed) {
  std::string logged;
  FrameOutput::Options o;
  o.recognizer = fake_;
  o.startWorker = false;
  o.log = [&](std::string_view s) { logged = s; };
  FrameOutput out(std::move(o));
  EXPECT_FALSE(out.failed());
  out.streamStopped("окно закрыто");
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(logged, "видеопоток остановлен: окно закрыто");
}

}  // namespace
}  // namespace vornic_capture
