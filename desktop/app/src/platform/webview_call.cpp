// The parts of the web-view layer that need no GTK: answers, texts and the access check.
#include <fmt/format.h>

#include "platform/webview.h"

namespace vornic_desktop::webview {

Reply::~Reply() {
  if (!answered_.exchange(true) && responder_) responder_->reject("команда завершилась без ответа");
}

bool Reply::resolve(std::string json) {
  if (answered_.exchange(true)) return false;
  if (responder_) responder_->resolve(std::move(json));
  return true;
}

bool Reply::reject(std::string message) {
  if (answered_.exchange(true)) return false;
  if (responder_) responder_->reject(std::move(message));
  return true;
}

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

std::string refused_text(std::string_view command, std::string_view window_label) {
  return fmt::format("{} not allowed on window \"{}\": no capability grants it", command, window_label);
}

bool allowed(const std::vector<Capability>& caps, std::string_view window_label, std::string_view command) {
  // "plugin:<plugin>|<name>"
  if (!command.starts_with("plugin:")) return true;
  const auto bar = command.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view plugin = command.substr(7, bar - 7);
  for (const Capability& c : caps) {
    bool window = false;
    for (const auto& w : c.windows) window = window || w == window_label;
    if (!window) continue;
    for (const auto& p : c.plugins)
      if (p == plugin) return true;
  }
  return false;
}

}  // namespace vornic_desktop::webview
