// The status-area icon (StatusNotifierItem through libayatana-appindicator3) with its menu. Items have
// ids and changeable texts; a click reaches the handler on the main loop with the item's id. Without a
// tray host nothing shows and nothing fails.
//
//   auto t = tray::Tray::create({.id = "main", .tooltip = "Vornic", .menu = {{"quit", "Выход"}},
//                                .on_click = [](const std::string& id) { ... }});   // on the main loop
//   t->set_item_text("status", "Ожидание");                                         // any thread
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vornic_desktop::tray {

struct MenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
};

struct Picture {
  std::string name;  // file name stem in the icon folder, e.g. "vornic-idle"
  int size = 0;
  std::vector<uint8_t> rgba;
};

struct Options {
  std::string id = "main";
  std::string tooltip;
  Picture icon;
  std::vector<MenuEntry> menu;
  std::function<void(const std::string& id)> on_click;
  // Where the pictures are written as PNG for the tray host; empty picks $XDG_RUNTIME_DIR/vornic-icons
  // (else a folder in the data folder).
  std::string icon_dir;
};

class Tray {
 public:
  // Must run on the main loop after GTK is up.
  static std::shared_ptr<Tray> create(Options options);
  ~Tray();

  // Any thread; the change is carried over to the main loop.
  void set_item_text(const std::string& id, const std::string& text);
  void set_tooltip(const std::string& text);
  void set_icon(const Picture& picture);

  // Main loop only (tests): the item's current text, the tooltip, the icon name.
  std::string item_text(const std::string& id) const;
  std::string tooltip() const;
  std::string icon_name() const;
  // Main loop only (tests): activates the item as a click would.
  void click(const std::string& id);

  struct Impl;

 private:
  explicit Tray(std::unique_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vornic_desktop::tray
