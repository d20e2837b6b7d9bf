#include "speaker/stderr_line.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace vornic_capture {

void speakerLog(std::string_view text) {
  std::string line = "[capture] ";
  for (char c : text) line.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  line.push_back('\n');
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace vornic_capture
