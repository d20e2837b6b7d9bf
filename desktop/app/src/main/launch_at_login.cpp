#include "main/launch_at_login.h"

#include <algorithm>

#include "diag/log.h"

namespace vornic_desktop {

namespace {

std::expected<std::string, std::string> null_or_text(const Status& st) {
  if (!st) return std::unexpected(st.error().full());
  return std::string("null");
}

}  // namespace

bool launched_at_login(const std::vector<std::string>& args) {
  return std::ranges::any_of(args, [](const std::string& a) { return a == kAutostartArg; });
}

void ensure_launch_at_login(autostart::LaunchAtLogin& login) {
  if (auto on = login.is_enabled(); on && *on) return;
  if (auto st = login.enable(); !st) diag::log::warn(kLogTarget, "Автозапуск не включился: {}", st.error().message());
}

void add_autostart_plugin(webview::App& web, std::shared_ptr<autostart::LaunchAtLogin> login) {
  web.add_plugin_command("autostart", "enable", [login](std::string_view) { return null_or_text(login->enable()); });
  web.add_plugin_command("autostart", "disable", [login](std::string_view) { return null_or_text(login->disable()); });
  web.add_plugin_command("autostart", "is_enabled",
                         [login](std::string_view) -> std::expected<std::string, std::string> {
                           auto on = login->is_enabled();
                           if (!on) return std::unexpected(on.error().full());
                           return std::string(*on ? "true" : "false");
                         });
}

}  // namespace vornic_desktop
