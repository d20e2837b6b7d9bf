#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdlib>

#include "platform/folders.h"
#include "platform/process.h"
#include "util/fs.h"

namespace vornic_desktop {
namespace {

TEST(Process, RunCapturesBothStreamsAndTheExitCode) {
  auto out = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(out) << out.error().full();
  EXPECT_EQ(out->out, "out\n");
  EXPECT_EQ(out->err, "err\n");
  EXPECT_EQ(out->status.code, 3);
  EXPECT_FALSE(out->status.success());
}

TEST(Process, ArgumentsReachTheChildUnchangedNeverThroughAShell) {
  auto out = process::run({"printf", "%s|", "a b", "$(id)", ";rm -rf x"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "a b|$(id)|;rm -rf x|");
}

TEST(Process, NoDescriptorLeaksIntoChildren) {
  const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 57), 57);
  auto out = process::run({"sh", "-c", "ls /proc/$$/fd"});
  ::close(57);
  ::close(fd);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "0\n1\n2\n") << out->out;
}

TEST(Process, TimeoutKillsAndReapsAndMissingProgramFails) {
  auto slow = process::run({"sleep", "5"}, std::chrono::milliseconds(100));
  ASSERT_FALSE(slow);
  auto missing = process::run({"/nonexistent/program"});
  EXPECT_FALSE(missing);
}

TEST(Process, SignalledChildReportsItsSignal) {
  auto child = process::spawn({"sleep", "5"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->signal(SIGINT));
  auto st = child->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->signal, SIGINT);
  EXPECT_FALSE(child->signal(SIGINT));
  EXPECT_TRUE(child->wait_for(std::chrono::milliseconds(1)));
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornic-home-XXXXXX";
    home_ = ::mkdtemp(tmpl);
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const char* v : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
      if (const char* s = std::getenv(v)) saved_[v] = s;
      ::unsetenv(v);
    }
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", saved_home_.c_str(), 1);
    for (auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
  std::string saved_home_;
  std::map<std::string, std::string> saved_;
};

TEST_F(Folders, XdgDefaultsAndOverrides) {
  EXPECT_EQ(folders::data_dir(), home_ / ".local/share/vornic");
  EXPECT_EQ(folders::log_dir(), home_ / ".local/state/vornic");
  ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  EXPECT_EQ(folders::data_dir(), home_ / "data/vornic");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(folders::data_dir(), home_ / ".local/share/vornic");
}

TEST_F(Folders, UserDirsAndFallbacks) {
  EXPECT_EQ(folders::downloads_dir(), "");  // absent folders are not offered
  std::filesystem::create_directories(home_ / "Загрузки");
  std::filesystem::create_directories(home_ / ".config");
  ASSERT_TRUE(fs::write_file(home_ / ".config/user-dirs.dirs", "# x\nXDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n"));
  EXPECT_EQ(folders::downloads_dir(), home_ / "Загрузки");
  std::filesystem::create_directories(home_ / "Desktop");
  EXPECT_EQ(folders::desktop_dir(), home_ / "Desktop");
}

TEST_F(Folders, DataFolderIsPrivate) {
  const auto dir = folders::data_dir();
  ASSERT_TRUE(folders::ensure_private_dir(dir / "recordings" / "x"));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(folders::ensure_private_dir(dir));
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vornic_desktop
