// The capture program's one message format: "[capture] <text>\n" on standard error.
#pragma once

#include <string>
#include <string_view>

namespace vornic_capture {

// Writes one "[capture] " line in a single write, unbuffered. Control characters become spaces and
// ill-formed UTF-8 becomes U+FFFD, so a window title can never split or corrupt the log line.
void logLine(std::string_view text);

// The line logLine would write, without the trailing line feed: logText("a\nb") -> "[capture] a b".
std::string logText(std::string_view text);

// Writes all the bytes to the descriptor, retrying short and interrupted writes; false when a write
// fails, and the rest is lost (a log or marks line must never stop the capture run).
bool writeAll(int fd, std::string_view bytes);

}  // namespace vornic_capture
