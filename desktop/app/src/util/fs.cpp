#include "util/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vornic_desktop::fs {

std::string errno_text(int err) { return std::strerror(err); }

std::string size_text(uint64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return fmt::format("{} МиБ", bytes / (1024 * 1024));
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} КиБ", bytes / 1024);
  return fmt::format("{} байт", bytes);
}

Result<stdfs::path> self_exe() {
  std::error_code ec;
  stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return failf("путь программы: {}", errno_text(ec.value()));
  return exe;
}

OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

std::unexpected<Error> os_failure(std::string_view what, const stdfs::path& path, int err) {
  Error e(fmt::format("{} {}: {}", what, path.string(), errno_text(err)));
  return std::unexpected(std::move(e).with_cause(OsError{err}));
}

// Writes the text to an open descriptor, optionally flushes it to disk, and closes it.
Status write_and_close(int fd, const stdfs::path& path, std::string_view text, bool sync) {
  Status st = write_all(fd, text, path);
  if (st && sync && ::fsync(fd) != 0) st = os_failure("запись", path, errno);
  if (::close(fd) != 0 && st) st = os_failure("запись", path, errno);
  return st;
}

// A descriptor of a regular file open for reading, with its size at the opening.
struct Reader {
  OwnedFd fd;
  uint64_t size = 0;
};

// O_NONBLOCK: opening a FIFO would otherwise wait for a writer; the type is known only once it is open.
Status open_regular(const stdfs::path& path, Reader& r) {
  r.fd = OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (r.fd.get() < 0) return failf("чтение {}: {}", path.string(), errno_text(errno));
  struct stat st {};
  if (::fstat(r.fd.get(), &st) != 0) return failf("чтение {}: {}", path.string(), errno_text(errno));
  if (!S_ISREG(st.st_mode)) return failf("чтение {}: не обычный файл", path.string());
  r.size = static_cast<uint64_t>(st.st_size);
  return {};
}

// Appends to `out` what is left of the file, until its end or until `out` holds `limit` bytes.
Status read_upto(const stdfs::path& path, int fd, uint64_t limit, std::string& out) {
  char buf[65536];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, limit - out.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failf("чтение {}: {}", path.string(), errno_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Status write_all(int fd, std::string_view text, const stdfs::path& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would only come back again.
    if (n <= 0) return os_failure("запись", path, n < 0 ? errno : EIO);
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<std::string> read_file(const stdfs::path& path, uint64_t max_bytes) {
  Reader r;
  TRY(open_regular(path, r));
  std::string out;
  if (r.size <= max_bytes) {
    out.reserve(static_cast<size_t>(r.size));
    // One byte past the cap tells a file that grew beyond it while being read.
    TRY(read_upto(path, r.fd.get(), std::max(max_bytes, max_bytes + 1), out));
  }
  if (r.size > max_bytes || out.size() > max_bytes)
    return failf("чтение {}: больше {}", path.string(), size_text(max_bytes));
  return out;
}

Result<Tail> read_tail(const stdfs::path& path, uint64_t max_bytes) {
  Reader r;
  TRY(open_regular(path, r));
  Tail tail;
  tail.size = r.size;
  const uint64_t start = r.size > max_bytes ? r.size - max_bytes : 0;
  if (::lseek(r.fd.get(), static_cast<off_t>(start), SEEK_SET) < 0)
    return failf("чтение {}: {}", path.string(), errno_text(errno));
  tail.text.reserve(static_cast<size_t>(r.size - start));
  TRY(read_upto(path, r.fd.get(), max_bytes, tail.text));
  return tail;
}

Status write_file(const stdfs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_failure("открытие", path, errno);
  return write_and_close(fd, path, text, false);
}

Status write_file_atomic(const stdfs::path& path, std::string_view text, std::string_view tmp_suffix) {
  std::string tmp = path.string() + std::string(tmp_suffix) + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return os_failure("открытие", tmp, errno);
  Status st = write_and_close(fd, tmp, text, true);
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = os_failure("замена", path, errno);
  if (!st) ::unlink(tmp.c_str());
  return st;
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
