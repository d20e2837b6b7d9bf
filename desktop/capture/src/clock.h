// Injected time: the capture logic asks a Clock, so tests move time by hand instead of sleeping.
#pragma once

#include <atomic>
#include <chrono>

namespace vornic_capture {

// Monotonic: a wall-clock jump must not look like an audio gap to be filled with silence.
using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// A clock for tests: starts at an arbitrary instant and moves only when told.
class ManualClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Duration(ticks_.load())); }
  void advance(Duration d) { ticks_ += d.count(); }

 private:
  std::atomic<Duration::rep> ticks_{Duration(std::chrono::hours(1000)).count()};
};

// Seconds from a to b as a double.
inline double secondsBetween(TimePoint a, TimePoint b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace vornic_capture
