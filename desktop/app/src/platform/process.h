// Child processes started from an argv vector (never a shell string), reaped by their owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace vornic_desktop::process {

// How a child's standard stream is connected. Descriptors other than these three never reach a child.
struct Stdio {
  enum class Kind { Inherit, Null, Pipe, Fd };
  Kind kind = Kind::Inherit;
  int fd = -1;
  static Stdio inherit() { return {Kind::Inherit, -1}; }
  static Stdio null() { return {Kind::Null, -1}; }
  static Stdio pipe() { return {Kind::Pipe, -1}; }
  static Stdio from_fd(int fd) { return {Kind::Fd, fd}; }
};

struct ExitStatus {
  int code = -1;   // exit code when the child exited
  int signal = 0;  // the signal that ended it, else 0
  bool success() const { return signal == 0 && code == 0; }
};

class Child {
 public:
  Child() = default;
  Child(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps a child still running, so none is left behind as a zombie.
  ~Child();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }
  // Read ends of piped stdout/stderr (-1 when not piped); owned by the Child.
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }

  // Gives up ownership without killing: the child runs on and nobody here reaps it.
  void release();

  Status signal(int sig) const;
  // Non-blocking: the exit status once the child has ended.
  std::optional<ExitStatus> try_wait();
  Result<ExitStatus> wait();
  // Waits up to the timeout; none when the child is still running.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);

 private:
  void close_fds();
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::optional<ExitStatus> status_;
};

struct SpawnOptions {
  Stdio in = Stdio::null();
  Stdio out = Stdio::inherit();
  Stdio err = Stdio::inherit();
};

Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

struct Output {
  ExitStatus status;
  std::string out, err;
};

// Runs to completion capturing stdout and stderr; with a timeout the child is killed when it runs longer.
Result<Output> run(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> timeout = {});

// Finds an executable on PATH; empty when absent.
std::string find_in_path(const std::string& name);

}  // namespace vornic_desktop::process
