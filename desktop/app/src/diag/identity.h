// What identifies this installation in every report.
#pragma once

#include <filesystem>
#include <string>

namespace vornic_desktop::diag {

// data_dir()/"device_id": 32 lowercase hex digits, made once and kept. Never fails: when the file is
// unreadable, too short (7 bytes or fewer after trimming) or not writable, a new identifier is returned.
std::string device_id();
std::string device_id_at(const std::filesystem::path& file);

// "{PRETTY_NAME} x86_64", e.g. "Debian GNU/Linux 12 (bookworm) x86_64"; "Linux x86_64" when os-release
// says nothing. Never fails.
std::string os_name();
std::string os_name_from(const std::filesystem::path& os_release);

}  // namespace vornic_desktop::diag
