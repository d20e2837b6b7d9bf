#include "main/commands/core_commands.h"

#include "api/api.h"
#include "models/models.h"

namespace vornic_desktop::commands {

Answer save_settings(AppState& s, const Settings& settings) {
  const stdfs::path path = settings_path();
  if (auto st = create_settings_dir(path); !st) return reject(st.error().message());
  if (auto st = write_settings_file(path, settings); !st) return reject(st.error().message());
  if (s.api) {
    s.api->set_base(settings.server_url);
    if (s.api->logged_in()) (void)s.api->update_name(settings.user_name);
  }
  std::lock_guard lock(s.settings_mutex);
  s.settings = settings;
  return null();
}

Answer set_ui_lang(AppState& s, std::string_view lang) {
  const std::string code = lang == "en" ? "en" : "ru";
  Settings copy;
  {
    std::lock_guard lock(s.settings_mutex);
    s.settings.ui_lang = code;
    copy = s.settings;
  }
  const stdfs::path path = settings_path();
  (void)create_settings_dir(path);
  if (auto st = write_settings_file(path, copy); !st) return reject(st.error().message());
  if (s.api && s.api->logged_in()) (void)s.api->set_ui_lang(code);
  return null();
}

void add_core_commands(Registry& reg) {
  reg.add_sync("get_settings", {}, [](Context& c) -> Answer { return c.state.settings_copy().to_ordered(); });
  reg.add_async("save_settings", {"settings"},
                [](Context& c, Settings settings) -> Answer { return save_settings(c.state, settings); });
  reg.add_sync("model_ready", {}, [](Context&) -> Answer { return json::Ordered(models::ready()); });
  reg.add_sync("recording_state", {}, [](Context& c) -> Answer { return recording_state(c.state).to_ordered(); });
  reg.add_async("set_ui_lang", {"lang"},
                [](Context& c, std::string lang) -> Answer { return set_ui_lang(c.state, lang); });
  reg.add_sync("take_ready", {}, [](Context& c) -> Answer {
    auto id = take_ready(c.state);
    return id ? json::Ordered(*id) : json::Ordered(nullptr);
  });
}

}  // namespace vornic_desktop::commands
