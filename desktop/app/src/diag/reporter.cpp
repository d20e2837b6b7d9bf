#include "diag/reporter.h"

#include <cstdlib>

#include "diag/log_file.h"
#include "util/utf8.h"

namespace vornic_desktop::diag {

EventQueue QUEUE;

void EventQueue::push(SystemTime at, log::Level level, std::string_view message) {
  const std::string text = utf8::lossy(message);
  json::Value event = json::Value::object();
  event["at"] = rfc3339::format(at, rfc3339::Offset::PlusZero);
  event["level"] = level == log::Level::Error ? "error" : "warn";
  event["message"] = std::string(utf8::cut(text, kMessageChars));
  std::lock_guard lock(mu_);
  if (events_.size() >= kQueueCapacity) events_.pop_front();
  events_.push_back(std::move(event));
}

std::vector<json::Value> EventQueue::take(size_t n) {
  std::lock_guard lock(mu_);
  std::vector<json::Value> out;
  while (out.size() < n && !events_.empty()) {
    out.push_back(std::move(events_.front()));
    events_.pop_front();
  }
  return out;
}

void EventQueue::put_back(std::vector<json::Value> batch) {
  std::lock_guard lock(mu_);
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
    if (events_.size() >= kQueueCapacity) continue;
    events_.push_front(std::move(*it));
  }
}

size_t EventQueue::size() const {
  std::lock_guard lock(mu_);
  return events_.size();
}

std::vector<json::Value> EventQueue::snapshot() const {
  std::lock_guard lock(mu_);
  return {events_.begin(), events_.end()};
}

void EventQueue::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

bool is_queued(log::Level level, std::string_view target) {
  return (level == log::Level::Error || level == log::Level::Warn) && target.starts_with(::vornic_desktop::kLogTarget);
}

void install_queue_hook(const Clock& clock, EventQueue& queue) {
  log::set_hook([&clock, &queue](log::Level level, std::string_view target, std::string_view message) {
    if (is_queued(level, target)) queue.push(clock.now(), level, message);
  });
}

void install_reporter() {
  const char* env = std::getenv("SPDLOG_LEVEL");
  log::set_filter(env ? env : "info");
  // The logger keeps its file open for the life of the process.
  static std::optional<fs::OwnedFd> file = log_file();
  log::set_output(file ? file->get() : 2);
  install_queue_hook();
}

}  // namespace vornic_desktop::diag
