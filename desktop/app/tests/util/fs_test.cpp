// The atomic writer seen from outside: a reader of the old file, a disk that fills up mid-write, a rename
// that cannot happen.
#include "util/fs.h"

#include <fcntl.h>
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

}  // namespace
}  // namespace vornic_desktop::fs
