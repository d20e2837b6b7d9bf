// Launch at login at start-up: the "--autostart" test, switching it on, and the page's plugin commands.
//
//   ensure_launch_at_login(login);                // on at every start unless it says it is on
//   if (launched_at_login(args) && api->logged_in()) ...;   // the tray alone, no window
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/autostart.h"
#include "platform/webview.h"

namespace vornic_desktop {

inline constexpr std::string_view kAutostartArg = "--autostart";

// True when any argument, the program path included, is exactly "--autostart".
bool launched_at_login(const std::vector<std::string>& args);
// Switches launch at login on unless it reports on (a failed question counts as off); a failure to switch
// it on is the warning "Автозапуск не включился: {}".
void ensure_launch_at_login(autostart::LaunchAtLogin& login);
// The launch-at-login plugin's commands for the page: "plugin:autostart|enable", "…|disable",
// "…|is_enabled" (true or false).
void add_autostart_plugin(webview::App& web, std::shared_ptr<autostart::LaunchAtLogin> login);

}  // namespace vornic_desktop
