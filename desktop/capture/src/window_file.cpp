#include "window_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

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

std::optional<uint32_t> readWindowChoice(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return parseWindowChoice(text);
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
