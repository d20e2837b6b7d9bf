// The settings and recorder-state commands: get_settings, save_settings, set_ui_lang, model_ready,
// recording_state and take_ready.
#pragma once

#include "main/commands/registry.h"

namespace vornic_desktop::commands {

void add_core_commands(Registry& reg);

// The commands' own steps, for callers other than the page.
Answer save_settings(AppState& s, const Settings& settings);
Answer set_ui_lang(AppState& s, std::string_view lang);

}  // namespace vornic_desktop::commands
