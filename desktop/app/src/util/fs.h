// Whole-file reads and writes with errors as values, an owned file descriptor and the program's own path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vornic_desktop::fs {

namespace stdfs = std::filesystem;

// The errno behind a failed write or open below, the typed cause of its error: `e.cause_as<fs::OsError>()->code`.
struct OsError {
  int code = 0;
};

// An owned file descriptor, closed with the object.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& o) noexcept : fd_(o.release()) {}
  OwnedFd& operator=(OwnedFd&& o) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The cap of a read that names none of its own.
inline constexpr uint64_t kReadLimit = 64 * 1024 * 1024;

// Reads a regular file whole, up to `max_bytes`. Anything else is refused without waiting on it (a FIFO, a
// device, a folder), and so is a longer file; the error names the path and the reason:
// "чтение /r/meta.json: не обычный файл", "чтение /r/meta.json: больше 1 МиБ".
Result<std::string> read_file(const stdfs::path& path, uint64_t max_bytes = kReadLimit);
// The last `max_bytes` of a regular file (all of a shorter one) and the file's whole size, with the
// refusals of read_file: a log's tail without reading the log.
struct Tail {
  std::string text;
  uint64_t size = 0;
};
Result<Tail> read_tail(const stdfs::path& path, uint64_t max_bytes);
// Writes all of the text to an open descriptor, retrying short and interrupted writes. The error names the
// path: "запись <path>: <reason>".
Status write_all(int fd, std::string_view text, const stdfs::path& path);
// Creates or truncates the file and writes the text (a crash mid-write can leave it partial).
Status write_file(const stdfs::path& path, std::string_view text);
// Writes to a new private file `<path><tmp_suffix>.XXXXXX` (a name of its own, so writers running at once
// never share one), flushes it to disk and renames it over the path: a reader sees the old or the new file
// whole. A failed write removes the temporary file and leaves the old file untouched.
Status write_file_atomic(const stdfs::path& path, std::string_view text, std::string_view tmp_suffix = ".tmp");
// Creates the folder and its parents with the given mode for the folders it creates.
Status create_dirs(const stdfs::path& path, stdfs::perms mode = stdfs::perms::owner_all);
// The system's text for an errno value.
std::string errno_text(int err);
// A size in the largest whole unit: "1 МиБ", "64 КиБ", "1000 байт".
std::string size_text(uint64_t bytes);
// The path of the running program, from /proc/self/exe: "путь программы: <reason>" when unreadable.
Result<stdfs::path> self_exe();

}  // namespace vornic_desktop::fs
