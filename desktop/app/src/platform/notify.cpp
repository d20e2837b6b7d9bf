#include "platform/notify.h"

#include <libnotify/notify.h>

#include <cstring>
#include <mutex>
#include <string>

#include "util/utf8.h"

namespace vornic_desktop::notify {

namespace {

std::mutex& init_lock() {
  static std::mutex m;
  return m;
}

// notify_init is not thread-safe; a failed one is tried again at the next notification.
bool ensure_init() {
  std::lock_guard lock(init_lock());
  return notify_is_initted() || notify_init("Vornic");
}

bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c != nullptr; c = c->next)
    if (std::strcmp(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

std::string escaped(const std::string& text) {
  gchar* e = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = e;
  g_free(e);
  return out;
}

}  // namespace

Status post(std::string_view title, std::string_view body) {
  if (!ensure_init()) return fail("libnotify не запустился");
  // D-Bus strings must be valid UTF-8; an invalid one would abort inside GLib.
  const std::string summary = utf8::lossy(title);
  std::string text = utf8::lossy(body);
  if (server_reads_markup()) text = escaped(text);
  NotifyNotification* n = notify_notification_new(summary.c_str(), text.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (shown) return {};
  std::string why = error != nullptr ? error->message : "неизвестная ошибка";
  g_clear_error(&error);
  return fail("уведомление не показано: " + why);
}

}  // namespace vornic_desktop::notify
