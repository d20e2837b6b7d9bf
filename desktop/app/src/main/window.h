// The application's one window and its packaged set-up: the page from the embedded assets, the access
// rules, the default icon, and the bridge between the web-view layer and the commands.
//
//   webview::App app(app_options());
//   commands::Registry reg; commands::add_core_commands(reg);
//   WebviewShell shell(app);
//   app.on_command([&](webview::Call c) { return reg.dispatch({*app.state<AppState>(), shell}, std::move(c)); });
//   open_settings(app);   // any thread
#pragma once

#include "main/commands/registry.h"
#include "platform/webview.h"

namespace vornic_desktop {

inline constexpr const char* kWindowLabel = "settings";

// The window "settings": page index.html, title Vornic, dark, 980 × 700, at least 760 × 560.
webview::WindowOptions settings_window();
// Shows and focuses the window when it exists, else creates it. Failures are ignored. Any thread.
void open_settings(webview::App& app);

// The access rules: the window "settings" may listen to events and use the launch-at-login plugin;
// the notification plugin is open to no page.
std::vector<webview::Capability> capabilities();
// The packaged configuration for the web-view layer: identity, asset table, access rules, icon and the
// website data folder under the data folder.
webview::Options app_options();

// Commands' view of the application through the web-view layer.
class WebviewShell : public commands::Shell {
 public:
  explicit WebviewShell(webview::App& app) : app_(app) {}
  void emit(std::string_view event, const json::Value& payload) override;
  void open_settings() override;

 private:
  webview::App& app_;
};

}  // namespace vornic_desktop
