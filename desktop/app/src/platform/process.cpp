#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "util/fs.h"

extern char** environ;

namespace vornic_desktop::process {

namespace {

ExitStatus decode(int raw) {
  ExitStatus st;
  if (WIFEXITED(raw)) st.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) st.signal = WTERMSIG(raw);
  return st;
}

struct Pipe {
  int read = -1, write = -1;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failf("pipe: {}", fs::errno_text(errno));
  return Pipe{fds[0], fds[1]};
}

// Sets up one standard stream of the child; `keep_parent_end` receives the parent's end of a pipe.
Status plan_stream(posix_spawn_file_actions_t& fa, const Stdio& io, int target, int& keep_parent_end,
                   std::vector<int>& close_after) {
  switch (io.kind) {
    case Stdio::Kind::Inherit: return {};
    case Stdio::Kind::Null:
      posix_spawn_file_actions_addopen(&fa, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
      return {};
    case Stdio::Kind::Fd: posix_spawn_file_actions_adddup2(&fa, io.fd, target); return {};
    case Stdio::Kind::Pipe: {
      auto p = make_pipe();
      if (!p) return std::unexpected(std::move(p.error()));
      const int child_end = target == 0 ? p->read : p->write;
      keep_parent_end = target == 0 ? p->write : p->read;
      posix_spawn_file_actions_adddup2(&fa, child_end, target);
      close_after.push_back(child_end);
      return {};
    }
  }
  return {};
}

}  // namespace

Child::Child(Child&& o) noexcept : pid_(o.pid_), out_fd_(o.out_fd_), err_fd_(o.err_fd_), status_(o.status_) {
  o.pid_ = -1, o.out_fd_ = -1, o.err_fd_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    this->~Child();
    pid_ = o.pid_, out_fd_ = o.out_fd_, err_fd_ = o.err_fd_, status_ = o.status_;
    o.pid_ = -1, o.out_fd_ = -1, o.err_fd_ = -1;
  }
  return *this;
}

Child::~Child() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    (void)wait();
  }
  close_fds();
}

void Child::close_fds() {
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
  out_fd_ = err_fd_ = -1;
}

void Child::release() {
  pid_ = -1;
  close_fds();
}

Status Child::signal(int sig) const {
  if (!running()) return fail("процесс уже завершён");
  if (::kill(pid_, sig) != 0) return failf("kill {}: {}", pid_, fs::errno_text(errno));
  return {};
}

std::optional<ExitStatus> Child::try_wait() {
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) status_ = decode(raw);
  return status_;
}

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return fail("нет процесса");
  int raw = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &raw, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    return failf("waitpid {}: {}", pid_, fs::errno_text(errno));
  }
  status_ = decode(raw);
  return *status_;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto st = try_wait()) return st;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<Child> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return fail("пустая команда");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int parent_in = -1, parent_out = -1, parent_err = -1;
  std::vector<int> close_after;
  Status planned = plan_stream(fa, options.in, 0, parent_in, close_after);
  if (planned) planned = plan_stream(fa, options.out, 1, parent_out, close_after);
  if (planned) planned = plan_stream(fa, options.err, 2, parent_err, close_after);
  // Nothing but the three standard streams reaches the child, whatever the parent left open.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  pid_t pid = -1;
  int rc = 0;
  if (planned) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_destroy(&fa);
  for (int fd : close_after) ::close(fd);
  if (parent_in >= 0) ::close(parent_in);  // the child's stdin pipe is closed: it reads end of file
  if (!planned || rc != 0) {
    if (parent_out >= 0) ::close(parent_out);
    if (parent_err >= 0) ::close(parent_err);
    if (!planned) return std::unexpected(std::move(planned.error()));
    return failf("запуск {}: {}", argv[0], fs::errno_text(rc));
  }
  return Child(pid, parent_out, parent_err);
}

Result<Output> run(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> timeout) {
  auto child = spawn(argv, SpawnOptions{Stdio::null(), Stdio::pipe(), Stdio::pipe()});
  if (!child) return std::unexpected(std::move(child.error()));
  Output out;
  const auto deadline =
      timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
  pollfd fds[2] = {{child->stdout_fd(), POLLIN, 0}, {child->stderr_fd(), POLLIN, 0}};
  std::string* sinks[2] = {&out.out, &out.err};
  int open = 2;
  bool timed_out = false;
  while (open > 0) {
    int wait_ms = -1;
    if (timeout) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    const int n = ::poll(fds, 2, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (timed_out) {
    (void)child->signal(SIGKILL);
    (void)child->wait();
    return failf("{}: время ожидания истекло", argv[0]);
  }
  auto st = child->wait();
  if (!st) return std::unexpected(std::move(st.error()));
  out.status = *st;
  return out;
}

std::string find_in_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace vornic_desktop::process
