#include "diag/log.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "util/fs.h"

namespace vornic_desktop::diag::log {

namespace {

struct Directive {
  std::string target;  // empty: the default level
  Level level;
};

struct Filter {
  Level fallback = Level::Info;
  std::vector<Directive> directives;  // with a target

  Level level_for(std::string_view target) const {
    Level best = fallback;
    size_t best_len = 0;
    bool matched = false;
    for (const auto& d : directives) {
      if (!target.starts_with(d.target)) continue;
      if (!matched || d.target.size() > best_len) best = d.level, best_len = d.target.size(), matched = true;
    }
    return best;
  }
  Level max_level() const {
    Level m = fallback;
    for (const auto& d : directives) m = std::max(m, d.level);
    return m;
  }
};

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<Level> parse_level(std::string_view s) {
  std::string lower;
  for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "off") return Level::Off;
  if (lower == "error" || lower == "err" || lower == "critical") return Level::Error;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

// Unknown levels are skipped, as a filter typo should not silence the application.
Filter parse_filter(std::string_view filter_text) {
  Filter f;
  while (!filter_text.empty()) {
    const size_t comma = filter_text.find(',');
    std::string_view item = trim_ascii(filter_text.substr(0, comma));
    filter_text = comma == std::string_view::npos ? std::string_view{} : filter_text.substr(comma + 1);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto l = parse_level(item)) f.fallback = *l;
      continue;
    }
    const auto target = trim_ascii(item.substr(0, eq));
    const auto level = parse_level(trim_ascii(item.substr(eq + 1)));
    if (!level) continue;
    if (target.empty()) f.fallback = *level;
    else f.directives.push_back({std::string(target), *level});
  }
  return f;
}

struct State {
  std::mutex mu;
  std::shared_ptr<const Filter> filter;
  int fd = 2;
  std::shared_ptr<const Hook> hook;
  const Clock* clock = nullptr;
};

std::atomic<int> g_fd{2};

State& state() {
  static State s;
  return s;
}

std::shared_ptr<const Filter> current_filter() {
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (!s.filter) {
    const char* env = std::getenv("SPDLOG_LEVEL");
    s.filter = std::make_shared<const Filter>(parse_filter(env ? env : "info"));
  }
  return s.filter;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "OFF";
}

bool enabled(Level level, std::string_view target) {
  if (level == Level::Off) return false;
  return static_cast<int>(level) <= static_cast<int>(current_filter()->level_for(target));
}

bool off() { return current_filter()->max_level() == Level::Off; }

std::string format_line(SystemTime t, Level level, std::string_view target, std::string_view message) {
  std::string line = "[" + rfc3339::format_seconds(t);
  line += fmt::format(" {:<5}", level_name(level));
  if (!target.empty()) {
    line += ' ';
    line += target;
  }
  line += "] ";
  for (char c : message) {
    line += c;
    if (c == '\n') line += "    ";
  }
  line += '\n';
  return line;
}

void record(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  auto& s = state();
  int fd;
  std::shared_ptr<const Hook> hook;
  SystemTime now;
  {
    std::lock_guard lock(s.mu);
    fd = s.fd;
    hook = s.hook;
    now = s.clock ? s.clock->now() : system_clock().now();
  }
  // One write per record, so lines of concurrent writers (and of the capture program sharing the file by
  // append) never interleave inside a line; a failed write loses the line and nothing else.
  (void)fs::write_all(fd, format_line(now, level, target, message), "");
  if (hook && *hook) (*hook)(level, target, message);
}

void set_filter(std::string_view filter_text) {
  auto f = std::make_shared<const Filter>(parse_filter(filter_text.empty() ? "info" : filter_text));
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.filter = std::move(f);
}

void set_output(int fd) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.fd = fd;
  g_fd.store(fd);
}

int output_fd() { return g_fd.load(); }

void set_hook(Hook hook) {
  auto h = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.hook = std::move(h);
}

void set_clock(const Clock* clock) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.clock = clock;
}

}  // namespace vornic_desktop::diag::log
