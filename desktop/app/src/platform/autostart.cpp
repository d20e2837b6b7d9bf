#include "platform/autostart.h"

#include <optional>

#include "platform/folders.h"
#include "util/fs.h"

namespace vornic_desktop::autostart {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kGroup = "[Desktop Entry]";

// The string-type escapes of a key's value: a backslash and the control characters a value cannot hold.
std::string escape_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The raw value of the Exec key in the [Desktop Entry] group; none when there is no such key.
std::optional<std::string> find_exec(std::string_view text) {
  bool in_group = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.starts_with('[')) {
      in_group = line == kGroup;
      continue;
    }
    if (!in_group || line.starts_with('#')) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != "Exec") continue;
    return std::string(trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

}  // namespace

stdfs::path entry_path() { return folders::config_home() / "autostart" / std::string(kEntryName); }

Result<stdfs::path> current_exe() { return fs::self_exe(); }

std::string quote_arg(std::string_view arg) {
  std::string out;
  const bool quoted = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (quoted) out += '"';
  for (const char c : arg) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quoted) out += '"';
  return out;
}

std::string exec_value(const stdfs::path& exe, const std::vector<std::string>& args) {
  std::string line = quote_arg(exe.string());
  for (const auto& a : args) line += ' ' + quote_arg(a);
  return escape_value(line);
}

std::string entry_text(const stdfs::path& exe, const std::vector<std::string>& args) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Vornic\n"
         "Exec=" +
         exec_value(exe, args) +
         "\n"
         "Terminal=false\n";
}

XdgAutostart::XdgAutostart(stdfs::path entry, stdfs::path exe, std::vector<std::string> args)
    : entry_(std::move(entry)), exe_(std::move(exe)), args_(std::move(args)) {}

Result<bool> XdgAutostart::is_enabled() {
  std::error_code ec;
  if (!stdfs::exists(entry_, ec) && !ec) return false;
  const std::string text = TRY(fs::read_file(entry_));
  const auto exec = find_exec(text);
  return exec && *exec == exec_value(exe_, args_);
}

Status XdgAutostart::enable() {
  TRY(fs::create_dirs(entry_.parent_path()));
  return fs::write_file_atomic(entry_, entry_text(exe_, args_));
}

Status XdgAutostart::disable() {
  std::error_code ec;
  stdfs::remove(entry_, ec);
  if (ec) return failf("{}: {}", entry_.string(), ec.message());
  return {};
}

}  // namespace vornic_desktop::autostart
