// Keeps the machine awake while a recording runs: one `systemd-inhibit … sleep infinity` child, owned,
// stopped and reaped here. Switching on while a child runs replaces it; off without a child does nothing.
//
//   inhibit::KeepAwake k;   // systemd-inhibit when on PATH, else a no-op (logged once)
//   k.set(true); ... k.set(false);
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vornic_desktop::inhibit {

// {"systemd-inhibit", "--what=idle:sleep", "--who=Vornic", "--why=…", "sleep", "infinity"} with the
// program's full path, or empty when systemd-inhibit is not on PATH.
std::vector<std::string> inhibit_argv();

class KeepAwake {
 public:
  // An empty argv makes every `set(true)` a no-op.
  explicit KeepAwake(std::vector<std::string> argv = inhibit_argv());
  // Ends a running child.
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Holds its lock for the whole switch, so two concurrent calls never leave two children running.
  void set(bool on);
  // The running child's process id, or -1.
  pid_t child_pid();

 private:
  std::mutex mutex_;
  std::vector<std::string> argv_;
  std::optional<process::Child> child_;
  bool warned_ = false;
};

}  // namespace vornic_desktop::inhibit
