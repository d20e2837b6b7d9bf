#include "main/window.h"

#include "main/assets.h"
#include "main/config.h"
#include "platform/folders.h"

namespace vornic_desktop {

webview::WindowOptions settings_window() {
  webview::WindowOptions o;
  o.label = kWindowLabel;
  o.title = std::string(config::kProductName);
  o.url = "vornic://app/index.html";
  o.width = 980;
  o.height = 700;
  o.min_width = 760;
  o.min_height = 560;
  o.dark = true;
  return o;
}

void open_settings(webview::App& app) {
  if (app.present_window(kWindowLabel)) return;
  app.open_window(settings_window());
}

std::vector<webview::Capability> capabilities() {
  return {webview::Capability{{kWindowLabel}, {"event", "autostart"}}};
}

webview::Options app_options() {
  webview::Options o;
  o.app_id = std::string(config::kIdentifier);
  o.name = std::string(config::kProductName);
  o.assets = [](std::string_view path) -> std::optional<webview::Asset> {
    auto bytes = assets::read(path);
    if (!bytes) return std::nullopt;
    return webview::Asset{std::move(*bytes), std::string(assets::mime_type(path))};
  };
  o.capabilities = capabilities();
  const stdfs::path data = folders::data_dir();
  if (!data.empty()) o.storage_dir = (data / "webkit").string();
  o.icon_size = config::default_window_icon().size;
  o.icon_rgba = config::default_window_icon().rgba;
  return o;
}

void WebviewShell::emit(std::string_view event, const json::Value& payload) { app_.emit(event, json::dump(payload)); }

void WebviewShell::open_settings() { vornic_desktop::open_settings(app_); }

}  // namespace vornic_desktop
