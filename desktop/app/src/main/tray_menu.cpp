#include "main/tray_menu.h"

#include "main/config.h"

namespace vornic_desktop {

namespace {

class IndicatorView : public TrayView {
 public:
  explicit IndicatorView(std::shared_ptr<tray::Tray> tray) : tray_(std::move(tray)) {}
  void set_item_text(std::string_view id, std::string_view text) override {
    tray_->set_item_text(std::string(id), std::string(text));
  }
  bool has_icon() override { return tray_ != nullptr; }
  void set_tooltip(std::string_view text) override { tray_->set_tooltip(std::string(text)); }
  // Linux panels know no template pictures; the idle picture is drawn to suit any panel instead.
  void set_icon(TrayIcon icon, bool) override { tray_->set_icon(tray_picture(icon)); }

 private:
  std::shared_ptr<tray::Tray> tray_;
};

}  // namespace

std::vector<tray::MenuEntry> tray_menu_entries() {
  return {
      {"status", "Ожидание", false},
      {"", "", true},
      {"toggle", "Записать сейчас", true},
      {"discard", "Не записывать эту встречу", true},
      {"", "", true},
      {"settings", "Открыть Vornic…", true},
      {"quit", "Выход", true},
  };
}

tray::Picture tray_picture(TrayIcon icon) {
  const config::Image& img = icon == TrayIcon::Recording ? config::tray_recording_icon() : config::tray_idle_icon();
  return {icon == TrayIcon::Recording ? "vornic-recording" : "vornic-idle", img.size, img.rgba};
}

std::shared_ptr<TrayView> create_tray(std::function<void(const std::string& id)> on_click) {
  tray::Options o;
  o.id = "main";
  o.tooltip = std::string(config::kProductName);
  o.icon = tray_picture(TrayIcon::Idle);
  o.menu = tray_menu_entries();
  o.on_click = std::move(on_click);
  return tray_view(tray::Tray::create(std::move(o)));
}

std::shared_ptr<TrayView> tray_view(std::shared_ptr<tray::Tray> tray) {
  return std::make_shared<IndicatorView>(std::move(tray));
}

}  // namespace vornic_desktop
