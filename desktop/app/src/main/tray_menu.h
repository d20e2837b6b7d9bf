// The tray icon "main" with the application's menu (status line, record toggle, discard, open, quit),
// and the view through which the state operations change it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "main/app_state.h"
#include "platform/tray.h"

namespace vornic_desktop {

// The menu in display order, with the texts at creation.
std::vector<tray::MenuEntry> tray_menu_entries();
tray::Picture tray_picture(TrayIcon icon);

// Builds the tray icon on the main loop; clicks reach `on_click` with the item id there.
std::shared_ptr<TrayView> create_tray(std::function<void(const std::string& id)> on_click);

// The view over an existing tray (tests build their own Tray).
std::shared_ptr<TrayView> tray_view(std::shared_ptr<tray::Tray> tray);

}  // namespace vornic_desktop
