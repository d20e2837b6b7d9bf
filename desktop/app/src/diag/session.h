// The crash marker (`running` in the data folder, present while the application runs) and the fault
// handler that logs fatal faults before passing them on to the handler installed before it.
#pragma once

#include <filesystem>

#include "util/time.h"

namespace vornic_desktop::diag {

namespace stdfs = std::filesystem;

// data_dir()/"running".
stdfs::path marker();

// Warns when the previous run left its marker behind, writes a new one with the start time and installs
// the fault handler. Called by main once, after the logger is installed.
void start_session(const Clock& clock = system_clock());
// The same with the marker at a given path (tests).
void start_session_at(const stdfs::path& marker_path, const Clock& clock);
// Removes the marker; errors are ignored. The last step of the orderly quit.
void end_session();

// Chains onto std::terminate (uncaught exceptions) and the fatal signals SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE and SIGILL: the fault is logged ("Внутренняя ошибка (паника) в {}: {}") and then handed to the
// handler that was installed before. Installing twice is harmless.
void install_fault_handler();

}  // namespace vornic_desktop::diag
