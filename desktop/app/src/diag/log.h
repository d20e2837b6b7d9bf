// The application's one logger. Any thread, any library, any test can log without setup: until the
// log file is installed, lines go to standard error.
//
//   #include "diag/log.h"
//   namespace log = vornic_desktop::diag::log;
//   log::warn(kLogTarget, "ответ {} без тела", status);   // in api: "vornic_desktop::api"
//   log::info(kLogTarget, "Vornic {} · {}", version, os);  // in main: "vornic_desktop"
//
// The target is the caller's namespace path: each module's header declares its `kLogTarget`
// (api::kLogTarget in api/api.h, pipeline::live::kLogTarget in pipeline/live.h, …), which ordinary lookup
// finds before the root one below. Warnings and errors of targets under "vornic_desktop" also go to the
// service (diag::QUEUE) once the reporter is installed.
// Line: "[2025-03-01T09:05:07Z WARN  vornic_desktop::api] message" — one write per record.
// Filter: SPDLOG_LEVEL, "info" when unset. Forms: "debug", "off", "vornic_desktop::audio=debug",
// "warn,vornic_desktop::pipeline=trace" (the longest matching target prefix wins).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "util/time.h"

namespace vornic_desktop {

// The core's own target, for code whose namespace declares none (platform, main).
inline constexpr std::string_view kLogTarget = "vornic_desktop";

namespace diag {
inline constexpr std::string_view kLogTarget = "vornic_desktop::diag";
}

}  // namespace vornic_desktop

namespace vornic_desktop::diag::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" (unpadded).
std::string_view level_name(Level level);

// Whether a record of this level and target passes the filter.
bool enabled(Level level, std::string_view target);
// True when the filter switches logging off entirely.
bool off();

// Writes one already formatted record when the filter lets it through.
void record(Level level, std::string_view target, std::string_view message);

template <class... Args>
void at(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled(level, target)) return;
  record(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  at(Level::Error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  at(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  at(Level::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  at(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  at(Level::Trace, target, f, std::forward<Args>(args)...);
}

// One log line with its line end: "[" time "Z" level(5) " " target "] " message; each line break inside
// the message is followed by 4 spaces; no space and no target when the target is empty.
std::string format_line(SystemTime t, Level level, std::string_view target, std::string_view message);

// --- Set-up (main and tests) ---

// Replaces the filter; the text has the SPDLOG_LEVEL grammar. An empty text means "info".
void set_filter(std::string_view filter_text);
// Where lines go: a descriptor opened for appending (the log file), or 2 for standard error. The
// logger does not own it; it must stay open while it is set.
void set_output(int fd);
// The descriptor lines go to, read without a lock (for the fault handler in signal context).
int output_fd();
// Called after each written record, with the formatted message (the reporter queues own warnings).
using Hook = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_hook(Hook hook);
// The clock that stamps lines (tests); nullptr restores the system clock.
void set_clock(const Clock* clock);

}  // namespace vornic_desktop::diag::log
