// The page's recording commands: start_recording_cmd and stop_recording_cmd (both asynchronous, no
// arguments, null on success).
#pragma once

#include "main/commands/registry.h"

namespace vornic_desktop::commands {

void add_recording_commands(Registry& reg);

// The commands' own steps. "Запись не началась: {root cause}" for a failed start; the full error of a
// failed stop.
Answer start_recording_cmd(const AppHandle& app);
Answer stop_recording_cmd(const AppHandle& app);

}  // namespace vornic_desktop::commands
