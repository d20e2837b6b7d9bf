// The application log file: $XDG_STATE_HOME/vornic/app.log, moved aside to app.old.log when it has
// grown past 20,000,000 bytes at the moment it is opened (by the logger, and at each capture-program start).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/fs.h"

namespace vornic_desktop::diag {

namespace stdfs = std::filesystem;

inline constexpr std::uintmax_t kRotateAbove = 20'000'000;

stdfs::path log_path(const stdfs::path& dir);      // dir/"app.log"
stdfs::path old_log_path(const stdfs::path& dir);  // dir/"app.old.log"

// Creates the folder, rotates an oversized app.log and opens it for appending (close-on-exec);
// none when the folder or the file cannot be made.
std::optional<fs::OwnedFd> open_log_file(const stdfs::path& dir);
// The same in folders::log_dir().
std::optional<fs::OwnedFd> log_file();

}  // namespace vornic_desktop::diag
