#include "pipeline/roster.h"

#include <gtest/gtest.h>

#include "asr_test_support.h"
#include "util/fs.h"

namespace vornic_desktop::pipeline::live {
namespace {

using asr::testing::TempDir;

TEST(Roster, ScoresSnapshotsAndMarks) {
  TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "roster.jsonl",
                             "{\"t\":1.0,\"names\":[\"Анна\",\"Борис\"]}\r\n"
                             "{\"names\":[\"Анна\",\"Глеб\"]}\n"
                             "{\"names\":5}\n"
                             "{\"t\":3}\n"
                             "not json\n"
                             "\n"
                             "{\"names\":[\"Борис\",\"Борис\"]}"));  // no final newline; twice in a line scores twice
  ASSERT_TRUE(fs::write_file(dir / "speakers.jsonl", "{\"t\":2.0,\"name\":\"Вера\"}\n{\"t\":4.0,\"name\":\"Анна\"}\n"));
  // Анна 2 + 3, Борис 3, Глеб 1, Вера 3 (first seen after the roster lines).
  EXPECT_EQ(roster(dir.path()), (std::vector<std::string>{"Анна", "Борис", "Вера"}));
}

TEST(Roster, TwoSnapshotsAreNotEnoughAndAThirdIs) {
  TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "roster.jsonl", "{\"names\":[\"Анна\"]}\n{\"names\":[\"Анна\"]}\n"));
  EXPECT_TRUE(roster(dir.path()).empty());
  ASSERT_TRUE(
      fs::write_file(dir / "roster.jsonl", "{\"names\":[\"Анна\"]}\n{\"names\":[\"Анна\"]}\n{\"names\":[\"Анна\"]}\n"));
  EXPECT_EQ(roster(dir.path()), (std::vector<std::string>{"Анна"}));
}

TEST(Roster, MissingOrUnreadableFilesCountAsEmpty) {
  TempDir dir;
  EXPECT_TRUE(roster(dir.path()).empty());
  EXPECT_TRUE(roster(dir / "no-such-folder").empty());
  ASSERT_TRUE(
      fs::write_file(dir / "roster.jsonl", "{\"names\":[\"\xff\"]}\n{\"names\":[\"Анна\",\"Анна\",\"Анна\"]}\n"));
  EXPECT_TRUE(roster(dir.path()).empty());  // not UTF-8: the whole file counts as empty

  // Endless devices in place of the files are not read without end.
  TempDir special;
  for (const char* name : {"roster.jsonl", "speakers.jsonl"})
    std::filesystem::create_symlink("/dev/zero", special / name);
  EXPECT_TRUE(roster(special.path()).empty());
}

TEST(Roster, AtMostTwoHundredInOrderOfFirstAppearance) {
  TempDir dir;
  std::string marks;
  for (int i = 0; i < 250; i++) marks += "{\"t\":" + std::to_string(i) + ",\"name\":\"p" + std::to_string(i) + "\"}\n";
  ASSERT_TRUE(fs::write_file(dir / "speakers.jsonl", marks));
  const auto names = roster(dir.path());
  ASSERT_EQ(names.size(), 200u);
  EXPECT_EQ(names.front(), "p0");
  EXPECT_EQ(names.back(), "p199");
}

}  // namespace
}  // namespace vornic_desktop::pipeline::live
