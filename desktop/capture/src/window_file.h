// window.txt (the chosen call window, or "auto") and room.txt beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornic_capture {

// A window id for an unsigned 32-bit decimal (optional "+", leading zeros, "-0..." as 0), after
// trimming white space; anything else is automatic: " 001234\n" -> 1234, "auto" -> none.
std::optional<uint32_t> parseWindowChoice(std::string_view text);
// The most that a window file holds: ten digits and a sign, with room for white space around them.
inline constexpr size_t kWindowFileLimit = 64;
// Reads the file without waiting on it; missing, unreadable, not UTF-8, not a regular file (a FIFO, a
// device) or longer than kWindowFileLimit is automatic.
std::optional<uint32_t> readWindowChoice(const std::string& path);
// room.txt in the window file's folder; a bare file name gives "room.txt" in the current folder.
std::string roomPathFor(const std::string& windowFile);
// "<app> — <title>", replaced at once through a temporary file; errors are ignored.
void writeRoomFile(const std::string& path, const std::string& app, const std::string& title);

}  // namespace vornic_capture
