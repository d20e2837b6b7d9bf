// Capture-program control against small stand-in programs written by the tests.
#include "support/test_dir.h"
#include "audio/capture_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "util/fs.h"

namespace vornic_desktop::audio::capture {
namespace {

using namespace std::chrono_literals;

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

  HelperOptions options(const stdfs::path& program) {
    HelperOptions o;
    o.proof_of_life = 400ms;
    o.stop_grace = 500ms;
    o.find = [program] { return std::optional<stdfs::path>(program); };
    o.log_file = [dir = logs_()] { return diag::open_log_file(dir); };
    return o;
  }

  std::string log_text() {
    auto t = fs::read_file(logs_() / "app.log");
    return t ? *t : "";
  }

  stdfs::path root_, rec_;
};

TEST_F(CaptureHelper, PassesEveryPathAsOneArgumentAndStopsOnSigint) {
  const auto args_file = root_ / "args";
  const auto prog = script("capture", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file.string() +
                                          "'\ntrap 'echo stopped >&2; exit 0' INT\nwhile :; do sleep 0.05; done\n");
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
  auto st = helper.start(rec_ / "system.wav");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "vornic-capture завершился (код 1) — проверьте разрешение «Запись экрана и системного звука»");
  EXPECT_FALSE(helper.has_child());
  EXPECT_TRUE(helper.stop());
  EXPECT_NE(log_text().find("ошибка: нет дисплея\n"), std::string::npos);
}

TEST_F(CaptureHelper, ProgramIgnoringSigintIsKilledAfterTheGrace) {
  const auto prog = script("capture", "trap '' INT\nwhile :; do sleep 0.05; done\n");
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
  const auto prog = script("capture", "echo '[capture] пишу системный звук' >&2\nexec sleep 30\n");
  Helper helper(options(prog));
  ASSERT_TRUE(helper.start(rec_ / "system.wav"));
  ASSERT_TRUE(helper.stop());
  EXPECT_EQ(stdfs::file_size(logs_() / "app.old.log"), diag::kRotateAbove + 1);
  EXPECT_EQ(log_text(), "[capture] пишу системный звук\n");
}

}  // namespace
}  // namespace vornic_desktop::audio::capture
