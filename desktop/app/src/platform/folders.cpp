#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "util/fs.h"

namespace vornic_desktop::folders {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG variables count only when they hold an absolute path.
stdfs::path xdg(const char* var, const char* fallback_below_home) {
  const stdfs::path v = env(var);
  if (v.is_absolute()) return v;
  const stdfs::path h = home();
  if (h.empty()) return {};
  return h / fallback_below_home;
}

stdfs::path private_temp() { return stdfs::path("/tmp") / ("vornic-" + std::to_string(::getuid())); }

stdfs::path app_folder(const char* var, const char* below_home) {
  const stdfs::path base = xdg(var, below_home);
  if (base.empty()) return private_temp();
  return base / "vornic";
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs: a line like XDG_DOWNLOAD_DIR="$HOME/Downloads".
stdfs::path user_dir(const std::string& key, const char* fallback) {
  const stdfs::path h = home();
  std::ifstream in(config_home() / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) {
      if (h.empty()) break;
      v = h.string() + v.substr(5);
    }
    const stdfs::path p = v;
    std::error_code ec;
    if (p.is_absolute() && p != h && stdfs::is_directory(p, ec)) return p;
    break;
  }
  if (h.empty()) return {};
  std::error_code ec;
  const stdfs::path p = h / fallback;
  return stdfs::is_directory(p, ec) ? p : stdfs::path();
}

}  // namespace

stdfs::path home() {
  const std::string h = env("HOME");
  if (!h.empty()) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

stdfs::path data_dir() { return app_folder("XDG_DATA_HOME", ".local/share"); }
stdfs::path log_dir() { return app_folder("XDG_STATE_HOME", ".local/state"); }

stdfs::path config_home() {
  const stdfs::path v = env("XDG_CONFIG_HOME");
  if (v.is_absolute()) return v;
  const stdfs::path h = home();
  return h.empty() ? stdfs::path() : h / ".config";
}

stdfs::path downloads_dir() { return user_dir("XDG_DOWNLOAD_DIR", "Downloads"); }
stdfs::path desktop_dir() { return user_dir("XDG_DESKTOP_DIR", "Desktop"); }

Status ensure_private_dir(const stdfs::path& dir) {
  if (auto st = fs::create_dirs(dir, stdfs::perms::owner_all); !st) return st;
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return failf("папка {}: {}", dir.string(), fs::errno_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return failf("папка {} принадлежит другому пользователю", dir.string());
  if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return failf("папка {}: {}", dir.string(), fs::errno_text(errno));
  return {};
}

}  // namespace vornic_desktop::folders
