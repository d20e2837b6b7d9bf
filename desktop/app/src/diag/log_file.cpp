#include "diag/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/folders.h"

namespace vornic_desktop::diag {

stdfs::path log_path(const stdfs::path& dir) { return dir / "app.log"; }
stdfs::path old_log_path(const stdfs::path& dir) { return dir / "app.old.log"; }

std::optional<fs::OwnedFd> open_log_file(const stdfs::path& dir) {
  if (dir.empty()) return std::nullopt;
  if (!folders::ensure_private_dir(dir)) return std::nullopt;
  const auto path = log_path(dir);
  std::error_code ec;
  const auto size = stdfs::file_size(path, ec);
  // A failed rename is ignored: the big file goes on growing.
  if (!ec && size > kRotateAbove) stdfs::rename(path, old_log_path(dir), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::nullopt;
  return fs::OwnedFd(fd);
}

std::optional<fs::OwnedFd> log_file() { return open_log_file(folders::log_dir()); }

}  // namespace vornic_desktop::diag
