// An Api against the fake service on loopback, with the in-memory keyring and captured warnings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/api.h"
#include "diag/log.h"
#include "support/fake_service.h"

namespace vornic_desktop::api_test {

using namespace std::chrono_literals;
using namespace api;
using fake::Reply;

inline json::Value tokens_json(const std::string& access, const std::string& refresh) {
  return json::Value{{"access_token", access}, {"refresh_token", refresh}};
}

class ApiTest : public ::testing::Test {
 protected:
  fake::FakeService svc;
  std::shared_ptr<secrets::MemoryStore> keyring = std::make_shared<secrets::MemoryStore>();
  std::shared_ptr<Api> api;

  void SetUp() override {
    diag::log::set_hook([this](diag::log::Level level, std::string_view target, std::string_view message) {
      if (level != diag::log::Level::Warn || target != "vornic_desktop::api") return;
      std::lock_guard lock(warn_mutex_);
      warnings_.emplace_back(message);
    });
    api = make_api(svc.base());
  }
  void TearDown() override { diag::log::set_hook(nullptr); }

  // Short limits so time-out cases take a second each, yet long enough that a loopback answer on a loaded
  // CI machine (parallel tests, sanitizers) never runs out; scripted slow answers wait 1.5 s or more.
  std::shared_ptr<Api> make_api(const std::string& base, http::milliseconds request_timeout = 1000ms) {
    http::Options options;
    options.connect_timeout = 1000ms;
    options.request_timeout = request_timeout;
    Timeouts timeouts;
    timeouts.sign_in = 1000ms;
    timeouts.diag = 1000ms;
    return std::make_shared<Api>(base, std::move(http::make_client(options).value()), keyring, timeouts);
  }

  // Signed in with a token in memory and the refresh token in the keyring.
  void sign_in(const std::string& access = "acc-1", const std::string& refresh = "ref-1") {
    ASSERT_TRUE(api->store(Tokens{access, refresh}));
  }

  std::vector<std::string> warnings() {
    std::lock_guard lock(warn_mutex_);
    return warnings_;
  }

  std::mutex warn_mutex_;
  std::vector<std::string> warnings_;
};

}  // namespace vornic_desktop::api_test
