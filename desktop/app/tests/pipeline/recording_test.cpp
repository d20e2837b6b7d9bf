#include "pipeline/recording.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "util/fs.h"

namespace vornic_desktop::pipeline {
namespace {

class RecordingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornic-rec-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  stdfs::path folder(const std::string& name, const std::string& meta) {
    const stdfs::path dir = root_ / name;
    stdfs::create_directories(dir);
    if (!meta.empty()) {
      EXPECT_TRUE(fs::write_file(dir / "meta.json", meta));
    }
    return dir;
  }
  static std::string meta_with_stage(const std::string& stage) {
    return R"({"client_id":"c","started_at":"2026-12-19T03:48:30Z","stopped_at":"2026-12-19T03:48:30Z",)"
           R"("has_system":false,"stage":")" +
           stage + R"("})";
  }

  stdfs::path root_;
};

TEST_F(RecordingFolder, MetaRoundTripKeepsTitleAndWritesNullsAndZ) {
  const stdfs::path dir = folder("a", "");
  Meta m;
  m.client_id = "0123456789abcdef0123456789abcdef";
  m.started_at = SystemTime(std::chrono::seconds(1797652110));
  m.stopped_at = m.started_at + std::chrono::nanoseconds(120'000'000);
  m.stage = Stage::Recorded;
  ASSERT_TRUE(m.save(dir));
  EXPECT_EQ(*fs::read_file(dir / "meta.json"),
            "{\n  \"client_id\": \"0123456789abcdef0123456789abcdef\",\n  \"title\": null,\n"
            "  \"started_at\": \"2026-12-19T03:48:30Z\",\n  \"stopped_at\": \"2026-12-19T03:48:30.120Z\",\n"
            "  \"has_system\": false,\n  \"stage\": \"recorded\",\n  \"meeting_id\": null\n}");
  EXPECT_FALSE(stdfs::exists(dir / "meta.json.tmp"));
  auto back = Meta::load(dir);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(back->stopped_at, m.stopped_at);
  EXPECT_EQ(back->stage, Stage::Recorded);
}

TEST_F(RecordingFolder, ExtraKeysAreDroppedAndTitleSurvives) {
  const stdfs::path dir =
      folder("b", R"({"client_id":"c","title":"Планёрка","started_at":"2026-12-19T03:48:30.5+00:00",)"
                  R"("stopped_at":"2026-12-19T03:48:31Z","has_system":true,"stage":"transcribed","extra":[1]})");
  auto m = Meta::load(dir);
  ASSERT_TRUE(m) << m.error().full();
  EXPECT_EQ(m->title, "Планёрка");
  EXPECT_FALSE(m->meeting_id);
  ASSERT_TRUE(m->save(dir));
  const std::string text = *fs::read_file(dir / "meta.json");
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_NE(text.find("\"started_at\": \"2026-12-19T03:48:30.500Z\""), std::string::npos);
}

TEST_F(RecordingFolder, BadMetaFailsWithTheReadersError) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"client_id":"c","started_at":"2026-12-19T03:48:30Z","stopped_at":"2026-12-19T03:48:30Z","has_system":false})",
       "missing field `stage`"},
      {R"({"client_id":"c","started_at":"2026-12-19T03:48:30Z","stopped_at":"2026-12-19T03:48:30Z","has_system":false,"stage":"done"})",
       "unknown variant `done`"},
      {R"({"client_id":"c","started_at":"yesterday","stopped_at":"2026-12-19T03:48:30Z","has_system":false,"stage":"recorded"})",
       "invalid RFC 3339 date-time"},
      // Members are checked where they stand: the bad stage comes before the missing instants.
      {R"({"client_id":"c","stage":"done"})", "unknown variant `done`"},
      {R"({"client_id":"c","started_at":"x"})", "invalid RFC 3339 date-time"},
      {R"({"client_id":"c","started_at)", "EOF while parsing a string"},
      {"{\"client_id\":\"\xff\"}", "invalid unicode code point"},
  };
  for (const auto& c : cases) {
    const stdfs::path dir = folder("bad", c.text);
    auto m = Meta::load(dir);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().message().rfind(c.error, 0), 0u) << m.error().message();
    EXPECT_EQ(*fs::read_file(dir / "meta.json"), c.text);  // nothing on disk is touched
  }
  EXPECT_FALSE(Meta::load(root_ / "absent"));
}

TEST_F(RecordingFolder, PendingListsFoldersNotYetUploaded) {
  EXPECT_TRUE(pending(root_ / "missing").empty());
  folder("rec", meta_with_stage("recording"));
  folder("up", meta_with_stage("uploaded"));
  folder("done", meta_with_stage("done"));
  folder("nometa", "");
  EXPECT_TRUE(fs::write_file(root_ / "plain-file", "x"));
  const auto list = pending(root_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].filename(), "rec");
  EXPECT_TRUE(stdfs::exists(root_ / "done" / "meta.json"));
}

// A FIFO, an endless device or an oversized file in place of a record is skipped like an unreadable one:
// the other recordings are still found and nothing waits or fills the memory.
TEST_F(RecordingFolder, SpecialFilesNeitherHangNorAbortTheReaders) {
  folder("rec", meta_with_stage("recording"));
  const stdfs::path fifo = folder("fifo", "") / "meta.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  stdfs::create_symlink("/dev/zero", folder("zero", "") / "meta.json");
  folder("big", meta_with_stage("recording") + std::string(kStateFileLimit, ' '));
  for (const char* name : {"speakers.jsonl", "roster.jsonl"}) {
    ASSERT_EQ(::mkfifo((root_ / "fifo" / name).c_str(), 0600), 0);
    stdfs::create_symlink("/dev/zero", root_ / "zero" / name);
  }

  auto found = std::async(std::launch::async, [&] {
    std::vector<stdfs::path> list = pending(root_);
    for (const char* dir : {"fifo", "zero"}) EXPECT_TRUE(read_marks(root_ / dir).empty()) << dir;
    return list;
  });
  if (found.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Stuck opening a FIFO: a writer lets it go, so that the test can fail instead of hanging.
    for (const char* name : {"meta.json", "speakers.jsonl"}) {
      const int fd = ::open((root_ / "fifo" / name).c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    ADD_FAILURE() << "a reader waited on a FIFO";
  }
  const auto list = found.get();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].filename(), "rec");
  auto err = Meta::load(root_ / "fifo");
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().full(), "чтение " + fifo.string() + ": не обычный файл");
}

TEST_F(RecordingFolder, ReadMarksSkipsBadLinesAndHandlesCrlf) {
  const stdfs::path dir = folder("m", "");
  EXPECT_TRUE(read_marks(dir).empty());
  ASSERT_TRUE(fs::write_file(
      dir / "speakers.jsonl",
      "{\"t\": 1.50, \"name\": \"Анна\"}\r\n\n{\"name\":\"x\"}\n{\"t\": 2, \"name\": \"Bob\"}\n{\"t\": 3."));
  const auto marks = read_marks(dir);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0], (api::SpeakerMark{1.5, "Анна"}));
  EXPECT_EQ(marks[1], (api::SpeakerMark{2.0, "Bob"}));
  ASSERT_TRUE(fs::write_file(dir / "speakers.jsonl", "{\"t\": 1, \"name\": \"\xff\"}\n"));
  EXPECT_TRUE(read_marks(dir).empty());
}

TEST_F(RecordingFolder, CleanUpRemovesCaptureFilesUnlessAudioIsKept) {
  const stdfs::path dir = folder("c", meta_with_stage("uploaded"));
  const char* files[] = {"mic.wav",  "speakers.jsonl", "roster.jsonl",   "window.txt",
                         "room.txt", "live.json",      "transcript.json"};
  for (const char* f : files) ASSERT_TRUE(fs::write_file(dir / f, "x"));
  clean_up(dir, true);
  EXPECT_TRUE(stdfs::exists(dir / "mic.wav"));
  clean_up(dir, false);  // system.wav was never written: the rest still goes
  for (const char* gone : {"mic.wav", "speakers.jsonl", "roster.jsonl", "window.txt", "room.txt"})
    EXPECT_FALSE(stdfs::exists(dir / gone)) << gone;
  for (const char* kept : {"meta.json", "live.json", "transcript.json"}) EXPECT_TRUE(stdfs::exists(dir / kept)) << kept;
}

}  // namespace
}  // namespace vornic_desktop::pipeline
