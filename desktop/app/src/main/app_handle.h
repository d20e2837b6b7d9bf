// The application handle: what the core's operations and background threads reach of the running
// program — the one AppState, the page and its window, system notifications, the framework's exit and
// the sleeper every background wait goes through. Copies share everything, so each thread takes its own.
//
//   AppHandle app{state, shell, notifier, [&web](int code) { web.exit(code); }};
//   std::thread([app] { toggle_recording(app); }).detach();
//   AppHandle test{state, shell, notifier, exit_fn, fake_sleeper};   // 60 × 60 s retries in milliseconds
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "main/app_state.h"
#include "util/time.h"

namespace vornic_desktop {

namespace commands {
class Shell;
}

// System notifications under the application's name. A failure is the notifier's to log; callers go on.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

// Runs `body` on a new detached thread; false when the thread cannot be created.
bool start_detached(std::function<void()> body);

struct AppHandle {
  std::shared_ptr<AppState> state;
  // Events to the page ("summary-ready", "model-…") and the window (open_settings).
  std::shared_ptr<commands::Shell> shell;
  std::shared_ptr<Notifier> notifier;
  // Asks the framework to exit with this code; the quit's last step.
  std::function<void(int code)> exit;
  // Every sleep of the core's background threads (the 60 s retries, the 20 s polls, the quit's 200 ms
  // waits, the loops). Not owned: the real one lives for the process.
  Sleeper* sleeper = &real_sleeper();
  // The live thread's wait on its stop channel (30 s): true when the channel closed within it. Tests give
  // one that follows their fake time.
  std::function<bool(StopChannel&, std::chrono::nanoseconds)> wait_stop =
      [](StopChannel& c, std::chrono::nanoseconds d) { return c.wait_for(d); };
  // Starts a detached background thread of the core; false when the system cannot create one. Tests
  // make it fail.
  std::function<bool(std::function<void()>)> start_thread = start_detached;
};

}  // namespace vornic_desktop
