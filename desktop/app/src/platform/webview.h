// Our thin desktop shell on GTK 3 + WebKitGTK 4.1: one single-instance application, windows with an
// embedded web view found by label, the page bridge `window.__VORNIC__` (invoke / listen), events to the
// page from any thread, typed shared state, and the page's files served under vornic://app/.
//
//   webview::Options o{.app_id = "app.vornic.desktop", .assets = serve};
//   webview::App app(std::move(o));
//   app.on_command([&](webview::Call call) { return dispatcher.dispatch(std::move(call)); });
//   app.on_setup([&](webview::App& a) { a.open_window({.label = "settings", .title = "Vornic"}); return Status{}; });
//   app.on_event([](webview::App& a, webview::RunEvent& e) { if (!e.code) e.prevent_exit(); });
//   return app.run(argc, argv);
//
// Threads: every GTK and WebKit call runs on the main loop; the public methods may be called from any
// thread and carry the work over with g_main_context_invoke. No display is an error from run(), not an exit.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "util/error.h"

namespace vornic_desktop::webview {

// Where one page call's answer goes.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string message) = 0;
};

// Answers a page call exactly once: later answers are dropped, and a call dropped unanswered is rejected.
class Reply {
 public:
  explicit Reply(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // False when the call was already answered.
  bool resolve(std::string json);
  bool reject(std::string message);
  bool answered() const { return answered_.load(); }

 private:
  std::shared_ptr<Responder> responder_;
  std::atomic<bool> answered_{false};
};

// One call from the page: the command name, its arguments as JSON text (an object) and the answer.
struct Call {
  std::string command;
  std::string args_json = "{}";
  std::string window_label;
  std::shared_ptr<Reply> reply;
};

// The layer's answer to a call that no handler took.
std::string not_found_text(std::string_view command);
// The layer's answer to a call that the window's access rules refuse.
std::string refused_text(std::string_view command, std::string_view window_label);

// What a window's page may call besides the application's own commands: the layer's event commands
// ("plugin:event|listen", "plugin:event|unlisten") and plugin commands ("plugin:<plugin>|<command>").
struct Capability {
  std::vector<std::string> windows;  // labels it applies to
  std::vector<std::string> plugins;  // "event", "autostart", …
};
// Whether any capability grants `command` to the window.
bool allowed(const std::vector<Capability>& caps, std::string_view window_label, std::string_view command);

// A page file served under vornic://app/.
struct Asset {
  std::string bytes;
  std::string mime;
};
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

struct Options {
  std::string app_id = "app.vornic.desktop";
  std::string name = "Vornic";
  AssetSource assets;
  std::vector<Capability> capabilities;
  // Website data (local storage) lives here; empty keeps it in memory.
  std::string storage_dir;
  // 8-bit RGBA, for windows that set none.
  int icon_size = 0;
  std::vector<uint8_t> icon_rgba;
};

struct WindowOptions {
  std::string label;
  std::string title;
  std::string url = "vornic://app/index.html";
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool dark = false;
};

// An event of the run loop. An exit request without a code comes when the last window closed (or
// `request_exit()`); one with a code from `exit(code)`. Preventing it keeps the program running.
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Reopen };
  Kind kind = Kind::Ready;
  std::optional<int> code;
  void prevent_exit() { prevented = true; }
  bool prevented = false;
};

// A plugin command served by the layer itself: the JSON answer, or the rejection text.
using PluginCommand = std::function<std::expected<std::string, std::string>(std::string_view args_json)>;

class App {
 public:
  explicit App(Options options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Set before run(). The handler returns false for a name it does not know; the call is then rejected
  // with not_found_text. It runs on the main loop and must answer slow commands from its own threads.
  void on_command(std::function<bool(Call)> handler);
  // Runs once on the main loop when the application is ready; an error ends run() with it.
  void on_setup(std::function<Status(App&)> setup);
  void on_event(std::function<void(App&, RunEvent&)> handler);
  // "plugin:<plugin>|<name>", gated by the capabilities.
  void add_plugin_command(std::string plugin, std::string name, PluginCommand fn);

  // Runs the main loop until an exit goes through; the exit code, or an error when there is no display
  // or the application cannot register. A second launch while one runs reaches the first as Reopen.
  Result<int> run(int argc, char** argv);

  // From any thread.
  void open_window(WindowOptions options);
  // Shows and focuses the window of the label when it exists; false when it does not.
  bool present_window(const std::string& label);
  bool has_window(const std::string& label);
  size_t window_count();
  void close_window(const std::string& label);
  // The address the window's view shows, empty when there is no such window.
  std::string window_uri(const std::string& label);
  // Runs the body of an async JavaScript function in the window's page (tests and diagnostics); its
  // awaited result as JSON text, or the error. `done` runs on the main loop.
  void eval(const std::string& label, std::string body,
            std::function<void(std::expected<std::string, std::string>)> done);
  // Sends the event to every page listening to it, from any thread.
  void emit(std::string_view event, std::string payload_json);
  // An exit request carrying the code (let through unless the handler prevents it).
  void exit(int code);
  // An exit request without a code.
  void request_exit();
  // Runs fn on the main loop (at once when already there).
  void on_main(std::function<void()> fn);

  // Typed shared state: one value per type, kept for the life of the App.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    state_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> state() {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace vornic_desktop::webview
