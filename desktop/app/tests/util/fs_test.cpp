// The atomic writer seen from outside: a reader of the old file, a disk that fills up mid-write, a rename
// that cannot happen. The readers: only regular files, never a wait on a FIFO, never past the cap.
#include "util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_limit.h"
#include "support/test_dir.h"

namespace vornic_desktop::fs {
namespace {

using testing_support::fresh_test_dir;
using testing_support::run_with_file_limit;

std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class WriteFileAtomic : public ::testing::Test {
 protected:
  void TearDown() override { stdfs::remove_all(dir); }
  const stdfs::path dir = fresh_test_dir("fs");
};

TEST_F(WriteFileAtomic, AReaderOfTheOldFileKeepsReadingTheOldBytes) {
  const stdfs::path file = dir / "meta.json";
  ASSERT_TRUE(write_file_atomic(file, "old bytes"));
  const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_file_atomic(file, "the new, longer bytes"));
  char buf[64] = {};
  const ssize_t n = ::pread(reader, buf, sizeof buf, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "old bytes");
  EXPECT_EQ(read_file(file).value(), "the new, longer bytes");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"meta.json"});
}

TEST_F(WriteFileAtomic, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const stdfs::path file = dir / "meta.json";
  ASSERT_TRUE(write_file_atomic(file, "old bytes"));

  // The disk fills up after 16 bytes of the new text.
  const int code = run_with_file_limit(16, [&] { return write_file_atomic(file, std::string(4096, 'n')) ? 1 : 0; });
  EXPECT_EQ(code, 0) << "the write must report the full disk";
  EXPECT_EQ(read_file(file).value(), "old bytes");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"meta.json"});

  // A rename over a folder fails after the temporary file was written whole.
  const stdfs::path taken = dir / "taken";
  ASSERT_TRUE(create_dirs(taken / "inside"));
  EXPECT_FALSE(write_file_atomic(taken, "x"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"meta.json", "taken"}));
}

class FsRead : public ::testing::Test {
 protected:
  void TearDown() override { stdfs::remove_all(dir); }
  const stdfs::path dir = fresh_test_dir("fs_read");
};

TEST_F(FsRead, RegularFilesUpToTheCapAndNothingElse) {
  ASSERT_TRUE(write_file(dir / "kib", std::string(1024, 'a')));
  ASSERT_TRUE(write_file(dir / "empty", ""));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  stdfs::create_symlink("/dev/zero", dir / "zero");
  stdfs::create_symlink(dir / "kib", dir / "link");
  stdfs::create_directory(dir / "folder");

  EXPECT_EQ(read_file(dir / "kib", 1024).value().size(), 1024u);
  EXPECT_EQ(read_file(dir / "link", 1024).value().size(), 1024u);  // a link to a regular file is one
  EXPECT_EQ(read_file(dir / "empty", 0).value(), "");
  struct Case {
    const char* name;
    uint64_t cap;
    std::string error;
  } cases[] = {
      {"kib", 1023, "больше 1023 байт"},         {"kib", 512, "больше 512 байт"},
      {"fifo", kReadLimit, "не обычный файл"},  // with no writer: opening it must not wait for one
      {"zero", kReadLimit, "не обычный файл"},  // endless: must not fill the memory
      {"folder", kReadLimit, "не обычный файл"}, {"missing", kReadLimit, "No such file or directory"},
  };
  for (const Case& c : cases) {
    auto r = read_file(dir / c.name, c.cap);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), "чтение " + (dir / c.name).string() + ": " + c.error) << c.name;
  }
  ASSERT_TRUE(write_file(dir / "mib", std::string(2 * 1024 * 1024, 'a')));
  EXPECT_EQ(read_file(dir / "mib", 1024 * 1024).error().full(), "чтение " + (dir / "mib").string() + ": больше 1 МиБ");
}

TEST_F(FsRead, TailsGiveTheLastBytesAndTheWholeSize) {
  ASSERT_TRUE(write_file(dir / "log", "0123456789"));
  const Tail tail = read_tail(dir / "log", 4).value();
  EXPECT_EQ(tail.text, "6789");
  EXPECT_EQ(tail.size, 10u);
  EXPECT_EQ(read_tail(dir / "log", 100).value().text, "0123456789");
  stdfs::create_symlink("/dev/zero", dir / "zero");
  EXPECT_EQ(read_tail(dir / "zero", 4).error().full(), "чтение " + (dir / "zero").string() + ": не обычный файл");
}

}  // namespace
}  // namespace vornic_desktop::fs
