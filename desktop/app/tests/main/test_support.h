// Small helpers shared by the main module's tests: a private data folder and a recording fake tray.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "main/app_state.h"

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

class FakeClock : public Clock {
 public:
  SystemTime now() const override { return SystemTime{} + mono.time_since_epoch(); }
  MonoTime monotonic() const override { return mono; }
  MonoTime mono = MonoTime{} + std::chrono::hours(1);
};

}  // namespace vornic_desktop::testing
