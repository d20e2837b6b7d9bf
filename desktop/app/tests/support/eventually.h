// Polling for a condition that another thread or program makes true, with a deadline generous enough for a
// loaded machine instead of a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace vornic_desktop::testing_support {

// Checks `done` every `period` until it holds (true) or `timeout` has passed (false).
template <class F>
bool eventually(F&& done, std::chrono::milliseconds timeout, std::chrono::milliseconds period) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}

}  // namespace vornic_desktop::testing_support
