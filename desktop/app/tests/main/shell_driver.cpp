// A small driver of the desktop shell until the real start-up exists: tray, state, this module's commands
// and the window, with the run events handled as the application does (closing the window keeps it in
// the tray; launching it again opens the window; the tray's "quit" exits).
//   vornic_shell_driver [--autostart]
#include <cstdio>

#include "diag/log.h"
#include "main/commands/core_commands.h"
#include "main/config.h"
#include "main/tray_menu.h"
#include "main/window.h"

using namespace vornic_desktop;

int main(int argc, char** argv) {
  webview::App app(app_options());
  WebviewShell shell(app);
  commands::Registry reg;
  commands::add_core_commands(reg);
  app.on_command([&](webview::Call call) {
    auto state = app.state<AppState>();
    if (!state) return false;
    return reg.dispatch({*state, shell}, std::move(call));
  });
  app.on_setup([&](webview::App& a) -> Status {
    auto tray = create_tray([&a](const std::string& id) {
      if (id == "settings") open_settings(a);
      if (id == "quit") a.exit(0);
    });
    a.manage(std::make_shared<AppState>(load_settings(), nullptr, nullptr, tray));
    open_settings(a);
    return {};
  });
  app.on_event([](webview::App& a, webview::RunEvent& e) {
    if (e.kind == webview::RunEvent::Kind::ExitRequested && !e.code) {
      e.prevent_exit();
      diag::log::info("vornic_desktop", "Выход без кода: окон {}", a.window_count());
    }
    if (e.kind == webview::RunEvent::Kind::Reopen) {
      diag::log::info("vornic_desktop", "Повторный запуск: открываю окно");
      open_settings(a);
    }
  });
  diag::log::info("vornic_desktop", "Vornic {}", config::kVersion);
  auto code = app.run(argc, argv);
  if (!code) {
    std::fprintf(stderr, "ошибка запуска приложения: %s\n", code.error().full().c_str());
    return 1;
  }
  return *code;
}
