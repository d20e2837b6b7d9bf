// Launch at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/vornic-desktop.desktop, whose
// Exec line starts this executable with "--autostart". The entry counts as on when it holds exactly the
// Exec line this program would write, so an entry left by a build in another place is written anew.
//
//   autostart::XdgAutostart login(autostart::entry_path(), TRY(autostart::current_exe()), {"--autostart"});
//   if (auto on = login.is_enabled(); !on || !*on) (void)login.enable();
//   autostart::exec_value("/opt/my apps/vornic-desktop", {"--autostart"})
//       -> "\"/opt/my apps/vornic-desktop\" --autostart"
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace vornic_desktop::autostart {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kEntryName = "vornic-desktop.desktop";

// The launch-at-login facility the start-up uses.
class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Whether launch at login is on; an unreadable entry is an error.
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  // Removing a missing entry succeeds.
  virtual Status disable() = 0;
};

// folders::config_home()/autostart/vornic-desktop.desktop.
stdfs::path entry_path();
// This program's absolute path (/proc/self/exe).
Result<stdfs::path> current_exe();

// One Exec argument quoted as the desktop-entry rules require: as it is when it holds no reserved
// character, else in double quotes with `"`, `` ` ``, `$` and `\` escaped; "%" is always doubled.
std::string quote_arg(std::string_view arg);
// The Exec key's value as it stands in the file (string escapes applied on top of the quoting).
std::string exec_value(const stdfs::path& exe, const std::vector<std::string>& args);
// The whole entry file.
std::string entry_text(const stdfs::path& exe, const std::vector<std::string>& args);

class XdgAutostart final : public LaunchAtLogin {
 public:
  XdgAutostart(stdfs::path entry, stdfs::path exe, std::vector<std::string> args);
  Result<bool> is_enabled() override;
  // Creates the folder and writes the entry atomically.
  Status enable() override;
  Status disable() override;

 private:
  stdfs::path entry_;
  stdfs::path exe_;
  std::vector<std::string> args_;
};

}  // namespace vornic_desktop::autostart
