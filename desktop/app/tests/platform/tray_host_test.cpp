// The tray against a small StatusNotifierWatcher host of our own on the session bus: it registers, shows
// its title, icon and menu over D-Bus, takes text changes from any thread, and its menu items fire.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "main/tray_menu.h"
#include "platform/tray.h"

namespace vornic_desktop {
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

struct Watcher {
  std::mutex m;
  std::string sender, path;
  std::atomic<bool> registered{false};
};

void on_watcher_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* item = nullptr;
    g_variant_get(params, "(&s)", &item);
    std::lock_guard lock(w->m);
    w->sender = sender;
    w->path = item != nullptr && item[0] == '/' ? item : "/StatusNotifierItem";
    w->registered = true;
  }
  g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                              gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// Looks up a menu item's id by its label in a dbusmenu layout (recursively).
int find_item(GVariant* layout, const std::string& label, std::string* found_label = nullptr) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &props, &children);
  int result = -1;
  const char* l = nullptr;
  if (g_variant_lookup(props, "label", "&s", &l) && l != nullptr && label == l) {
    result = id;
    if (found_label) *found_label = l;
  }
  GVariantIter it;
  g_variant_iter_init(&it, children);
  GVariant* child = nullptr;
  while (result < 0 && g_variant_iter_next(&it, "v", &child)) {
    result = find_item(child, label, found_label);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return result;
}

TEST(TrayHostTest, RegistersShowsAndFires) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    GTEST_SKIP() << "no DISPLAY or session bus";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  char tmpl[] = "/tmp/vornic-tray-XXXXXX";
  const std::string icon_dir = ::mkdtemp(tmpl);

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  Watcher watcher;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_watcher_call, on_watcher_property, nullptr, {}};
  const guint reg = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                      &watcher, nullptr, nullptr);
  ASSERT_GT(reg, 0u);
  const guint owner = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                   nullptr, nullptr, nullptr, nullptr);

  std::vector<std::string> clicks;
  std::mutex clicks_m;
  tray::Options o;
  o.id = "main";
  o.tooltip = "Vornic";
  o.icon = tray_picture(TrayIcon::Idle);
  o.menu = tray_menu_entries();
  o.icon_dir = icon_dir;
  o.on_click = [&](const std::string& id) {
    std::lock_guard lock(clicks_m);
    clicks.push_back(id);
  };
  // Give the name a moment to be owned before the indicator looks for a host.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  auto t = tray::Tray::create(o);
  auto view = tray_view(t);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread script([&] {
    auto quit = [&] { g_main_loop_quit(loop); };
    GDBusConnection* client = g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    [&] {
      ASSERT_NE(client, nullptr);
      for (int i = 0; i < 200 && !watcher.registered; ++i) std::this_thread::sleep_for(50ms);
      ASSERT_TRUE(watcher.registered) << "the tray never registered with the host";
      std::string sender, path;
      {
        std::lock_guard lock(watcher.m);
        sender = watcher.sender;
        path = watcher.path;
      }
      auto prop = [&](const char* name) -> GVariant* {
        GVariant* r = g_dbus_connection_call_sync(client, sender.c_str(), path.c_str(), "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r == nullptr) return nullptr;
        GVariant* v = nullptr;
        g_variant_get(r, "(v)", &v);
        g_variant_unref(r);
        return v;
      };
      auto text_prop = [&](const char* name) {
        GVariant* v = prop(name);
        std::string s = v != nullptr && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
        if (v) g_variant_unref(v);
        return s;
      };
      EXPECT_EQ(text_prop("Title"), "Vornic");
      EXPECT_EQ(text_prop("IconName"), "vornic-idle");
      EXPECT_EQ(text_prop("IconThemePath"), icon_dir);
      EXPECT_TRUE(std::filesystem::exists(icon_dir + "/vornic-idle.png"));
      GVariant* menu_path = prop("Menu");
      ASSERT_NE(menu_path, nullptr);
      const std::string menu = g_variant_get_string(menu_path, nullptr);
      g_variant_unref(menu_path);

      auto layout_has = [&](const std::string& label) {
        GVariant* r = g_dbus_connection_call_sync(client, sender.c_str(), menu.c_str(), "com.canonical.dbusmenu",
                                                  "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r == nullptr) return -1;
        guint rev = 0;
        GVariant* layout = nullptr;
        g_variant_get(r, "(u@(ia{sv}av))", &rev, &layout);
        const int id = find_item(layout, label);
        g_variant_unref(layout);
        g_variant_unref(r);
        return id;
      };
      for (const char* label : {"Ожидание", "Записать сейчас", "Не записывать эту встречу", "Открыть Vornic…", "Выход"})
        EXPECT_GE(layout_has(label), 0) << label;

      // Texts change from another thread; the recording picture replaces the idle one.
      view->set_item_text("status", "Обработка…");
      view->set_icon(TrayIcon::Recording, false);
      view->set_tooltip("● Запись 00:00:00");
      int status_id = -1;
      for (int i = 0; i < 100 && status_id < 0; ++i) {
        status_id = layout_has("Обработка…");
        if (status_id < 0) std::this_thread::sleep_for(50ms);
      }
      EXPECT_GE(status_id, 0);
      for (int i = 0; i < 100 && text_prop("IconName") != "vornic-recording"; ++i) std::this_thread::sleep_for(50ms);
      EXPECT_EQ(text_prop("IconName"), "vornic-recording");
      EXPECT_EQ(text_prop("Title"), "● Запись 00:00:00");

      // A click from the host reaches the handler with the item's id.
      for (const char* label : {"Открыть Vornic…", "Выход"}) {
        const int id = layout_has(label);
        GVariant* r = g_dbus_connection_call_sync(
            client, sender.c_str(), menu.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr);
        if (r) g_variant_unref(r);
      }
      for (int i = 0; i < 100; ++i) {
        {
          std::lock_guard lock(clicks_m);
          if (clicks.size() >= 2) break;
        }
        std::this_thread::sleep_for(50ms);
      }
      std::lock_guard lock(clicks_m);
      EXPECT_EQ(clicks, (std::vector<std::string>{"settings", "quit"}));
    }();
    if (client) g_object_unref(client);
    g_idle_add(+[](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
    (void)quit;
  });
  g_main_loop_run(loop);
  script.join();
  view.reset();
  t.reset();
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  g_main_loop_unref(loop);
  g_bus_unown_name(owner);
  g_dbus_connection_unregister_object(bus, reg);
  g_dbus_node_info_unref(info);
  g_object_unref(bus);
  std::filesystem::remove_all(icon_dir);
}

TEST(TrayHostTest, NoHostNeitherCrashesNorHangs) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  char tmpl[] = "/tmp/vornic-tray-XXXXXX";
  const std::string icon_dir = ::mkdtemp(tmpl);
  tray::Options o;
  o.tooltip = "Vornic";
  o.icon = tray_picture(TrayIcon::Idle);
  o.menu = tray_menu_entries();
  o.icon_dir = icon_dir;
  auto t = tray::Tray::create(o);
  t->set_item_text("toggle", "Остановить запись");
  t->set_tooltip("x");
  t->click("status");  // disabled: no handler set, nothing happens
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(t->item_text("toggle"), "Остановить запись");
  EXPECT_EQ(t->tooltip(), "x");
  EXPECT_EQ(t->icon_name(), "vornic-idle");
  t.reset();
  std::filesystem::remove_all(icon_dir);
}

}  // namespace
}  // namespace vornic_desktop
