#include "main/lifecycle.h"

#include "diag/log.h"
#include "main/commands/registry.h"
#include "main/detached.h"
#include "main/recording.h"

namespace vornic_desktop {

void discard_click(const AppHandle& app) {
  if (!is_recording(*app.state)) return;
  if (auto st = stop_recording(app, /*discard=*/true); !st) diag::log::error(kLogTarget, "{}", st.error().full());
}

void on_tray_click(const AppHandle& app, std::string_view id) {
  if (id == "toggle") {
    spawn_detached(app, "Запись из меню", [app] { toggle_recording(app); });
  } else if (id == "discard") {
    spawn_detached(app, "Отмена записи из меню", [app] { discard_click(app); });
  } else if (id == "settings") {
    app.shell->open_settings();
  } else if (id == "quit") {
    quit_app(app);
  }
}

void on_run_event(const AppHandle& app, webview::App& web, webview::RunEvent& e) {
  switch (e.kind) {
    case webview::RunEvent::Kind::ExitRequested:
      if (e.code) return;
      e.prevent_exit();
      if (web.window_count() > 0) quit_app(app);
      return;
    case webview::RunEvent::Kind::Reopen: app.shell->open_settings(); return;
    case webview::RunEvent::Kind::Ready: return;
  }
}

}  // namespace vornic_desktop
