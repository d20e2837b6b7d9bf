// The page's operating-system commands: list_windows, choose_window ("windowId"), screen_access
// ("openSettings"), open_url ("url") and save_text ("name", "content").
#pragma once

#include "main/commands/registry.h"

namespace vornic_desktop::commands {

void add_os_commands(Registry& reg);

}  // namespace vornic_desktop::commands
