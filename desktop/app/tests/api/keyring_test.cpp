// The refresh token through the desktop's real Secret Service (gnome-keyring in the test desktop).
#include <gtest/gtest.h>

#include <cstdlib>

#include <gio/gio.h>

#include "platform/secrets.h"
#include "util/uuid.h"

namespace vornic_desktop::secrets {
namespace {

// Whether a Secret Service answers (or can be started) on the session bus.
bool secret_service_present() {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool found = false;
  for (const char* method : {"ListNames", "ListActivatableNames"}) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (!reply) continue;
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &names);
    while (g_variant_iter_loop(names, "&s", &name))
      if (g_strcmp0(name, "org.freedesktop.secrets") == 0) found = true;
    g_variant_iter_free(names);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return found;
}

TEST(Keyring, StoresReadsAndDeletesTheRefreshToken) {
  if (!secret_service_present()) GTEST_SKIP() << "no Secret Service on a D-Bus session bus";
  const std::string service = "vornic-test-" + uuid::v4_hex();
  ::setenv("VORNIC_KEYRING", service.c_str(), 1);
  auto store = keyring_store();
  ASSERT_TRUE(store->open());
  ASSERT_TRUE(store->remove());  // deleting a missing item succeeds
  EXPECT_FALSE(store->get());

  auto st = store->set("refresh-1");
  ASSERT_TRUE(st) << st.error().full();
  auto got = store->get();
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, "refresh-1");
  ASSERT_TRUE(store->set("refresh-2 ✓"));  // replaces, does not add a second item
  EXPECT_EQ(store->get().value(), "refresh-2 ✓");

  // Another service name is another item.
  ::setenv("VORNIC_KEYRING", (service + "-other").c_str(), 1);
  EXPECT_FALSE(store->get());
  ::setenv("VORNIC_KEYRING", service.c_str(), 1);

  ASSERT_TRUE(store->remove());
  EXPECT_FALSE(store->get());
  ::unsetenv("VORNIC_KEYRING");
}

TEST(Keyring, AnEmptyServiceNameCannotBeOpened) {
  ::setenv("VORNIC_KEYRING", "", 1);
  auto store = keyring_store();
  EXPECT_FALSE(store->open());
  EXPECT_FALSE(store->set("x"));
  ::unsetenv("VORNIC_KEYRING");
  EXPECT_EQ(keyring_service(), "vornic");
}

}  // namespace
}  // namespace vornic_desktop::secrets
