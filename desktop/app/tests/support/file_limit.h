// A full disk for one call: the call runs in a forked child whose files cannot grow past a limit, so a
// write stops short and the next one fails with EFBIG, as on a disk that filled up.
//
//   EXPECT_EQ(run_with_file_limit(100, [&] { return write(path, big) ? 1 : 0; }), 0);
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace vornic_desktop::testing_support {

// The child's exit code (what `body` returned), or -1 when it did not exit normally. The limit binds
// root as well.
inline int run_with_file_limit(rlim_t limit, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of a killed process
    const rlimit lim{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(125);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vornic_desktop::testing_support
