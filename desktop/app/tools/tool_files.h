// File reading and writing shared by the build-time tools, which link nothing of the program.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vornic_tools {

namespace stdfs = std::filesystem;

// The whole file into `out`; false when it cannot be opened or read.
inline bool read_file(const stdfs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes the text unless the file already holds it, so nothing that depends on the file rebuilds for
// nothing; false when the write fails.
inline bool write_if_changed(const stdfs::path& p, const std::string& text) {
  std::string old;
  if (read_file(p, old) && old == text) return true;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace vornic_tools
