// Capture-program control against small stand-in programs written by the tests.
#include "audio/capture_helper.h"
#include "support/test_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "util/fs.h"

namespace vornic_desktop::audio::capture {
namespace {

using namespace std::chrono_literals;

// Stands in for the proof-of-life sleep: returns once the stand-in program has reached the state the test
// needs (polled, with a generous deadline), so a slow machine cannot turn the wait into a race.
struct UntilSleeper : Sleeper {
  std::function<bool()> done;
  void sleep_for(std::chrono::nanoseconds) override {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
};

// An ended child not yet reaped: its /proc state is "Z".
bool is_zombie(pid_t pid) {
  auto stat = fs::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  const auto paren = stat->rfind(')');
  return paren != std::string::npos && paren + 2 < stat->size() && (*stat)[paren + 2] == 'Z';
}

class CaptureHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::fresh_test_dir("capture");
    rec_ = root_ / "запись с пробелом";
    stdfs::create_directories(rec_);
    stdfs::create_directories(logs_());
  }
  void TearDown() override { stdfs::remove_all(root_); }

  stdfs::path logs_() const { return root_ / "logs"; }

  stdfs::path script(const std::string& name, const std::string& body) {
    const auto p = root_ / name;
    (void)fs::write_file(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
    return p;
  }

  // The program has set its traps and written what the test reads: it touches "ready" last.
  stdfs::path ready() const { return root_ / "ready"; }
  std::string touch_ready() const { return ": > '" + ready().string() + "'\n"; }

  HelperOptions options(const stdfs::path& program) {
    HelperOptions o;
    o.proof_of_life = 400ms;
    o.stop_grace = 500ms;
    sleeper_.done = [this] { return stdfs::exists(ready()); };
    o.sleeper = &sleeper_;
    o.find = [program] { return std::optional<stdfs::path>(program); };
    o.log_file = [dir = logs_()] { return diag::open_log_file(dir); };
    return o;
  }

  std::string log_text() {
    auto t = fs::read_file(logs_() / "app.log");
    return t ? *t : "";
  }

  stdfs::path root_, rec_;
  UntilSleeper sleeper_;
};

TEST_F(CaptureHelper, PassesEveryPathAsOneArgumentAndStopsOnSigint) {
  const auto args_file = root_ / "args";
  const auto prog =
      script("capture", "trap 'echo stopped >&2; exit 0' INT\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            args_file.string() + "'\n" + touch_ready() + "while :; do sleep 0.05; done\n");
  Helper helper(options(prog));
  ASSERT_TRUE(helper.start(rec_ / "system.wav"));
  EXPECT_TRUE(helper.has_child());
  EXPECT_EQ(*fs::read_file(args_file), "--audio\n" + (rec_ / "system.wav").string() + "\n--marks\n" +
                                           (rec_ / "speakers.jsonl").string() + "\n--roster\n" +
                                           (rec_ / "roster.jsonl").string() + "\n--window-file\n" +
                                           (rec_ / "window.txt").string() + "\n");
  ASSERT_TRUE(helper.stop());
  EXPECT_FALSE(helper.has_child());
  EXPECT_NE(log_text().find("stopped\n"), std::string::npos) << "the child's stderr lands in the log";
  EXPECT_TRUE(helper.stop()) << "a second stop finds no child";
}

TEST_F(CaptureHelper, ProgramThatExitsAtOnceIsAFailedStart) {
  const auto prog = script("capture", "echo 'ошибка: нет дисплея' >&2\nexit 1\n");
  Helper helper(options(prog));
  sleeper_.done = [&helper] { return is_zombie(helper.child_pid()); };
  auto st = helper.start(rec_ / "system.wav");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "vornic-capture завершился (код 1) — проверьте разрешение «Запись экрана и системного звука»");
  EXPECT_FALSE(helper.has_child());
  EXPECT_TRUE(helper.stop());
  EXPECT_NE(log_text().find("ошибка: нет дисплея\n"), std::string::npos);
}

TEST_F(CaptureHelper, ProgramIgnoringSigintIsKilledAfterTheGrace) {
  const auto prog = script("capture", "trap '' INT\n" + touch_ready() + "while :; do sleep 0.05; done\n");
  Helper helper(options(prog));
  ASSERT_TRUE(helper.start(rec_ / "system.wav"));
  const pid_t pid = helper.child_pid();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(helper.stop());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 500ms);
  EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped";
}

TEST_F(CaptureHelper, MissingProgramAndUnstartableProgram) {
  HelperOptions none = options("unused");
  none.find = [] { return std::optional<stdfs::path>(); };
  Helper nothing(none);
  auto st = nothing.start(rec_ / "system.wav");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "не найден vornic-capture");

  const auto missing = root_ / "нет такого";
  ::setenv("VORNIC_CAPTURE_BIN", missing.c_str(), 1);
  EXPECT_EQ(helper_path(), missing) << "the variable is taken as given";
  HelperOptions env = options("unused");
  env.find = helper_path;
  Helper helper(env);
  st = helper.start(rec_ / "system.wav");
  ::unsetenv("VORNIC_CAPTURE_BIN");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain().front(), "запуск " + missing.string());
  EXPECT_NE(st.error().full().find("No such file"), std::string::npos) << st.error().full();
}

TEST_F(CaptureHelper, ChildStderrStartsANewLogWhenTheOldOneIsTooBig) {
  (void)fs::write_file(logs_() / "app.log", "");
  stdfs::resize_file(logs_() / "app.log", diag::kRotateAbove + 1);
  const auto prog = script("capture", "echo '[capture] пишу системный звук' >&2\n" + touch_ready() + "exec sleep 30\n");
  Helper helper(options(prog));
  ASSERT_TRUE(helper.start(rec_ / "system.wav"));
  ASSERT_TRUE(helper.stop());
  EXPECT_EQ(stdfs::file_size(logs_() / "app.old.log"), diag::kRotateAbove + 1);
  EXPECT_EQ(log_text(), "[capture] пишу системный звук\n");
}

}  // namespace
}  // namespace vornic_desktop::audio::capture
