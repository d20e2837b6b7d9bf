#include "util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vornic_desktop::fs {

std::string errno_text(int err) { return std::strerror(err); }

namespace {

Status write_all(int fd, std::string_view text, const stdfs::path& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failf("запись {}: {}", path.string(), errno_text(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Status write_fd_file(const stdfs::path& path, std::string_view text, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failf("открытие {}: {}", path.string(), errno_text(errno));
  Status st = write_all(fd, text, path);
  if (st && sync && ::fsync(fd) != 0) st = failf("запись {}: {}", path.string(), errno_text(errno));
  if (::close(fd) != 0 && st) st = failf("запись {}: {}", path.string(), errno_text(errno));
  return st;
}

}  // namespace

Result<std::string> read_file(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failf("чтение {}: {}", path.string(), errno_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failf("чтение {}: {}", path.string(), errno_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status write_file(const stdfs::path& path, std::string_view text) { return write_fd_file(path, text, false); }

Status write_file_atomic(const stdfs::path& path, std::string_view text, std::string_view tmp_suffix) {
  stdfs::path tmp = path;
  tmp += std::string(tmp_suffix);
  // A half-written temporary file would only hold disk space, on a disk that may well be full.
  if (auto st = write_fd_file(tmp, text, true); !st) {
    ::unlink(tmp.c_str());
    return st;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return failf("замена {}: {}", path.string(), errno_text(err));
  }
  return {};
}

Status create_dirs(const stdfs::path& path, stdfs::perms mode) {
  std::error_code ec;
  if (stdfs::is_directory(path, ec)) return {};
  if (path.has_parent_path() && path.parent_path() != path) {
    if (auto st = create_dirs(path.parent_path(), mode); !st) return st;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return failf("создание папки {}: {}", path.string(), errno_text(errno));
  return {};
}

}  // namespace vornic_desktop::fs
