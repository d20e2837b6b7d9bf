#include "log.h"

#include <cerrno>
#include <unistd.h>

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

void logLine(std::string_view text) {
  std::string line = logText(text);
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace vornic_capture
