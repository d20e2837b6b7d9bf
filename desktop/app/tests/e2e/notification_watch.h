// Notifications as they cross the session bus: a monitor connection of its own (BecomeMonitor) sees every
// org.freedesktop.Notifications.Notify call, whichever server shows it, without taking the server's name.
//
//   e2e::NotificationWatch watch;                    // before the program posts anything
//   auto n = watch.wait_for("Итог готов", 60s);      // n->body, n->app_name
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vornic_desktop::e2e {

struct Notification {
  std::string app_name;
  std::string summary;
  std::string body;
};

class NotificationWatch {
 public:
  NotificationWatch();
  ~NotificationWatch();
  NotificationWatch(const NotificationWatch&) = delete;
  NotificationWatch& operator=(const NotificationWatch&) = delete;

  // False without a session bus, or when the bus refused the monitor.
  bool ok() const { return connection_ != nullptr; }
  std::vector<Notification> seen() const;
  // The first notification with this summary, waiting (real time) for it.
  std::optional<Notification> wait_for(const std::string& summary, std::chrono::milliseconds timeout) const;

  // What the bus's worker thread fills; shared with the filter, which may outlive the watch by a moment.
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Notification> list;
  };

 private:
  void* connection_ = nullptr;  // GDBusConnection
  unsigned filter_ = 0;
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

}  // namespace vornic_desktop::e2e
