// Build-time assembler of the page: desktop/ui/page.html is the skeleton, and each of its lines of the form
//
//   <!-- include: recording/recording.js -->
//
// is replaced by that file's text (the path is relative to page.html's folder). The result is the single
// index.html the program serves, with its style sheet and script inline; the page tests load the same file.
// Each view keeps its markup, style sheet and script in its own folder of desktop/ui (see page.html).
//
//   vornic_assemble_page <page.html> <index.html>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "tool_files.h"

namespace stdfs = std::filesystem;

namespace {

using vornic_tools::read_file;

constexpr std::string_view kOpen = "<!-- include: ";
constexpr std::string_view kClose = " -->";

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The path of an include line, or empty when the line is ordinary text.
std::string include_of(const std::string& line) {
  const std::string t = trim(line);
  if (t.size() <= kOpen.size() + kClose.size() || !t.starts_with(kOpen) || !t.ends_with(kClose)) return "";
  return trim(t.substr(kOpen.size(), t.size() - kOpen.size() - kClose.size()));
}

// Only files of the page folder: a path that climbs out of it is a mistake in page.html.
bool inside(const stdfs::path& rel) {
  if (rel.empty() || rel.is_absolute()) return false;
  return std::none_of(rel.begin(), rel.end(), [](const stdfs::path& part) { return part == ".."; });
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Inline style and script end at the first closing tag, wherever it stands.
bool closes_inline(const stdfs::path& file, const std::string& text) {
  const std::string ext = file.extension().string();
  if (ext != ".js" && ext != ".css") return false;
  const std::string l = lower(text);
  return l.find("</script") != std::string::npos || l.find("</style") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vornic_assemble_page <page.html> <index.html>\n");
    return 2;
  }
  const stdfs::path skeleton = argv[1];
  const stdfs::path out_path = argv[2];
  const stdfs::path root = skeleton.parent_path();
  std::string page;
  if (!read_file(skeleton, page)) {
    std::fprintf(stderr, "vornic_assemble_page: cannot read %s\n", skeleton.c_str());
    return 1;
  }
  std::istringstream lines(page);
  std::string line;
  std::string text;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string rel = include_of(line);
    if (rel.empty()) {
      text += line + "\n";
      continue;
    }
    const stdfs::path file = root / rel;
    std::string part;
    if (!inside(rel) || !read_file(file, part)) {
      std::fprintf(stderr, "%s:%d: cannot include %s\n", skeleton.c_str(), number, rel.c_str());
      return 1;
    }
    if (closes_inline(file, part)) {
      std::fprintf(stderr, "%s: a closing </script> or </style> would end the inline block early\n", file.c_str());
      return 1;
    }
    if (!part.empty() && part.back() != '\n') part += '\n';
    text += part;
  }
  std::error_code ec;
  stdfs::create_directories(out_path.parent_path(), ec);
  return vornic_tools::write_if_changed(out_path, text) ? 0 : 1;
}
