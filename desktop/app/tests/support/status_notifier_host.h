// A tray host for tests of whole programs: it owns org.kde.StatusNotifierWatcher on the session bus (its
// own connection and thread), takes the first item that registers, and reads and clicks that item's menu
// over D-Bus (com.canonical.dbusmenu) as a panel would.
//
//   testing_support::StatusNotifierHost host;          // before the program starts
//   ASSERT_TRUE(host.wait_for_item(30s));
//   auto menu = host.menu();                           // {"Ожидание", disabled}, separator, …
//   host.click("Выход");
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornic_desktop::testing_support {

struct TrayMenuEntry {
  int id = 0;
  std::string label;  // empty for a separator
  bool separator = false;
  bool enabled = true;
};

class StatusNotifierHost {
 public:
  StatusNotifierHost();
  ~StatusNotifierHost();
  StatusNotifierHost(const StatusNotifierHost&) = delete;
  StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

  // False when there is no session bus or the watcher name could not be owned.
  bool ok() const;
  // Waits (real time) until an item has registered.
  bool wait_for_item(std::chrono::milliseconds timeout);
  // A text property of the item ("Title", "IconName", …); empty when it cannot be read.
  std::string text_property(const std::string& name);
  // The top level of the item's menu in order; empty when it cannot be read.
  std::vector<TrayMenuEntry> menu();
  // Waits until an entry with the label shows; its id.
  std::optional<int> wait_for_label(const std::string& label, std::chrono::milliseconds timeout);
  // Sends "clicked" to the entry with the label; false when there is none.
  bool click(const std::string& label);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornic_desktop::testing_support
