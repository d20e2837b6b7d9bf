// The page's commands over the real registry, against the fake service on loopback: an Api with the
// in-memory keyring, an AppState holding it, and a handle whose sleeper moves a stepping clock instead of
// waiting, so the Telegram poll's 2 s sleeps and 600 s deadline pass at once.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/api.h"
#include "diag/log.h"
#include "main/commands/account_commands.h"
#include "main/commands/meeting_commands.h"
#include "main/commands/registry.h"
#include "reply_collector.h"
#include "support/fake_service.h"
#include "test_support.h"

namespace vornic_desktop::commands::page_test {

using namespace std::chrono_literals;
using fake::Reply;

using testing::Collector;
using testing::NoShell;

// Time that moves only when the sleeper says so; safe to read from command threads.
class SteppingClock : public Clock {
 public:
  SystemTime now() const override { return SystemTime{} + std::chrono::nanoseconds(ns_.load()); }
  MonoTime monotonic() const override { return MonoTime{} + std::chrono::nanoseconds(ns_.load()); }
  void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }

 private:
  std::atomic<int64_t> ns_{std::chrono::nanoseconds(1h).count()};
};

// Each sleep moves the clock by its length and returns; `before_sleep` may hold a call back.
class SteppingSleeper : public Sleeper {
 public:
  explicit SteppingSleeper(SteppingClock& clock) : clock_(clock) {}
  void sleep_for(std::chrono::nanoseconds d) override {
    ++sleeps;
    if (before_sleep) before_sleep();
    clock_.advance(d);
  }
  std::atomic<int> sleeps{0};
  std::function<void()> before_sleep;

 private:
  SteppingClock& clock_;
};

class PageCommandsTest : public ::testing::Test {
 protected:
  PageCommandsTest() {
    http::Options options;
    options.connect_timeout = 1000ms;
    options.request_timeout = 5000ms;
    api::Timeouts timeouts;
    timeouts.sign_in = 5000ms;
    api = std::make_shared<api::Api>(svc.base(), std::move(http::make_client(options).value()), keyring, timeouts);
    state =
        std::make_shared<AppState>(Settings::defaults(), api, nullptr, std::make_shared<testing::FakeTray>(), clock);
    app = AppHandle{state, shell, nullptr, [](int) {}, &sleeper};

    SignInServices services;
    services.computer_name = [this] { return computer_name; };
    services.open_url = [this](std::string_view url) -> Status {
      std::lock_guard lock(m);
      opened.emplace_back(url);
      return {};
    };
    services.send_pending = [this](const AppHandle&) { ++pending_sent; };
    add_account_commands(reg, services);
    add_meeting_commands(reg);

    diag::log::set_hook([this](diag::log::Level level, std::string_view target, std::string_view message) {
      if (target != "vornic_desktop") return;
      std::lock_guard lock(m);
      log.push_back(std::string(diag::log::level_name(level)) + " " + std::string(message));
    });
  }
  ~PageCommandsTest() override { diag::log::set_hook(nullptr); }

  // Starts a call through the registry as the page would; the collector gets its answer.
  std::shared_ptr<Collector> start(const std::string& name, const std::string& args, const AppHandle* handle) {
    auto collector = std::make_shared<Collector>();
    webview::Call c{name, args, "main", std::make_shared<webview::Reply>(collector)};
    EXPECT_TRUE(reg.dispatch(Context{*state, *shell, handle}, std::move(c))) << name;
    return collector;
  }
  std::string call(const std::string& name, const char* args = "{}") { return start(name, args, &app)->wait(); }
  std::string call(const std::string& name, const json::Value& args) {
    return start(name, json::dump(args), &app)->wait();
  }

  void sign_in() { ASSERT_TRUE(api->store(api::Tokens{"acc-1", "ref-1"})); }

  std::vector<std::string> opened_urls() {
    std::lock_guard lock(m);
    return opened;
  }
  std::vector<std::string> log_lines() {
    std::lock_guard lock(m);
    return log;
  }

  testing::TempData tmp;
  fake::FakeService svc;
  std::shared_ptr<secrets::MemoryStore> keyring = std::make_shared<secrets::MemoryStore>();
  std::shared_ptr<api::Api> api;
  SteppingClock clock;
  SteppingSleeper sleeper{clock};
  std::shared_ptr<AppState> state;
  std::shared_ptr<NoShell> shell = std::make_shared<NoShell>();
  AppHandle app;
  Registry reg;

  std::string computer_name = "ноутбук Анны";
  std::atomic<int> pending_sent{0};
  std::mutex m;
  std::vector<std::string> opened;
  std::vector<std::string> log;
};

}  // namespace vornic_desktop::commands::page_test
