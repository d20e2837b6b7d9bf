#include "main/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api.h"
#include "audio/backend.h"
#include "diag/identity.h"
#include "diag/log.h"
#include "diag/reporter.h"
#include "diag/sender.h"
#include "diag/session.h"
#include "main/api_sink.h"
#include "main/commands/account_commands.h"
#include "main/commands/core_commands.h"
#include "main/commands/diag_commands.h"
#include "main/commands/meeting_commands.h"
#include "main/commands/os_commands.h"
#include "main/commands/recording_commands.h"
#include "main/config.h"
#include "main/launch_at_login.h"
#include "main/lifecycle.h"
#include "main/loops.h"
#include "main/model_download.h"
#include "main/os_services.h"
#include "main/recording.h"
#include "main/settings.h"
#include "main/tray_menu.h"
#include "main/window.h"
#include "models/models.h"
#include "pipeline/recording.h"
#include "platform/autostart.h"
#include "platform/instance.h"

namespace vornic_desktop {

namespace {

// Launch at login when this program's own path is unknown: every question and switch fails with why.
class NoLaunchAtLogin final : public autostart::LaunchAtLogin {
 public:
  explicit NoLaunchAtLogin(Error why) : why_(std::move(why)) {}
  Result<bool> is_enabled() override { return fail(why_); }
  Status enable() override { return fail(why_); }
  Status disable() override { return fail(why_); }

 private:
  Error why_;
};

std::shared_ptr<autostart::LaunchAtLogin> launch_at_login() {
  auto exe = autostart::current_exe();
  if (!exe) return std::make_shared<NoLaunchAtLogin>(std::move(exe.error()));
  return std::make_shared<autostart::XdgAutostart>(autostart::entry_path(), std::move(*exe),
                                                   std::vector<std::string>{std::string(kAutostartArg)});
}

// Everything the running application holds, alive until the process ends.
struct Program {
  explicit Program(Settings s) : settings(std::move(s)) {}

  Settings settings;
  std::shared_ptr<api::Api> api;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<autostart::LaunchAtLogin> login;
  std::vector<std::string> args;
  webview::App web{app_options()};
  std::shared_ptr<WebviewShell> shell = std::make_shared<WebviewShell>(web);
  commands::Registry commands;
  // Set by the setup hook, on the main loop, before any window or tray click can use it.
  std::optional<AppHandle> handle;
};

UpkeepDeps upkeep_deps(const AppHandle& app) {
  UpkeepDeps d;
  d.model_ready = [] { return models::ready(); };
  d.model_lock_free = [] {
    if (!models::LOCK.try_lock()) return false;
    models::LOCK.unlock();
    return true;
  };
  d.start_repeat_download = [app] { start_model_download(app, DownloadKind::Repeat); };
  d.logged_in = [api = app.state->api] { return api->logged_in(); };
  d.pending = [] { return pipeline::pending(); };
  d.spawn_processing = [app](std::vector<stdfs::path> dirs) { spawn_processing(app, std::move(dirs)); };
  return d;
}

// The activation policy has no Linux counterpart: the tray icon and the window are all there is.
Status setup(Program& p) {
  auto tray = create_tray([&p](const std::string& id) {
    if (p.handle) on_tray_click(*p.handle, id);
  });
  auto state = std::make_shared<AppState>(
      p.settings, p.api, std::shared_ptr<audio::AudioBackend>(audio::create_backend()), std::move(tray));
  p.web.manage(state);
  p.handle = AppHandle{state, p.shell, p.notifier, [&web = p.web](int code) { web.exit(code); }};
  const AppHandle& app = *p.handle;

  if (auto dirs = pipeline::pending(); !dirs.empty()) {
    diag::log::info(kLogTarget, "Необработанных записей: {}", dirs.size());
    spawn_processing(app, std::move(dirs));
  }
  ensure_launch_at_login(*p.login);
  if (!launched_at_login(p.args) || !p.api->logged_in()) open_settings(p.web);
  if (!models::ready()) start_model_download(app, DownloadKind::AtStart);
  start_loops(app, upkeep_deps(app));
  return {};
}

void register_commands(Program& p) {
  commands::add_core_commands(p.commands);
  commands::add_account_commands(p.commands);
  commands::add_recording_commands(p.commands);
  commands::add_os_commands(p.commands);
  commands::add_meeting_commands(p.commands);
  commands::add_diag_commands(p.commands);
  p.web.on_command([&p](webview::Call call) {
    if (!p.handle) return false;
    return p.commands.dispatch({*p.handle->state, *p.shell, &*p.handle}, std::move(call));
  });
}

// Ends the process at once: detached threads (loops, downloads, finishing jobs past the quit's wait) must
// not run on into the destruction of what they use.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// A second launch: the running instance opens its window; nothing of this process's own start runs, so the
// running instance's crash marker stays as it is.
int hand_over(int argc, char** argv) {
  diag::log::info(kLogTarget, "Vornic уже запущен: открываю его окно");
  webview::App web(app_options());
  auto code = web.run(argc, argv);
  return code ? *code : 1;
}

}  // namespace

int run_program(int argc, char** argv) {
  // ggml's CPU backend sets this on its first use, from whichever thread decodes first; setenv beside
  // another thread's getenv can crash. Set it (to ggml's own value) while the process has one thread.
  ::setenv("KMP_BLOCKTIME", "200", 0);
  diag::install_reporter();
  if (instance::running(config::kIdentifier)) end_process(hand_over(argc, argv));
  diag::start_session();
  if (diag::log::enabled(diag::log::Level::Info, kLogTarget))
    diag::log::info(kLogTarget, "Vornic {} · {}", config::kVersion, diag::os_name());

  // Lives until the process ends: detached threads hold parts of it.
  auto* p = new Program(load_settings());
  p->api = api::Api::create(p->settings.server_url);
  diag::run_sender(std::make_shared<ApiSink>(p->api));

  p->notifier = std::make_shared<DesktopNotifier>();
  p->login = launch_at_login();
  add_autostart_plugin(p->web, p->login);
  register_commands(*p);
  p->args.assign(argv, argv + argc);
  p->web.on_setup([p](webview::App&) { return setup(*p); });
  p->web.on_event([p](webview::App& web, webview::RunEvent& e) {
    if (p->handle) on_run_event(*p->handle, web, e);
  });

  auto code = p->web.run(argc, argv);
  if (!code) {
    const std::string text = "ошибка запуска приложения: " + code.error().full();
    diag::log::error(kLogTarget, "{}", text);
    std::fprintf(stderr, "%s\n", text.c_str());
    end_process(1);
  }
  end_process(*code);
}

}  // namespace vornic_desktop
