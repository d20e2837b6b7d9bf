#include "diag/identity.h"

#include "platform/folders.h"
#include "platform/os_info.h"
#include "util/fs.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace vornic_desktop::diag {

namespace {
constexpr uint64_t kDeviceIdFileLimit = 4096;
}  // namespace

std::string device_id_at(const std::filesystem::path& file) {
  // A file that is not UTF-8 text counts as unreadable.
  if (auto text = fs::read_file(file, kDeviceIdFileLimit); text && utf8::valid(*text)) {
    const std::string_view id = utf8::trim(*text);
    if (id.size() > 7) return std::string(id);
  }
  std::string id = uuid::v4_hex();
  (void)folders::ensure_private_dir(file.parent_path());
  (void)fs::write_file_atomic(file, id);
  return id;
}

std::string device_id() { return device_id_at(folders::data_dir() / "device_id"); }

std::string os_name_from(const std::filesystem::path& os_release) {
  const std::string name = os_info::pretty_name(os_release);
  return (name.empty() ? std::string("Linux") : name) + " x86_64";
}

std::string os_name() { return os_name_from("/etc/os-release"); }

}  // namespace vornic_desktop::diag
