// The real WebKitGTK window under a display: page from the embedded assets, the bridge, events, access
// rules, locked navigation and reopening after a close.
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "main/commands/core_commands.h"
#include "main/window.h"
#include "util/json.h"

namespace vornic_desktop {
namespace {

using namespace std::chrono_literals;

class NoTray : public TrayView {
 public:
  void set_item_text(std::string_view, std::string_view) override {}
  bool has_icon() override { return false; }
  void set_tooltip(std::string_view) override {}
  void set_icon(TrayIcon, bool) override {}
};

// Drives a running App from a second thread.
class Driver {
 public:
  explicit Driver(webview::App& app) : app_(app) {}

  // The awaited result of an async function body, as JSON text ("error:…" when the script failed).
  std::string eval(const std::string& label, const std::string& body) {
    auto p = std::make_shared<std::promise<std::string>>();
    auto f = p->get_future();
    app_.eval(label, body,
              [p](std::expected<std::string, std::string> r) { p->set_value(r ? *r : "error:" + r.error()); });
    if (f.wait_for(20s) != std::future_status::ready) return "timeout";
    return f.get();
  }
  // {"ok": result} or {"err": rejection, "type": typeof rejection}.
  json::Value invoke(const std::string& label, const std::string& cmd, const std::string& args = "{}") {
    const std::string text = eval(label, "try { return JSON.stringify({ok: await window.__VORNIC__.invoke(" +
                                             json::dump(json::Value(cmd)) + ", " + args +
                                             ")}); } catch (e) { return JSON.stringify({err: typeof e === 'object' ? "
                                             "String(e) : e, type: typeof e}); }");
    auto outer = json::parse(text);
    if (!outer || !outer->is_string()) return json::Value{{"raw", text}};
    return json::parse(outer->get<std::string>()).value_or(json::Value{{"raw", text}});
  }
  bool wait_loaded(const std::string& label) {
    for (int i = 0; i < 200; ++i) {
      // The view's address changes before the new document replaces the initial empty one.
      if (eval(label, "return location.href.startsWith('vornic://app/') && document.readyState === 'complete'") ==
          "true")
        return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  template <class F>
  bool wait_for(F cond) {
    for (int i = 0; i < 200; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  webview::App& app_;
};

class NoShell : public commands::Shell {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void open_settings() override {}
};

TEST(WebviewWindowTest, PageBridgeEventsAndRules) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
  char tmpl[] = "/tmp/vornic-webview-XXXXXX";
  const std::string data_home = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);

  webview::Options options = app_options();
  options.app_id = "app.vornic.desktop.test" + std::to_string(::getpid());
  options.storage_dir.clear();
  webview::App app(std::move(options));
  app.add_plugin_command("autostart", "is_enabled",
                         [](std::string_view) -> std::expected<std::string, std::string> { return "false"; });
  app.add_plugin_command("notification", "notify",
                         [](std::string_view) -> std::expected<std::string, std::string> { return "null"; });

  AppState state(Settings::defaults(), nullptr, nullptr, std::make_shared<NoTray>());
  NoShell shell;
  commands::Registry reg;
  commands::add_core_commands(reg);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  reg.add_async("meeting_transcript", {"id", "offset"},
                [gate](commands::Context&, std::string, uint32_t) -> commands::Answer {
                  gate.wait_for(20s);
                  return commands::dynamic(json::Value{{"total", 0}, {"segments", json::Value::array()}});
                });
  app.on_command([&](webview::Call call) { return reg.dispatch({state, shell}, std::move(call)); });

  std::atomic<int> exit_requests{0}, reopens{0};
  app.on_event([&](webview::App&, webview::RunEvent& e) {
    if (e.kind == webview::RunEvent::Kind::ExitRequested && !e.code) {
      ++exit_requests;
      e.prevent_exit();
    }
    if (e.kind == webview::RunEvent::Kind::Reopen) ++reopens;
  });

  std::thread script;
  app.on_setup([&](webview::App& a) -> Status {
    open_settings(a);
    script = std::thread([&] {
      Driver d(app);
      [&] {
        ASSERT_TRUE(d.wait_loaded("settings"));
        EXPECT_EQ(app.window_uri("settings"), "vornic://app/index.html");
        EXPECT_EQ(d.eval("settings", "return typeof window.__VORNIC__.invoke"), "\"function\"");

        // Sync and async commands, keys in declared order.
        json::Value s = d.invoke("settings", "get_settings");
        EXPECT_EQ(s["ok"]["user_name"], "Я") << s.dump();
        EXPECT_EQ(d.eval("settings", "return Object.keys(await window.__VORNIC__.invoke('get_settings')).join()"),
                  "\"server_url,user_name,model_path,keep_audio,ui_lang\"");
        EXPECT_EQ(d.invoke("settings", "set_ui_lang", R"({lang: "en"})"), (json::Value{{"ok", nullptr}}));
        EXPECT_EQ(state.settings_copy().ui_lang, "en");

        // Rejections are the plain texts, as strings.
        EXPECT_EQ(d.invoke("settings", "get_setting"),
                  (json::Value{{"err", "Command get_setting not found"}, {"type", "string"}}));
        json::Value bad = d.invoke("settings", "meeting_transcript", R"({id: "m"})");
        EXPECT_EQ(bad["err"],
                  "invalid args `offset` for command `meeting_transcript`: command meeting_transcript "
                  "missing required key offset");
        EXPECT_EQ(bad["type"], "string");

        // A slow async command does not hold up the polls.
        d.eval("settings",
               "window.__slow = window.__VORNIC__.invoke('meeting_transcript', {id: 'm', offset: 0}); return 1");
        for (int i = 0; i < 2; ++i) EXPECT_EQ(d.invoke("settings", "recording_state")["ok"]["state"], "idle");
        release.set_value();
        EXPECT_EQ(d.eval("settings", "return JSON.stringify(await window.__slow)"),
                  "\"{\\\"segments\\\":[],\\\"total\\\":0}\"");

        // Events reach listen as {payload}.
        EXPECT_EQ(
            d.eval("settings",
                   "await window.__VORNIC__.listen('summary-ready', (e) => { window.__got = e.payload; }); return 1"),
            "1");
        app.emit("model-ready", "null");  // nobody listens: dropped
        app.emit("summary-ready", json::dump(json::Value("m-7")));
        EXPECT_TRUE(d.wait_for([&] { return d.eval("settings", "return window.__got || null") == "\"m-7\""; }));

        // Access rules.
        EXPECT_EQ(d.invoke("settings", "plugin:autostart|is_enabled"), (json::Value{{"ok", false}}));
        EXPECT_EQ(d.invoke("settings", "plugin:notification|notify")["err"],
                  webview::refused_text("plugin:notification|notify", "settings"));
        webview::WindowOptions other = settings_window();
        other.label = "other";
        app.open_window(other);
        EXPECT_TRUE(d.wait_loaded("other"));
        EXPECT_EQ(d.invoke("other", "take_ready"), (json::Value{{"ok", nullptr}}));
        EXPECT_EQ(d.eval("other",
                         "try { await window.__VORNIC__.listen('model-ready', () => {}); return 'listening'; } catch "
                         "(e) { return e; }"),
                  json::dump(json::Value(webview::refused_text("plugin:event|listen", "other"))));
        app.close_window("other");
        EXPECT_TRUE(d.wait_for([&] { return !app.has_window("other"); }));

        // Navigation away from our own pages is refused.
        d.eval("settings", "window.location.href = 'http://127.0.0.1:9/'; return 1");
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(app.window_uri("settings"), "vornic://app/index.html");
        EXPECT_EQ(d.eval("settings", "return typeof window.__VORNIC__"), "\"object\"");

        // Closing the last window asks to exit (prevented); the window comes back fresh.
        d.eval("settings", "window.__mark = 1; return 1");
        open_settings(app);  // already open: only brought to the front
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(app.window_count(), 1u);
        EXPECT_EQ(d.eval("settings", "return window.__mark"), "1");
        const int before = exit_requests.load();
        app.close_window("settings");
        EXPECT_TRUE(d.wait_for([&] { return !app.has_window("settings"); }));
        EXPECT_TRUE(d.wait_for([&] { return exit_requests.load() == before + 1; }));
        open_settings(app);
        ASSERT_TRUE(d.wait_loaded("settings"));
        EXPECT_EQ(d.eval("settings", "return window.__mark === undefined"), "true");

        if (const char* shot = std::getenv("VORNIC_SCREENSHOT")) {
          std::this_thread::sleep_for(1500ms);
          std::system(("import -window root " + std::string(shot)).c_str());
        }
      }();
      app.exit(0);
    });
    return {};
  });

  auto code = app.run(0, nullptr);
  if (script.joinable()) script.join();
  ASSERT_TRUE(code) << code.error().full();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(reopens.load(), 0);
  std::filesystem::remove_all(data_home);
}

// GTK reads the display variables once, at its start: a child process of its own starts without them, so
// the case runs whatever display the test run has.
TEST(WebviewWindowTest, NoDisplayIsAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);  // no fallback onto a Wayland socket that may exist
        webview::App app(app_options());
        auto r = app.run(0, nullptr);
        std::_Exit(!r && r.error().message() == "нет дисплея: GTK не запустился" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vornic_desktop
