// The page's diagnostics command: send_log ("note"), the log files' tail with the user's note to the
// service; the report's number (0 when the reply gives none), or the error's full text.
#pragma once

#include "main/commands/registry.h"

namespace vornic_desktop::commands {

void add_diag_commands(Registry& reg);

}  // namespace vornic_desktop::commands
