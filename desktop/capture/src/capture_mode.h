// Capture mode: start-up, the supervision loop with its 2-second waits, and the orderly stop.
#pragma once

#include <sys/types.h>

#include "cli.h"

namespace vornic_capture {

// Runs capture mode to its end and gives the exit code: 1 when the start fails, 0 after the stop.
// parentPid is the parent taken when the program began, before anything could delay it.
int runCapture(const CommandLine& cl, pid_t parentPid);

}  // namespace vornic_capture
