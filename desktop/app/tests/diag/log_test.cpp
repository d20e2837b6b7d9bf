#include "diag/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "diag/reporter.h"
#include "util/fs.h"

namespace vornic_desktop::diag {
namespace {

struct FixedClock : Clock {
  SystemTime t;
  SystemTime now() const override { return t; }
  MonoTime monotonic() const override { return {}; }
};

SystemTime at(std::string_view text) { return *rfc3339::parse(text); }

TEST(LogLine, GoldenFormat) {
  struct Case {
    log::Level level;
    std::string_view target, message, line;
  } cases[] = {
      {log::Level::Info, "vornic_desktop", "Vornic 0.1.0 · Debian x86_64",
       "[2025-03-01T09:05:07Z INFO  vornic_desktop] Vornic 0.1.0 · Debian x86_64\n"},
      {log::Level::Warn, "vornic_desktop::api", "x", "[2025-03-01T09:05:07Z WARN  vornic_desktop::api] x\n"},
      {log::Level::Error, "diag", "a\nb", "[2025-03-01T09:05:07Z ERROR diag] a\n    b\n"},
      {log::Level::Debug, "", "no target", "[2025-03-01T09:05:07Z DEBUG] no target\n"},
      {log::Level::Trace, "t", "", "[2025-03-01T09:05:07Z TRACE t] \n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(log::format_line(at("2025-03-01T09:05:07.999Z"), c.level, c.target, c.message), c.line);
}

// Routes the logger into a temporary file and the queue hook into a private queue.
class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("vornic_log_test_" + std::to_string(::getpid()));
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    log::set_output(fd_);
    clock_.t = at("2025-03-01T09:05:07Z");
    log::set_clock(&clock_);
    install_queue_hook(clock_, queue_);
  }
  void TearDown() override {
    log::set_hook(nullptr);
    log::set_output(2);
    log::set_clock(nullptr);
    log::set_filter("info");
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  std::string written() { return *fs::read_file(path_); }

  std::filesystem::path path_;
  int fd_ = -1;
  FixedClock clock_;
  EventQueue queue_;
};

TEST_F(LogCapture, OwnWarningsAreWrittenAndQueuedLibraryOnesOnlyWritten) {
  log::set_filter("");
  log::warn("vornic_desktop::api", "ответ {}", 500);
  log::warn("httplib", "library warning");
  log::error("diag", "not own");
  log::info("vornic_desktop::api", "info is not queued");
  EXPECT_EQ(written(),
            "[2025-03-01T09:05:07Z WARN  vornic_desktop::api] ответ 500\n"
            "[2025-03-01T09:05:07Z WARN  httplib] library warning\n"
            "[2025-03-01T09:05:07Z ERROR diag] not own\n"
            "[2025-03-01T09:05:07Z INFO  vornic_desktop::api] info is not queued\n");
  const auto events = queue_.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::dump(events[0]), R"({"at":"2025-03-01T09:05:07+00:00","level":"warn","message":"ответ 500"})");
}

TEST_F(LogCapture, DebugIsNeverQueuedAndFilteredRecordsAreNeitherWrittenNorQueued) {
  log::set_filter("debug");
  log::debug("vornic_desktop::audio", "d");
  EXPECT_EQ(queue_.size(), 0u);
  EXPECT_NE(written().find("DEBUG vornic_desktop::audio] d"), std::string::npos);

  log::set_filter("error");
  log::warn("vornic_desktop::api", "hidden");
  EXPECT_EQ(written().find("hidden"), std::string::npos);
  EXPECT_EQ(queue_.size(), 0u);
}

TEST(LogFilter, TargetPrefixesAndLevels) {
  struct Case {
    std::string_view filter_text, target;
    log::Level level;
    bool enabled;
  } cases[] = {
      {"", "vornic_desktop", log::Level::Info, true},
      {"", "vornic_desktop", log::Level::Debug, false},
      {"debug", "x", log::Level::Debug, true},
      {"WARN", "x", log::Level::Info, false},
      {"vornic_desktop::audio=debug", "vornic_desktop::audio::wav", log::Level::Debug, true},
      {"vornic_desktop::audio=debug", "vornic_desktop::api", log::Level::Debug, false},
      {"vornic_desktop::audio=debug", "vornic_desktop::api", log::Level::Info, true},
      {"warn,vornic_desktop=trace,vornic_desktop::api=error", "vornic_desktop::api", log::Level::Warn, false},
      {"warn,vornic_desktop=trace,vornic_desktop::api=error", "vornic_desktop::live", log::Level::Trace, true},
      {"warn,vornic_desktop=trace", "httplib", log::Level::Info, false},
      {"off", "vornic_desktop", log::Level::Error, false},
      {"nonsense", "x", log::Level::Info, true},
  };
  for (const auto& c : cases) {
    log::set_filter(c.filter_text);
    EXPECT_EQ(log::enabled(c.level, c.target), c.enabled) << c.filter_text << " / " << c.target;
  }
  log::set_filter("off");
  EXPECT_TRUE(log::off());
  log::set_filter("off,vornic_desktop=info");
  EXPECT_FALSE(log::off());
  log::set_filter("info");
}

}  // namespace
}  // namespace vornic_desktop::diag
