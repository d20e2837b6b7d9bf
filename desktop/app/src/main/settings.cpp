#include "main/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop {

namespace {

constexpr uint64_t kSettingsFileLimit = 1024 * 1024;

std::unexpected<Error> os_error(int err) { return failf("{} (os error {})", std::strerror(err), err); }

// settings.json's keys, once, in the order the file is written.
constexpr auto settings_fields = [](auto& s, auto& f) {
  f.required("server_url", s.server_url)
      .required("user_name", s.user_name)
      .required("model_path", s.model_path)
      .required("keep_audio", s.keep_audio)
      .defaulted("ui_lang", s.ui_lang);
};

std::string default_server() {
  const char* env = std::getenv("VORNIC_SERVER");
  if (env != nullptr && utf8::valid(env)) return env;
  return std::string(kBuiltInServer);
}

}  // namespace

std::string default_lang() { return "ru"; }

Result<Settings> Settings::from_json(const json::Node& n) {
  return json::read_record<Settings>("Settings", n, settings_fields);
}

json::Ordered Settings::to_ordered() const { return json::write_record<json::Ordered>(*this, settings_fields); }

std::string Settings::to_text() const { return json::dump(to_ordered(), 2); }

Settings Settings::defaults() { return Settings{default_server(), "Я", "", false, default_lang()}; }

stdfs::path settings_path() {
  const stdfs::path dir = folders::data_dir();
  if (dir.empty()) return stdfs::path("vornic") / "settings.json";
  return dir / "settings.json";
}

Settings load_settings(const stdfs::path& path) {
  auto text = fs::read_file(path, kSettingsFileLimit);
  if (!text) return Settings::defaults();
  // read_text parses one whole document, so trailing text other than white space fails it.
  auto s = json::read_text<Settings>(*text);
  if (!s) return Settings::defaults();
  return std::move(*s);
}

Settings load_settings() { return load_settings(settings_path()); }

Status create_settings_dir(const stdfs::path& path) {
  const stdfs::path dir = path.parent_path();
  if (dir.empty()) return {};
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return failf("{} (os error {})", std::strerror(ec.value()), ec.value());
  // The data folder also holds recordings and transcripts: readable by this user alone.
  (void)folders::ensure_private_dir(dir);
  return {};
}

Status write_settings_file(const stdfs::path& path, const Settings& s) {
  // The page shows the system's own words for a failed save.
  if (auto st = fs::write_file_atomic(path, s.to_text()); !st) {
    const auto* os = st.error().cause_as<fs::OsError>();
    return os_error(os != nullptr ? os->code : EIO);
  }
  return {};
}

}  // namespace vornic_desktop
