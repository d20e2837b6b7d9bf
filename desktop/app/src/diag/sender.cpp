#include "diag/sender.h"

#include <limits>
#include <thread>

#include "diag/identity.h"
#include "diag/log.h"
#include "platform/folders.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop::diag {

namespace {

constexpr auto kSenderPeriod = std::chrono::seconds(60);

// The last `n` bytes of the file; empty, of size 0, when it cannot be read.
fs::Tail tail_or_empty(const std::filesystem::path& p, size_t n) {
  auto r = fs::read_tail(p, n);
  return r ? std::move(*r) : fs::Tail{};
}

}  // namespace

// The build's version (VORNIC_VERSION, from the project version in CMake), the same as config::kVersion.
Identity Identity::current() { return {diag::device_id(), diag::os_name(), VORNIC_VERSION}; }

void send_events_once(DiagnosticsSink& sink, const Identity& id, EventQueue& queue) {
  auto batch = queue.take(kEventsPerUpload);
  if (batch.empty()) return;
  json::Value body = json::Value::object();
  body["app_version"] = id.app_version;
  body["device_id"] = id.device_id;
  body["events"] = json::Value(batch);
  body["os"] = id.os;
  auto reply = sink.post_diag("/client/events", body);
  if (reply) return;
  log::debug(kLogTarget, "ошибки не отправлены (повторю): {}", reply.error().full());
  queue.put_back(std::move(batch));
}

void run_sender(std::shared_ptr<DiagnosticsSink> sink, Sleeper& sleeper) {
  std::thread([sink = std::move(sink), &sleeper] {
    try {
      const Identity id = Identity::current();
      for (;;) {
        sleeper.sleep_for(kSenderPeriod);
        try {
          send_events_once(*sink, id);
        } catch (const std::exception& e) {
          log::error(kLogTarget, "отправка ошибок упала: {}", e.what());
        }
      }
    } catch (const std::exception& e) {
      log::error(kLogTarget, "поток отправки ошибок упал: {}", e.what());
    }
  }).detach();
}

std::string log_tail(const std::filesystem::path& log_dir) {
  const fs::Tail current = tail_or_empty(log_dir / "app.log", kLogTail);
  std::string buffer;
  if (current.size < kOldLogTail) buffer = tail_or_empty(log_dir / "app.old.log", kOldLogTail).text;
  buffer += current.text;
  return utf8::lossy(buffer);
}

Result<int64_t> send_log_from(DiagnosticsSink& sink, std::string_view note, const std::filesystem::path& log_dir,
                              const Identity& id) {
  const std::string note_text = utf8::lossy(note);
  json::Value body = json::Value::object();
  body["app_version"] = id.app_version;
  body["device_id"] = id.device_id;
  body["log"] = log_tail(log_dir);
  body["note"] = std::string(utf8::cut(note_text, kMessageChars));
  body["os"] = id.os;
  auto reply = sink.post_diag("/client/logs", body);
  if (!reply) return fail(reply.error().full());
  const auto it = reply->is_object() ? reply->find("id") : reply->end();
  if (it == reply->end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return 0;
  return it->get<int64_t>();
}

Result<int64_t> send_log(DiagnosticsSink& sink, std::string_view note) {
  if (folders::home().empty()) return fail("нет папки журнала");
  return send_log_from(sink, note, folders::log_dir(), Identity::current());
}

}  // namespace vornic_desktop::diag
