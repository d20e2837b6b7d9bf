// The process logger behind the diagnostics reporter: lines into the log file (else standard error), and
// the own warnings and errors (targets under "vornic_desktop") kept in diag::QUEUE for the sender.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "diag/log.h"
#include "util/json.h"
#include "util/time.h"

namespace vornic_desktop::diag {

inline constexpr size_t kQueueCapacity = 300;
inline constexpr size_t kMessageChars = 2000;

// Events {"at", "level", "message"} waiting for upload, oldest first, never more than 300.
class EventQueue {
 public:
  // Appends, dropping the oldest event when full; the message is cut to 2,000 characters.
  void push(SystemTime at, log::Level level, std::string_view message);
  // Takes up to n events from the front (the oldest).
  std::vector<json::Value> take(size_t n);
  // Puts a failed batch back at the front in its order, newest first, dropping events that find the
  // queue full, so newer events that arrived meanwhile keep their place behind them.
  void put_back(std::vector<json::Value> batch);
  size_t size() const;
  std::vector<json::Value> snapshot() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::deque<json::Value> events_;
};

extern EventQueue QUEUE;

// The queueing rule: own warnings and errors only.
bool is_queued(log::Level level, std::string_view target);

// Installs the process logger: the log file (else standard error), the SPDLOG_LEVEL filter ("info" when
// unset) and the queueing of own warnings and errors into QUEUE. Called once by main, first of all.
void install_reporter();
// The queueing hook alone, stamping events with the given clock (tests).
void install_queue_hook(const Clock& clock = system_clock(), EventQueue& queue = QUEUE);

}  // namespace vornic_desktop::diag
