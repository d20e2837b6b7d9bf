#include "support/status_notifier_host.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vornic_desktop::testing_support {

namespace {

using namespace std::chrono_literals;

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

constexpr int kCallTimeoutMs = 10'000;

}  // namespace

struct StatusNotifierHost::Impl {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;  // the thread finished its set-up
  bool owned = false;  // the watcher name is ours
  std::string sender, path;
  bool registered = false;

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::thread thread;

  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const char* item = nullptr;
      g_variant_get(params, "(&s)", &item);
      std::lock_guard lock(self->m);
      self->sender = sender;
      self->path = item != nullptr && item[0] == '/' ? item : "/StatusNotifierItem";
      self->registered = true;
      self->cv.notify_all();
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                               gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  void run() {
    context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr)
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    guint reg = 0, owner = 0;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    if (bus != nullptr) {
      static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
      reg = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
      owner = g_bus_own_name_on_connection(
          bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
          +[](GDBusConnection*, const char*, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            std::lock_guard lock(self->m);
            self->owned = self->ready = true;
            self->cv.notify_all();
          },
          +[](GDBusConnection*, const char*, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            std::lock_guard lock(self->m);
            self->ready = true;
            self->cv.notify_all();
          },
          this, nullptr);
    } else {
      std::lock_guard lock(m);
      ready = true;
      cv.notify_all();
    }
    g_main_loop_run(loop);
    if (owner != 0) g_bus_unown_name(owner);
    if (reg != 0) g_dbus_connection_unregister_object(bus, reg);
    g_dbus_node_info_unref(info);
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // The registered item's sender and path.
  std::optional<std::pair<std::string, std::string>> item() {
    std::lock_guard lock(m);
    if (!registered) return std::nullopt;
    return std::make_pair(sender, path);
  }

  GVariant* call(const std::string& dest, const std::string& object, const char* iface, const char* method,
                 GVariant* params, const GVariantType* reply_type) {
    return g_dbus_connection_call_sync(bus, dest.c_str(), object.c_str(), iface, method, params, reply_type,
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  }

  GVariant* property(const std::string& name) {
    auto it = item();
    if (!it) return nullptr;
    GVariant* r = call(it->first, it->second, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), G_VARIANT_TYPE("(v)"));
    if (r == nullptr) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }
};

StatusNotifierHost::StatusNotifierHost() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  std::unique_lock lock(impl_->m);
  impl_->cv.wait(lock, [&] { return impl_->ready; });
}

StatusNotifierHost::~StatusNotifierHost() {
  g_main_context_invoke(
      impl_->context,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
}

bool StatusNotifierHost::ok() const {
  std::lock_guard lock(impl_->m);
  return impl_->owned;
}

bool StatusNotifierHost::wait_for_item(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->m);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->registered; });
}

std::string StatusNotifierHost::text_property(const std::string& name) {
  GVariant* v = impl_->property(name);
  if (v == nullptr) return "";
  std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
  g_variant_unref(v);
  return s;
}

std::vector<TrayMenuEntry> StatusNotifierHost::menu() {
  std::vector<TrayMenuEntry> out;
  auto it = impl_->item();
  GVariant* menu_path = impl_->property("Menu");
  if (!it || menu_path == nullptr) return out;
  const std::string menu = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  GVariant* r = impl_->call(it->first, menu, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr);
  if (r == nullptr) return out;
  guint revision = 0;
  GVariant* root = nullptr;
  g_variant_get(r, "(u@(ia{sv}av))", &revision, &root);
  gint32 root_id = 0;
  GVariant* root_props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(root, "(i@a{sv}@av)", &root_id, &root_props, &children);
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&iter, "v", &child)) {
    TrayMenuEntry e;
    GVariant* props = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, &grandchildren);
    const char* s = nullptr;
    if (g_variant_lookup(props, "label", "&s", &s) && s != nullptr) e.label = s;
    if (g_variant_lookup(props, "type", "&s", &s) && s != nullptr) e.separator = g_strcmp0(s, "separator") == 0;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
    gboolean visible = TRUE;
    (void)g_variant_lookup(props, "visible", "b", &visible);
    if (visible) out.push_back(std::move(e));
    g_variant_unref(props);
    g_variant_unref(grandchildren);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(root_props);
  g_variant_unref(root);
  g_variant_unref(r);
  return out;
}

std::optional<int> StatusNotifierHost::wait_for_label(const std::string& label, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    for (const auto& e : menu())
      if (e.label == label) return e.id;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

bool StatusNotifierHost::click(const std::string& label) {
  auto it = impl_->item();
  GVariant* menu_path = impl_->property("Menu");
  if (!it || menu_path == nullptr) return false;
  const std::string menu = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);
  std::optional<int> id;
  for (const auto& e : this->menu())
    if (e.label == label) id = e.id;
  if (!id) return false;
  GVariant* r = impl_->call(it->first, menu, "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (r == nullptr) return false;
  g_variant_unref(r);
  return true;
}

}  // namespace vornic_desktop::testing_support
