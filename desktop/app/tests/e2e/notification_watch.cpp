#include "e2e/notification_watch.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>

namespace vornic_desktop::e2e {

namespace {

// Runs on GDBus's worker thread for every message the monitor receives. Calls and signals are dropped
// here: a monitor must never answer anything (the bus would cut it off), and GDBus would answer a call
// it has no object for.
GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming) return message;
  const GDBusMessageType type = g_dbus_message_get_message_type(message);
  if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL && type != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
  GVariant* body = g_dbus_message_get_body(message);
  if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0 &&
      g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Notifications") == 0 && body != nullptr &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
    const char *app = nullptr, *summary = nullptr, *text = nullptr;
    g_variant_get_child(body, 0, "&s", &app);
    g_variant_get_child(body, 3, "&s", &summary);
    g_variant_get_child(body, 4, "&s", &text);
    auto& seen = **static_cast<std::shared_ptr<NotificationWatch::Seen>*>(data);
    {
      std::lock_guard lock(seen.mutex);
      seen.list.push_back({app, summary, text});
    }
    seen.changed.notify_all();
  }
  g_object_unref(message);
  return nullptr;
}

}  // namespace

NotificationWatch::NotificationWatch() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (c == nullptr) return;
  // GDBus frees the filter's copy only once no call of it is running.
  filter_ = g_dbus_connection_add_filter(
      c, on_message, new std::shared_ptr<Seen>(seen_),
      +[](gpointer data) { delete static_cast<std::shared_ptr<Seen>*>(data); });
  const char* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
      g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
  if (reply == nullptr) {
    g_dbus_connection_remove_filter(c, filter_);
    g_object_unref(c);
    return;
  }
  g_variant_unref(reply);
  connection_ = c;
}

NotificationWatch::~NotificationWatch() {
  if (connection_ == nullptr) return;
  auto* c = static_cast<GDBusConnection*>(connection_);
  g_dbus_connection_remove_filter(c, filter_);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

std::vector<Notification> NotificationWatch::seen() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->list;
}

std::optional<Notification> NotificationWatch::wait_for(const std::string& summary,
                                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(seen_->mutex);
  std::optional<Notification> found;
  seen_->changed.wait_for(lock, timeout, [&] {
    auto it = std::ranges::find_if(seen_->list, [&](const Notification& n) { return n.summary == summary; });
    if (it != seen_->list.end()) found = *it;
    return found.has_value();
  });
  return found;
}

}  // namespace vornic_desktop::e2e
