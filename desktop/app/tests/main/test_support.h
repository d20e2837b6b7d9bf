// Small helpers shared by the main module's tests: a private data folder, a recording fake tray and shells.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/app_state.h"
#include "main/commands/registry.h"
#include "util/json.h"

namespace vornic_desktop::testing {

namespace stdfs = std::filesystem;

// A fresh folder used as $XDG_DATA_HOME for the test's life.
class TempData {
 public:
  TempData() {
    char tmpl[] = "/tmp/vornic-main-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    old_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    had_ = std::getenv("XDG_DATA_HOME") != nullptr;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~TempData() {
    if (had_) ::setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }
  const stdfs::path& root() const { return root_; }
  stdfs::path data() const { return root_ / "vornic"; }

 private:
  stdfs::path root_;
  std::string old_;
  bool had_ = false;
};

class FakeTray : public TrayView {
 public:
  void set_item_text(std::string_view id, std::string_view text) override {
    std::lock_guard lock(m);
    items[std::string(id)] = std::string(text);
  }
  bool has_icon() override { return icon_exists; }
  void set_tooltip(std::string_view text) override {
    std::lock_guard lock(m);
    tooltip = std::string(text);
  }
  void set_icon(TrayIcon i, bool as_template) override {
    std::lock_guard lock(m);
    icon = i;
    is_template = as_template;
  }

  std::mutex m;
  bool icon_exists = true;
  std::map<std::string, std::string> items;
  std::string tooltip = "Vornic";
  TrayIcon icon = TrayIcon::Idle;
  bool is_template = true;
};

// The window's side of the commands: one that drops every event, and one that keeps them.
class NoShell : public commands::Shell {
 public:
  void emit(std::string_view, const json::Value&) override {}
  void open_settings() override {}
};

class FakeShell : public commands::Shell {
 public:
  void emit(std::string_view event, const json::Value& payload) override {
    std::optional<std::string> ready;
    if (state != nullptr) {
      std::lock_guard lock(state->ready_meeting_mutex);
      ready = state->ready_meeting;
    }
    std::lock_guard lock(m);
    events.emplace_back(std::string(event), payload);
    ready_at_emit.push_back(ready);
  }
  void open_settings() override { opened.fetch_add(1); }
  std::vector<std::pair<std::string, json::Value>> events_copy() {
    std::lock_guard lock(m);
    return events;
  }
  std::mutex m;
  std::vector<std::pair<std::string, json::Value>> events;
  // The stored ready meeting at the moment of each event: the page takes it when the event comes.
  std::vector<std::optional<std::string>> ready_at_emit;
  AppState* state = nullptr;
  std::atomic<int> opened{0};
};

class FakeClock : public Clock {
 public:
  SystemTime now() const override { return SystemTime{} + mono.time_since_epoch(); }
  MonoTime monotonic() const override { return mono; }
  MonoTime mono = MonoTime{} + std::chrono::hours(1);
};

}  // namespace vornic_desktop::testing
