// Instants in UTC as RFC 3339 text, and the clock and sleeper that code takes so tests control time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vornic_desktop {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;
using MonoTime = std::chrono::steady_clock::time_point;

namespace rfc3339 {

enum class Offset { Z, PlusZero };
// Seconds fraction: none when zero, else the fewest of 3, 6 or 9 digits that hold it exactly.
// format(t, Offset::Z) -> "2026-12-19T03:48:30.120Z"; Offset::PlusZero -> "...+00:00".
std::string format(SystemTime t, Offset offset);
// Whole seconds, always "Z": "2026-12-19T03:48:30Z" (log lines).
std::string format_seconds(SystemTime t);
// Parses any RFC 3339 date-time ("T" or " " separator, "Z" or ±hh:mm offset, any fraction length).
Result<SystemTime> parse(std::string_view text);

}  // namespace rfc3339

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;
  virtual MonoTime monotonic() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

// The real clock and sleeper.
const Clock& system_clock();
Sleeper& real_sleeper();

}  // namespace vornic_desktop
