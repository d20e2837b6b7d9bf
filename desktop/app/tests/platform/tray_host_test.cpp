// The tray against the tests' StatusNotifierWatcher host on the session bus: it registers, shows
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
#include "support/status_notifier_host.h"

namespace vornic_desktop {
namespace {

using namespace std::chrono_literals;

TEST(TrayHostTest, RegistersShowsAndFires) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
    GTEST_SKIP() << "no DISPLAY or session bus";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  char tmpl[] = "/tmp/vornic-tray-XXXXXX";
  const std::string icon_dir = ::mkdtemp(tmpl);
  testing_support::StatusNotifierHost host;
  ASSERT_TRUE(host.ok());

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
  auto t = tray::Tray::create(o);
  auto view = tray_view(t);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread script([&] {
    [&] {
      ASSERT_TRUE(host.wait_for_item(10s)) << "the tray never registered with the host";
      EXPECT_EQ(host.text_property("Title"), "Vornic");
      EXPECT_EQ(host.text_property("IconName"), "vornic-idle");
      EXPECT_EQ(host.text_property("IconThemePath"), icon_dir);
      EXPECT_TRUE(std::filesystem::exists(icon_dir + "/vornic-idle.png"));
      for (const char* label : {"Ожидание", "Записать сейчас", "Не записывать эту встречу", "Открыть Vornic…", "Выход"})
        EXPECT_TRUE(host.wait_for_label(label, 5s)) << label;

      // Texts change from another thread; the recording picture replaces the idle one.
      view->set_item_text("status", "Обработка…");
      view->set_icon(TrayIcon::Recording, false);
      view->set_tooltip("● Запись 00:00:00");
      EXPECT_TRUE(host.wait_for_label("Обработка…", 5s));
      for (int i = 0; i < 100 && host.text_property("IconName") != "vornic-recording"; ++i)
        std::this_thread::sleep_for(50ms);
      EXPECT_EQ(host.text_property("IconName"), "vornic-recording");
      EXPECT_EQ(host.text_property("Title"), "● Запись 00:00:00");

      // A click from the host reaches the handler with the item's id.
      EXPECT_TRUE(host.click("Открыть Vornic…"));
      EXPECT_TRUE(host.click("Выход"));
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
    g_idle_add(
        +[](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
  });
  g_main_loop_run(loop);
  script.join();
  view.reset();
  t.reset();
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  g_main_loop_unref(loop);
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
