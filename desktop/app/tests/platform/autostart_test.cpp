// The XDG autostart entry: its Exec line survives any path (checked by GLib's own desktop-entry reader,
// which session managers use, and by launching it), and "is it on" follows the file.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "support/test_dir.h"
#include "util/fs.h"

namespace vornic_desktop::autostart {
namespace {

using namespace std::chrono_literals;

TEST(Autostart, ArgumentsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/vornic-desktop", "/usr/bin/vornic-desktop"},
      {"--autostart", "--autostart"},
      {"/opt/my apps/vornic", "\"/opt/my apps/vornic\""},
      {"/a/$HOME`x`\"q\"\\b", "\"/a/\\$HOME\\`x\\`\\\"q\\\"\\\\b\""},
      {"/a/100%", "/a/100%%"},
      {"/a b/100%", "\"/a b/100%%\""},
      {"/a/it's", "\"/a/it's\""},
      {"", "\"\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(quote_arg(arg), quoted) << arg;
  // The value's own string escapes come on top: each backslash is written twice.
  EXPECT_EQ(exec_value("/a\\b c", {"--autostart"}), "\"/a\\\\\\\\b c\" --autostart");
}

class AutostartEntry : public ::testing::Test {
 protected:
  void SetUp() override { root = testing_support::fresh_test_dir("autostart"); }
  void TearDown() override { stdfs::remove_all(root); }
  stdfs::path entry() const { return root / "config" / "autostart" / std::string(kEntryName); }
  stdfs::path root;
};

// What a session manager reads from the entry: the command line GLib builds from Exec (none when the
// program does not exist).
std::vector<std::string> parsed_command(const stdfs::path& entry) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (info == nullptr) return {};
  std::vector<std::string> out;
  const char* line = g_app_info_get_commandline(G_APP_INFO(info));
  gchar** argv = nullptr;
  if (line != nullptr && g_shell_parse_argv(line, nullptr, &argv, nullptr)) {
    for (gchar** a = argv; *a != nullptr; ++a) out.emplace_back(*a);
    g_strfreev(argv);
  }
  g_object_unref(info);
  return out;
}

TEST_F(AutostartEntry, AProgramInAnAwkwardFolderIsStartedWithAutostart) {
  // GLib checks that the program exists before it expands "%%", so no "%" here (the quoting table has it).
  const stdfs::path folder = root / "my apps $HOME `x` \"q\" back\\slash";
  stdfs::create_directories(folder);
  const stdfs::path exe = folder / "vornic-desktop";
  const stdfs::path seen = root / "argv.txt";
  ASSERT_TRUE(fs::write_file(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + seen.string() + "'\n"));
  ::chmod(exe.c_str(), 0755);

  XdgAutostart login(entry(), exe, {"--autostart"});
  ASSERT_TRUE(login.enable());
  EXPECT_EQ(parsed_command(entry()), (std::vector<std::string>{exe.string(), "--autostart"}));
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    const std::string cmd = "desktop-file-validate '" + entry().string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << fs::read_file(entry()).value_or("");
  }

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr);
  GError* error = nullptr;
  EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
  if (error) g_error_free(error);
  g_object_unref(info);
  for (int i = 0; i < 400 && fs::read_file(seen).value_or("").find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(25ms);
  EXPECT_EQ(fs::read_file(seen).value_or(""), exe.string() + "\n--autostart\n");
}

TEST_F(AutostartEntry, OnOnlyWithThisProgramsExecLine) {
  XdgAutostart login(entry(), "/opt/vornic/vornic-desktop", {"--autostart"});
  EXPECT_EQ(login.is_enabled(), false) << "no file yet";
  ASSERT_TRUE(login.enable()) << "the autostart folder is created";
  EXPECT_EQ(login.is_enabled(), true);
  EXPECT_FALSE(stdfs::exists(entry().string() + ".tmp"));

  // A build in another place left its entry: not ours, so it is written anew.
  XdgAutostart moved(entry(), "/home/u/vornic-desktop", {"--autostart"});
  EXPECT_EQ(moved.is_enabled(), false);
  ASSERT_TRUE(moved.enable());
  EXPECT_EQ(fs::read_file(entry()).value_or(""), entry_text("/home/u/vornic-desktop", {"--autostart"}));

  // Keys around the Exec line and spaces at the equals sign are the reader's business, not a change.
  ASSERT_TRUE(fs::write_file(entry(),
                             "# mine\n[Desktop Entry]\nName=Other\nExec = /home/u/vornic-desktop --autostart\n"
                             "[Desktop Action x]\nExec=/bin/false\n"));
  EXPECT_EQ(moved.is_enabled(), true);
  ASSERT_TRUE(fs::write_file(entry(), "[Desktop Action x]\nExec=/home/u/vornic-desktop --autostart\n"));
  EXPECT_EQ(moved.is_enabled(), false) << "an Exec line outside the [Desktop Entry] group";

  ASSERT_TRUE(moved.disable());
  EXPECT_FALSE(stdfs::exists(entry()));
  EXPECT_TRUE(moved.disable()) << "removing a missing entry succeeds";
}

TEST_F(AutostartEntry, AnUnreadableEntryOrFolderIsAnError) {
  stdfs::create_directories(entry());  // a folder where the file should be
  XdgAutostart login(entry(), "/opt/vornic/vornic-desktop", {"--autostart"});
  EXPECT_FALSE(login.is_enabled());
  EXPECT_FALSE(login.enable());

  const stdfs::path blocked = root / "file";
  ASSERT_TRUE(fs::write_file(blocked, "x"));
  XdgAutostart no_folder(blocked / "autostart" / std::string(kEntryName), "/x", {"--autostart"});
  auto st = no_folder.enable();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().full().find("autostart"), std::string::npos) << st.error().full();
}

}  // namespace
}  // namespace vornic_desktop::autostart
