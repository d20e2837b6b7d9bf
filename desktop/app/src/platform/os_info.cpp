#include "platform/os_info.h"

#include <unistd.h>

#include <chrono>
#include <climits>

#include "platform/process.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop::os_info {

namespace {

constexpr uint64_t kOsReleaseLimit = 64 * 1024;

// os-release values are shell-like: optionally quoted with " or ', with \-escapes inside double quotes.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char q = v.front();
    v = v.substr(1, v.size() - 2);
    if (q == '\'') return std::string(v);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

}  // namespace

std::string pretty_name(const std::filesystem::path& os_release) {
  auto text = fs::read_file(os_release, kOsReleaseLimit);
  if (!text) return {};
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.starts_with("PRETTY_NAME=")) return std::string(utf8::trim(utf8::lossy(unquote(line.substr(12)))));
  }
  return {};
}

std::string computer_name() {
  if (const auto bin = process::find_in_path("hostnamectl"); !bin.empty()) {
    if (auto out = process::run({bin, "--pretty"}, std::chrono::milliseconds(3000))) {
      const std::string name(utf8::trim(utf8::lossy(out->out)));
      if (!name.empty()) return name;
    }
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0) return std::string(utf8::trim(utf8::lossy(host)));
  return {};
}

}  // namespace vornic_desktop::os_info
