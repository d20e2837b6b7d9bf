#include "log.h"

#include <unistd.h>
#include <cerrno>

#include "text.h"

namespace vornic_capture {

std::string logText(std::string_view text) {
  std::string line = "[capture] ";
  for (char c : utf8Lossy(text)) {
    const auto u = static_cast<unsigned char>(c);
    line.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
  }
  return line;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void logLine(std::string_view text) {
  std::string line = logText(text);
  line.push_back('\n');
  (void)writeAll(STDERR_FILENO, line);
}

}  // namespace vornic_capture
