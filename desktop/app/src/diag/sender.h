// Reports to the service: the queued warnings and errors every 60 s ("/client/events") and, on the
// user's request, the tail of the log files with a note ("/client/logs").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "diag/reporter.h"
#include "util/error.h"
#include "util/json.h"
#include "util/time.h"

namespace vornic_desktop::diag {

// Where uploads go: one POST of a JSON body to a service path, the reply as JSON (api::Api::post_diag).
class DiagnosticsSink {
 public:
  virtual ~DiagnosticsSink() = default;
  virtual Result<json::Value> post_diag(std::string_view path, const json::Value& body) = 0;
};

struct Identity {
  std::string device_id, os, app_version;
  static Identity current();  // device_id(), os_name(), the version ("0.1.0")
};

inline constexpr size_t kEventsPerUpload = 100;

// One sender cycle (after its sleep): up to 100 of the oldest events go out; on failure they go back to
// the front of the queue.
void send_events_once(DiagnosticsSink& sink, const Identity& id, EventQueue& queue = QUEUE);
// Starts the detached sender thread: sleep 60 s, send, forever. Returns at once.
void run_sender(std::shared_ptr<DiagnosticsSink> sink, Sleeper& sleeper = real_sleeper());

inline constexpr size_t kOldLogTail = 1'000'000;
inline constexpr size_t kLogTail = 2'000'000;

// The log text of an upload: the last 1,000,000 bytes of app.old.log when app.log has at most 999,999
// bytes, then the last 2,000,000 bytes of app.log, decoded lossily. Unreadable files count as empty.
std::string log_tail(const std::filesystem::path& log_dir);
// Uploads the log tail with the note (its first 2,000 characters); the report number, or the error's
// full text. Without a home folder: "нет папки журнала".
Result<int64_t> send_log(DiagnosticsSink& sink, std::string_view note);
Result<int64_t> send_log_from(DiagnosticsSink& sink, std::string_view note, const std::filesystem::path& log_dir,
                              const Identity& id);

}  // namespace vornic_desktop::diag
