#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "main/settings.h"
#include "support/file_limit.h"
#include "test_support.h"
#include "util/fs.h"

namespace vornic_desktop {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("VORNIC_SERVER"); }
  void TearDown() override { ::unsetenv("VORNIC_SERVER"); }
  stdfs::path file() { return tmp.data() / "settings.json"; }
  void put(const std::string& text) {
    ASSERT_TRUE(fs::create_dirs(tmp.data()));
    ASSERT_TRUE(fs::write_file(file(), text));
  }
  testing::TempData tmp;
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(settings_path(), file());
  const Settings s = load_settings();
  EXPECT_EQ(s, (Settings{"https://api.vornic.example", "Я", "", false, "ru"}));
  EXPECT_FALSE(stdfs::exists(tmp.data()));
}

TEST_F(SettingsTest, ServerFromEnvironmentOnlyWhenFileUnreadable) {
  ::setenv("VORNIC_SERVER", "", 1);
  EXPECT_EQ(load_settings().server_url, "");
  ::setenv("VORNIC_SERVER", "http://127.0.0.1:9", 1);
  EXPECT_EQ(load_settings().server_url, "http://127.0.0.1:9");
  put(R"({"server_url":"https://a","user_name":"Ann","model_path":"","keep_audio":true})");
  EXPECT_EQ(load_settings().server_url, "https://a");
}

TEST_F(SettingsTest, ReadingTable) {
  const Settings defaults = Settings::defaults();
  struct Case {
    const char* text;
    bool readable;
  };
  const Case cases[] = {
      {R"({"server_url":"s","user_name":"u","model_path":"m","keep_audio":true,"ui_lang":"en"})", true},
      {R"({"ui_lang":"en","keep_audio":false,"model_path":"m","user_name":"u","server_url":"s"})", true},
      {R"({"server_url":"s","user_name":"u","model_path":"m","keep_audio":true,"extra":1})", true},
      {R"({"server_url":"s","user_name":"u","model_path":"m"})", false},                     // no keep_audio
      {R"({"server_url":"s","user_name":"u","model_path":"m","keep_audio":"yes"})", false},  // wrong type
      {R"({"server_url":"s","server_url":"t","user_name":"u","model_path":"m","keep_audio":true})", false},
      {R"({"server_url":"s","user_name":"u","model_path":"m","keep_audio":true} x)", false},  // trailing text
      {"{\"server_url\":\"s\",\"user_name\":\"u\",\"model_path\":\"m\",\"keep_audio\":true}\n  ", true},
      {"", false},
      {"\xff\xfe", false},
  };
  for (const Case& c : cases) {
    put(c.text);
    const Settings s = load_settings();
    EXPECT_EQ(s != defaults, c.readable) << c.text;
  }
  put(R"({"server_url":"s","user_name":"u","model_path":"m","keep_audio":true})");
  EXPECT_EQ(load_settings().ui_lang, "ru");
}

TEST_F(SettingsTest, FileFormatAndReplaceInOneStep) {
  ASSERT_TRUE(create_settings_dir(file()));
  const Settings s{"https://x/", "Ann \"A\"", "", true, "de"};
  ASSERT_TRUE(write_settings_file(file(), s));
  EXPECT_EQ(*fs::read_file(file()),
            "{\n  \"server_url\": \"https://x/\",\n  \"user_name\": \"Ann \\\"A\\\"\",\n  \"model_path\": \"\",\n"
            "  \"keep_audio\": true,\n  \"ui_lang\": \"de\"\n}");
  // Nothing but the file is left in its folder.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp.data()), stdfs::directory_iterator()), 1);
  EXPECT_EQ(stdfs::status(file().parent_path()).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  EXPECT_EQ(load_settings(), s);
  EXPECT_EQ(json::dump(s.to_ordered()),
            R"({"server_url":"https://x/","user_name":"Ann \"A\"","model_path":"","keep_audio":true,"ui_lang":"de"})");
}

// Two saves may run at once: each must succeed and the file must hold one of them whole.
TEST_F(SettingsTest, ConcurrentWritesNeverTearTheFile) {
  ASSERT_TRUE(create_settings_dir(file()));
  const Settings long_one{"https://long.example/" + std::string(4000, 'x'), "Ann", "", true, "en"};
  const Settings short_one{"s", "B", "", false, "ru"};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        if (!write_settings_file(file(), (t + i) % 2 ? long_one : short_one)) ++failures;
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  const Settings got = load_settings();
  EXPECT_TRUE(got == long_one || got == short_one) << got.server_url.substr(0, 40);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp.data()), stdfs::directory_iterator()), 1);
}

// A save replaces the file by a new one: a reader of the old file keeps its bytes, a full disk or a failed
// rename leaves the old file as it was, and no temporary file stays behind.
TEST_F(SettingsTest, ASaveNeverChangesTheOldFileInPlace) {
  ASSERT_TRUE(create_settings_dir(file()));
  const Settings old_one{"https://old/", "Ann", "", false, "ru"};
  ASSERT_TRUE(write_settings_file(file(), old_one));
  const std::string old_text = old_one.to_text();
  const int reader = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Settings long_one{"https://new.example/" + std::string(4000, 'x'), "Bob", "", true, "en"};
  ASSERT_TRUE(write_settings_file(file(), long_one));
  std::string seen(old_text.size() + 16, '\0');
  const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
  ::close(reader);
  seen.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(seen, old_text);
  EXPECT_EQ(load_settings(), long_one);

  ASSERT_TRUE(write_settings_file(file(), old_one));
  const int code =
      testing_support::run_with_file_limit(64, [&] { return write_settings_file(file(), long_one) ? 1 : 0; });
  EXPECT_EQ(code, 0) << "the save must report the full disk";
  EXPECT_EQ(fs::read_file(file()).value_or("(no file)"), old_text);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp.data()), stdfs::directory_iterator()), 1);

  // settings.json taken by a folder: the temporary file is written whole, then cannot be renamed.
  const stdfs::path taken = tmp.data() / "other" / "settings.json";
  ASSERT_TRUE(fs::create_dirs(taken / "inside"));
  EXPECT_FALSE(write_settings_file(taken, old_one));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(taken.parent_path()), stdfs::directory_iterator()), 1);
}

TEST_F(SettingsTest, WriteErrorsAreTheSystemText) {
  if (::geteuid() == 0) {
    // Root ignores permissions: use a path whose parent is a file instead.
    put("x");
    auto st = write_settings_file(file() / "settings.json", Settings::defaults());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "Not a directory (os error 20)");
    auto dir = create_settings_dir(file() / "sub" / "settings.json");
    ASSERT_FALSE(dir);
    EXPECT_NE(dir.error().message().find("(os error "), std::string::npos);
    return;
  }
  ASSERT_TRUE(fs::create_dirs(tmp.data()));
  ::chmod(tmp.data().c_str(), 0500);
  auto st = write_settings_file(file(), Settings::defaults());
  ::chmod(tmp.data().c_str(), 0700);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace vornic_desktop
