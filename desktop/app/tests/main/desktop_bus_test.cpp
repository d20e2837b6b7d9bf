// Notifications and the file manager over a private D-Bus session bus whose org.freedesktop.Notifications
// and org.freedesktop.FileManager1 are served by this test, so it sees exactly what the desktop would get.
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diag/log.h"
#include "main/os_services.h"
#include "platform/desktop_open.h"
#include "platform/process.h"
#include "test_support.h"

namespace vornic_desktop::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInterfaces = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/>
    </method>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg direction="in" type="as"/><arg direction="in" type="s"/></method>
  </interface>
</node>)";

struct Posted {
  std::string app, summary, body;
};

// The desktop's side: a private dbus-daemon and a thread that answers both services on it.
class Desktop {
 public:
  Desktop() {
    auto daemon = process::spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                                 {process::Stdio::null(), process::Stdio::pipe(), process::Stdio::inherit()});
    if (!daemon) return;
    daemon_ = std::move(*daemon);
    std::string line;
    char c = 0;
    while (::read(daemon_.stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
    if (line.empty()) return;
    address_ = line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(m_);
    cv_.wait_for(lock, 30s, [this] { return ready_; });
  }
  ~Desktop() {
    {
      std::unique_lock lock(m_);
      cv_.wait_for(lock, 30s, [this] { return loop_ != nullptr || !thread_.joinable(); });
    }
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
  }
  bool up() {
    std::lock_guard lock(m_);
    return ready_ && owned_;
  }

  void set_caps(std::vector<std::string> caps) {
    std::lock_guard lock(m_);
    caps_ = std::move(caps);
  }
  std::vector<Posted> posted() {
    std::lock_guard lock(m_);
    return posted_;
  }
  std::vector<std::vector<std::string>> shown() {
    std::lock_guard lock(m_);
    return shown_;
  }

 private:
  void serve() {
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    loop_ = g_main_loop_new(ctx, false);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address_.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    static const GDBusInterfaceVTable vtable = {&Desktop::on_call, nullptr, nullptr, {}};
    bool owned = bus != nullptr && info != nullptr;
    if (owned) {
      owned = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                                this, nullptr, nullptr) > 0 &&
              g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[1], &vtable,
                                                this, nullptr, nullptr) > 0 &&
              request_name(bus, "org.freedesktop.Notifications") && request_name(bus, "org.freedesktop.FileManager1");
    }
    {
      std::lock_guard lock(m_);
      ready_ = true;
      owned_ = owned;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (info) g_dbus_node_info_unref(info);
    if (bus) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  static bool request_name(GDBusConnection* bus, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (r == nullptr) return false;
    guint32 code = 0;
    g_variant_get(r, "(u)", &code);
    g_variant_unref(r);
    return code == 1;  // primary owner
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* call, gpointer self_ptr) {
    auto* self = static_cast<Desktop*>(self_ptr);
    const std::string m = method;
    std::lock_guard lock(self->m_);
    if (m == "GetCapabilities") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      for (const auto& c : self->caps_) g_variant_builder_add(&b, "s", c.c_str());
      g_dbus_method_invocation_return_value(call, g_variant_new("(as)", &b));
    } else if (m == "Notify") {
      const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      guint32 replaces = 0;
      gint32 timeout = 0;
      GVariant *actions = nullptr, *hints = nullptr;
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      self->posted_.push_back({app, summary, body});
      g_variant_unref(actions);
      g_variant_unref(hints);
      g_dbus_method_invocation_return_value(call, g_variant_new("(u)", static_cast<guint32>(self->posted_.size())));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "test", "vornic", "1", "1.2"));
    } else if (m == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(params, "(as&s)", &uris, &startup);
      std::vector<std::string> items;
      const gchar* uri = nullptr;
      while (g_variant_iter_next(uris, "&s", &uri)) items.emplace_back(uri);
      g_variant_iter_free(uris);
      items.emplace_back(std::string("startup:") + startup);
      self->shown_.push_back(std::move(items));
      g_dbus_method_invocation_return_value(call, nullptr);
    } else {
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  process::Child daemon_;
  std::string address_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false, owned_ = false;
  std::vector<std::string> caps_;
  std::vector<Posted> posted_;
  std::vector<std::vector<std::string>> shown_;
};

// One bus for the whole program: GLib keeps its session-bus connection for the process's life.
class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!process::find_in_path("dbus-daemon").empty()) desktop = std::make_unique<Desktop>();
  }
  void TearDown() override {
    // GLib ends a process whose session bus goes away; this one is going anyway, by its own exit.
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(c, false);
      g_object_unref(c);
    }
    desktop.reset();
  }
  static inline std::unique_ptr<Desktop> desktop;
};
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

class DesktopBus : public ::testing::Test {
 protected:
  static Desktop& desktop() { return *BusEnvironment::desktop; }
  void SetUp() override {
    if (!BusEnvironment::desktop) GTEST_SKIP() << "dbus-daemon is missing";
    ASSERT_TRUE(desktop().up());
  }
};

TEST_F(DesktopBus, NotificationsCarryTheNameAndShowMarkupAsText) {
  const struct {
    std::vector<std::string> caps;
    const char* body;
  } cases[] = {
      {{"body", "body-markup"}, "Q&amp;A &lt;b&gt;итоги&lt;/b&gt; · задач: 2. Откройте Vornic — итог там."},
      {{"body"}, "Q&A <b>итоги</b> · задач: 2. Откройте Vornic — итог там."},
  };
  DesktopNotifier notifier;
  for (const auto& c : cases) {
    desktop().set_caps(c.caps);
    const size_t before = desktop().posted().size();
    notifier.notify("Итог готов", "Q&A <b>итоги</b> · задач: 2. Откройте Vornic — итог там.");
    const auto posted = desktop().posted();
    ASSERT_EQ(posted.size(), before + 1);
    EXPECT_EQ(posted.back().app, "Vornic");
    EXPECT_EQ(posted.back().summary, "Итог готов");
    EXPECT_EQ(posted.back().body, c.body);
  }
}

TEST_F(DesktopBus, TheFileManagerShowsTheSavedFile) {
  const auto file = stdfs::temp_directory_path() / "Планёрка (2).md";
  ASSERT_TRUE(desktop_open::reveal(file));
  const auto shown = desktop().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"file://" + stdfs::temp_directory_path().string() +
                                                    "/%D0%9F%D0%BB%D0%B0%D0%BD%D1%91%D1%80%D0%BA%D0%B0%20(2).md",
                                                "startup:"}));
}

}  // namespace
}  // namespace vornic_desktop::testing
