// The user's settings: one small record kept in memory (AppState) and in settings.json, read once at
// start-up with built-in defaults for a missing or unreadable file.
//
//   Settings s = load_settings();                       // never fails
//   if (auto st = save_settings_file(settings_path(), s); !st) return st.error().message();
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace vornic_desktop {

namespace stdfs = std::filesystem;

// The service's own base address, used when neither the file nor VORNIC_SERVER gives one.
inline constexpr std::string_view kBuiltInServer = "https://api.vornic.example";

// "ru": the interface language when the file names none.
std::string default_lang();

struct Settings {
  std::string server_url;
  std::string user_name;
  std::string model_path;
  bool keep_audio = false;
  std::string ui_lang = default_lang();

  // Keys in any order, unknown keys skipped; every key but "ui_lang" required.
  static Result<Settings> from_json(const json::Node& n);
  // Keys in declared order.
  json::Ordered to_ordered() const;
  // Two-space indented, no newline after the closing brace.
  std::string to_text() const;

  // "https://api.vornic.example" (or $VORNIC_SERVER, even empty), "Я", "", false, "ru".
  static Settings defaults();

  bool operator==(const Settings&) const = default;
};

// data_dir()/settings.json ("vornic/settings.json" when the data folder is unknown).
stdfs::path settings_path();

// The file's settings, or the defaults when it is missing or is not exactly one Settings object.
Settings load_settings(const stdfs::path& path);
Settings load_settings();

// Creates the file's folder ("{} (os error {})" on failure).
Status create_settings_dir(const stdfs::path& path);
// Writes the settings to a temporary file beside it ("<path>.tmp.XXXXXX", private) and renames it over the
// file, so neither a crash nor a concurrent save leaves a torn file.
// Errors read "{} (os error {})" with the system's description and number.
Status write_settings_file(const stdfs::path& path, const Settings& s);

}  // namespace vornic_desktop
