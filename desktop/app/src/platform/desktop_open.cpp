#include "platform/desktop_open.h"

#include <gio/gio.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace vornic_desktop::desktop_open {

namespace {

// A file manager that is slow to start gets this long before the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;

Status show_items(const std::filesystem::path& file) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string why = error->message;
    g_clear_error(&error);
    return fail(why);
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_free(uri);
    std::string why = error->message;
    g_clear_error(&error);
    return fail(why);
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  g_free(uri);
  g_object_unref(bus);
  if (reply == nullptr) {
    std::string why = error->message;
    g_clear_error(&error);
    return fail(why);
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace

Status open(std::string_view target) {
  process::SpawnOptions options;
  options.in = process::Stdio::null();
  options.out = process::Stdio::null();
  auto child = process::spawn({"xdg-open", std::string(target)}, options);
  if (!child) return fail(std::move(child.error()));
  auto reaped = std::make_shared<process::Child>(std::move(*child));
  try {
    std::thread([reaped] { (void)reaped->wait(); }).detach();
  } catch (...) {
    (void)reaped->wait();  // no thread to spare: wait here rather than leave a zombie or kill it
  }
  return {};
}

Status reveal(const std::filesystem::path& file) {
  if (show_items(file)) return {};
  return open(file.parent_path().string());
}

}  // namespace vornic_desktop::desktop_open
