#include "window_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "text.h"

namespace vornic_capture {

std::optional<uint32_t> parseWindowChoice(std::string_view text) {
  if (!utf8Valid(text)) return std::nullopt;
  std::string_view s = trimSpace(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xffffffffull) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

namespace {

// Up to `limit` + 1 bytes of a regular file, so that a longer one shows; none for anything else.
std::optional<std::string> readHead(const std::string& path, size_t limit) {
  // O_NONBLOCK: a FIFO in its place must not stop the loop (and with it the handling of signals).
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace(limit + 1, '\0');
    size_t got = 0;
    while (got < text->size()) {
      const ssize_t n = ::read(fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) text.reset();
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (text) text->resize(got);
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<uint32_t> readWindowChoice(const std::string& path) {
  const std::optional<std::string> text = readHead(path, kWindowFileLimit);
  if (!text || text->size() > kWindowFileLimit) return std::nullopt;
  return parseWindowChoice(*text);
}

std::string roomPathFor(const std::string& windowFile) {
  return (std::filesystem::path(windowFile).parent_path() / "room.txt").string();
}

void writeRoomFile(const std::string& path, const std::string& app, const std::string& title) {
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << app << " \u2014 " << title;
    out.close();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) std::filesystem::remove(tmp, ec);
}

}  // namespace vornic_capture
