// What the operating system says about itself: its name for reports and the computer's name.
#pragma once

#include <filesystem>
#include <string>

namespace vornic_desktop::os_info {

// PRETTY_NAME of os-release ("Debian GNU/Linux 12 (bookworm)"), unquoted; empty when absent.
std::string pretty_name(const std::filesystem::path& os_release = "/etc/os-release");
// The pretty hostname (`hostnamectl --pretty`), else gethostname; empty when neither gives one.
std::string computer_name();

}  // namespace vornic_desktop::os_info
