// The operating-system services for the page: the window list through stand-in capture programs, links and
// the file manager through a stand-in xdg-open on PATH, texts saved into a private Downloads folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "audio/capture_helper.h"
#include "diag/log.h"
#include "main/commands/os_commands.h"
#include "main/os_services.h"
#include "recording_support.h"
#include "reply_collector.h"
#include "util/fs.h"

namespace vornic_desktop::testing {
namespace {

// Sets an environment variable for the test's life (unset with nullopt).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class OsServices : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornic-os-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    stdfs::create_directories(bin());
    stdfs::create_directories(root_ / "config");
    // xdg-open stands in for the desktop's opener: it writes its arguments, one per line, to a file.
    const std::string tmp = (root_ / "opened.").string();
    script(bin() / "xdg-open", "exec 2>/dev/null\nprintf '%s\\n' \"$@\" > '" + tmp + "'$$\nmv '" + tmp + "'$$ '" +
                                   opened().string() + "'\n");
    path_.emplace("PATH",
                  bin().string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    home_.emplace("HOME", (root_ / "home").string());
    config_.emplace("XDG_CONFIG_HOME", (root_ / "config").string());
  }
  void TearDown() override {
    path_.reset();
    home_.reset();
    config_.reset();
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  stdfs::path bin() const { return root_ / "bin"; }
  stdfs::path opened() const { return root_ / "opened"; }
  stdfs::path home() const { return root_ / "home"; }

  stdfs::path script(const stdfs::path& p, const std::string& body) {
    EXPECT_TRUE(fs::write_file(p, "#!/bin/sh\n" + body));
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // What the stand-in xdg-open was given (it runs on its own; polled).
  std::string wait_opened() {
    std::string text;
    eventually(
        [&] {
          auto t = fs::read_file(opened());
          if (t) text = *t;
          return t.has_value();
        },
        30s);
    std::error_code ec;
    stdfs::remove(opened(), ec);
    return text;
  }
  void user_dirs(const std::string& lines) { ASSERT_TRUE(fs::write_file(root_ / "config" / "user-dirs.dirs", lines)); }

  stdfs::path root_;
  std::optional<ScopedEnv> path_, home_, config_;
};

TEST_F(OsServices, CleanFileName) {
  const std::string eighty_with_space = std::string(79, 'a') + " ";
  const struct {
    std::string in, out;
  } cases[] = {
      {"a/b:c", "a b c"},
      {"  Plan  ", "Plan"},
      {"???", "Встреча"},
      {"", "Встреча"},
      {"\\*\"<>|", "Встреча"},
      {"tab\there\nline", "tab here line"},
      {"a\x7f"
       "b\xc2\x85"
       "c\xc2\x9f"
       "d",
       "a b c d"},                       // U+007F, U+0085, U+009F
      {"\xc2\xa0 x \xe3\x80\x80", "x"},  // Unicode white space is trimmed too
      {"Отчёт: итоги", "Отчёт  итоги"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {std::string(100, 'x'), std::string(80, 'x')},
      {std::string(100, 'x') + "я", std::string(80, 'x')},
      {repeat("я", 90), repeat("я", 80)},
      {eighty_with_space + "bbbb", eighty_with_space},  // cut after the trim: the space stays
  };
  for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in), c.out) << debug_quote(c.in);
}

TEST_F(OsServices, SaveTextNumbersNeverOverwritesAndShowsTheFile) {
  const stdfs::path downloads = home() / "Загрузки";
  stdfs::create_directories(downloads);
  user_dirs("# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n");

  auto first = save_text("Plan", "# План\n\nпервый");
  ASSERT_TRUE(first) << first.error().full();
  EXPECT_EQ(*first, (downloads / "Plan.md").string());
  EXPECT_EQ(fs::read_file(downloads / "Plan.md").value_or(""), "# План\n\nпервый");
  EXPECT_EQ(wait_opened(), downloads.string() + "\n");  // no file manager on the bus: its folder opens

  EXPECT_EQ(save_text("Plan", "2").value_or(""), (downloads / "Plan (2).md").string());
  stdfs::create_directories(downloads / "Plan (3).md");  // a folder of that name is taken too
  EXPECT_EQ(save_text(" Plan ", "4").value_or(""), (downloads / "Plan (4).md").string());
  EXPECT_EQ(fs::read_file(downloads / "Plan.md").value_or(""), "# План\n\nпервый");

  // A planted link is never followed, even one that points nowhere.
  stdfs::create_symlink(root_ / "elsewhere.md", downloads / "Trap.md");
  EXPECT_EQ(save_text("Trap", "x").value_or(""), (downloads / "Trap (2).md").string());
  EXPECT_FALSE(stdfs::exists(root_ / "elsewhere.md"));

  EXPECT_EQ(save_text("a/b:c", "x").value_or(""), (downloads / "a b c.md").string());
  EXPECT_EQ(save_text("??", "x").value_or(""), (downloads / "Встреча.md").string());
}

TEST_F(OsServices, SaveTextFolders) {
  // No Downloads anywhere: the Desktop.
  stdfs::create_directories(home() / "Desktop");
  EXPECT_EQ(save_text("x", "y").value_or(""), (home() / "Desktop" / "x.md").string());
  // Neither.
  stdfs::remove_all(home() / "Desktop");
  auto none = save_text("x", "y");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().full(), "нет папки «Загрузки»");
  // A name the file system refuses (80 four-byte characters are 320 bytes): the system's reason.
  stdfs::create_directories(home() / "Downloads");
  auto refused = save_text(repeat("\xf0\x9f\x98\x80", 80), "y");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "File name too long");
}

TEST_F(OsServices, OpenUrlTakesOnlyHttpLinksAndPassesThemUnchanged) {
  for (const char* refused : {"HTTPS://example.org", "Http://example.org", "mailto:a@b.c", "file:///etc/passwd",
                              "ftp://example.org", "", " https://example.org", "https:/x", "javascript:alert(1)"}) {
    auto st = open_url(refused);
    ASSERT_FALSE(st) << refused;
    EXPECT_EQ(st.error().full(), "разрешены только http(s)-ссылки");
  }
  EXPECT_FALSE(stdfs::exists(opened()));
  for (const char* url : {"https://t.me/vornic_bot?start=a b;$(id)", "http://example.org/--help", "https://"}) {
    ASSERT_TRUE(open_url(url)) << url;
    EXPECT_EQ(wait_opened(), std::string(url) + "\n");
  }
  ScopedEnv no_opener("PATH", root_.string() + "/nowhere");
  auto st = open_url("https://example.org");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().full().find("No such file or directory"), std::string::npos) << st.error().full();
}

TEST_F(OsServices, ListWindowsThroughTheCaptureProgram) {
  if (!screen_perm::granted()) GTEST_SKIP() << "no X display";
  const struct {
    const char* what;
    std::string body;
    std::string answer;  // "ok:<json>" or "err:<text>"
  } cases[] = {
      {"a list", "[ \"$1\" = --list-windows ] || exit 9\necho '[{\"title\":\"Zoom\",\"id\":7,\"app\":\"zoom\"}]'\n",
       R"(ok:[{"app":"zoom","id":7,"title":"Zoom"}])"},
      {"not JSON", "echo 'Segmentation fault'\n", "ok:[]"},
      {"nothing", "exit 0\n", "ok:[]"},
      {"no permission", "echo '[]'\nexit 3\n", "err:нет доступа к записи экрана"},
      {"killed", "kill -9 $$\n", "err:нет доступа к записи экрана"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto program = script(root_ / "capture", c.body);
    ScopedEnv bin("VORNIC_CAPTURE_BIN", program.string());
    auto list = list_windows();
    EXPECT_EQ(list ? "ok:" + json::dump(*list) : "err:" + list.error().full(), c.answer);
  }
  {
    ScopedEnv bin("VORNIC_CAPTURE_BIN", (root_ / "missing").string());
    auto list = list_windows();
    ASSERT_FALSE(list);
    EXPECT_NE(list.error().full().find("No such file or directory"), std::string::npos) << list.error().full();
  }
  ScopedEnv unset("VORNIC_CAPTURE_BIN", std::nullopt);
  if (!audio::capture::helper_path()) {
    EXPECT_EQ(list_windows().error().full(), "не найден vornic-capture");
  }
  ScopedEnv no_display("DISPLAY", ":9999");
  EXPECT_EQ(list_windows().error().full(), "нет доступа к записи экрана");
}

TEST_F(OsServices, ScreenAccessWithoutADisplayLogsOnceAndNeverFails) {
  std::vector<std::string> lines;
  diag::log::set_hook([&](diag::log::Level, std::string_view target, std::string_view message) {
    if (target == "vornic_desktop") lines.emplace_back(message);
  });
  ScopedEnv no_display("DISPLAY", ":9999");
  EXPECT_FALSE(screen_access(false));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(screen_access(true));
  EXPECT_FALSE(screen_access(true));
  screen_perm::open_settings();
  diag::log::set_hook(nullptr);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(OsServices, CommandsTakeThePagesKeys) {
  TempData data;
  AppState state(Settings::defaults(), nullptr, nullptr, std::make_shared<FakeTray>());
  FakeShell shell;
  commands::Registry reg;
  commands::add_os_commands(reg);
  const auto call = [&](const char* name, const std::string& args) {
    auto collector = std::make_shared<Collector>();
    webview::Call c{name, args, "settings", std::make_shared<webview::Reply>(collector)};
    if (!reg.dispatch(commands::Context{state, shell}, std::move(c))) return std::string("unhandled");
    return collector->wait();
  };
  stdfs::create_directories(home() / "Downloads");

  EXPECT_EQ(call("choose_window", R"({"windowId":4711})"), "ok:null");
  EXPECT_EQ(state.window_choice, 4711u);
  EXPECT_EQ(call("choose_window", R"({"windowId":null})"), "ok:null");
  EXPECT_EQ(state.window_choice, std::nullopt);
  EXPECT_EQ(call("open_url", R"({"url":"mailto:a@b.c"})"), "err:разрешены только http(s)-ссылки");
  EXPECT_EQ(call("save_text", R"({"name":"Plan","content":"# x"})"),
            "ok:" + json::dump(json::Value((home() / "Downloads" / "Plan.md").string())));
  {
    ScopedEnv no_display("DISPLAY", ":9999");
    EXPECT_EQ(call("screen_access", R"({"openSettings":false})"), "ok:false");
    EXPECT_EQ(call("list_windows", "{}"), "err:нет доступа к записи экрана");
  }
  if (screen_perm::granted()) {
    ScopedEnv bin("VORNIC_CAPTURE_BIN", script(root_ / "capture", "echo '[{\"title\":\"T\",\"id\":1}]'\n").string());
    EXPECT_EQ(call("list_windows", "{}"), R"(ok:[{"id":1,"title":"T"}])");
    EXPECT_EQ(call("screen_access", R"({"openSettings":true})"), "ok:true");
  }
  for (const char* sync : {"choose_window", "screen_access", "open_url"}) EXPECT_FALSE(reg.is_async(sync)) << sync;
  for (const char* async : {"list_windows", "save_text"}) EXPECT_TRUE(reg.is_async(async)) << async;
}

}  // namespace
}  // namespace vornic_desktop::testing
