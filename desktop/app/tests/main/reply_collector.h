// Collects the one answer of a page call: "ok:<json>" or "err:<text>".
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/webview.h"

namespace vornic_desktop::testing {

class Collector : public webview::Responder {
 public:
  void resolve(std::string json) override { put("ok:" + json); }
  void reject(std::string message) override { put("err:" + message); }
  // The answer, or "timeout" when none came within a generous wait.
  std::string wait() {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ > 0; })) return "timeout";
    return answer_;
  }
  int count() {
    std::lock_guard lock(m_);
    return count_;
  }

 private:
  void put(std::string a) {
    std::lock_guard lock(m_);
    ++count_;
    answer_ = std::move(a);
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
  std::string answer_;
};

}  // namespace vornic_desktop::testing
