#include "platform/inhibit.h"

#include <signal.h>

#include "diag/log.h"

namespace vornic_desktop::inhibit {

std::vector<std::string> inhibit_argv() {
  const std::string inhibit = process::find_in_path("systemd-inhibit");
  if (inhibit.empty()) return {};
  std::string sleep = process::find_in_path("sleep");
  if (sleep.empty()) sleep = "sleep";
  return {inhibit, "--what=idle:sleep", "--who=Vornic", "--why=Идёт запись встречи", sleep, "infinity"};
}

KeepAwake::KeepAwake(std::vector<std::string> argv) : argv_(std::move(argv)) {}

KeepAwake::~KeepAwake() { set(false); }

void KeepAwake::set(bool on) {
  std::lock_guard lock(mutex_);
  if (child_) {
    (void)child_->signal(SIGKILL);
    (void)child_->wait();
    child_.reset();
  }
  if (!on) return;
  if (argv_.empty()) {
    if (!warned_) diag::log::info(kLogTarget, "systemd-inhibit не найден — сон системы во время записи не блокируется");
    warned_ = true;
    return;
  }
  process::SpawnOptions options;
  options.in = process::Stdio::null();
  auto child = process::spawn(argv_, options);
  if (child) child_ = std::move(*child);
}

pid_t KeepAwake::child_pid() {
  std::lock_guard lock(mutex_);
  return child_ ? child_->pid() : -1;
}

}  // namespace vornic_desktop::inhibit
