// Whole-file reads and writes with errors as values.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vornic_desktop::fs {

namespace stdfs = std::filesystem;

// Reads the file whole; the error names the path and the system's reason.
Result<std::string> read_file(const stdfs::path& path);
// Creates or truncates the file and writes the text (a crash mid-write can leave it partial).
Status write_file(const stdfs::path& path, std::string_view text);
// Writes to `<path><tmp_suffix>`, flushes it to disk and renames it over the path, so a reader sees the
// old or the new file whole. A failed write leaves the old file untouched and removes the temporary one.
Status write_file_atomic(const stdfs::path& path, std::string_view text, std::string_view tmp_suffix = ".tmp");
// Creates the folder and its parents with the given mode for the folders it creates.
Status create_dirs(const stdfs::path& path, stdfs::perms mode = stdfs::perms::owner_all);
// The system's text for an errno value.
std::string errno_text(int err);

}  // namespace vornic_desktop::fs
