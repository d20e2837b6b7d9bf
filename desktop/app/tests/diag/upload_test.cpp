// The two uploads as they reach a real HTTP server through the real server client.
#include <gtest/gtest.h>

#include "diag/reporter.h"
#include "main/api_sink.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "support/fake_service.h"
#include "util/fs.h"

namespace vornic_desktop::diag {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<api::Api> client_for(const fake::FakeService& svc) {
  http::Options options;
  options.connect_timeout = 2s;
  options.request_timeout = 5s;
  auto http = http::make_client(options);
  EXPECT_TRUE(http);
  return std::make_shared<api::Api>(svc.base(), std::move(*http), std::make_shared<secrets::MemoryStore>());
}

const Identity kId{"0123456789abcdef0123456789abcdef", "Debian GNU/Linux 12 (bookworm) x86_64", "0.1.0"};

TEST(DiagUpload, EventsBodyIsCompactWithSortedKeys) {
  fake::FakeService svc;
  svc.fallback("POST", "/client/events", fake::Reply::json(200, {{"ok", true}}));
  ApiSink sink(client_for(svc));
  EventQueue q;
  q.push(*rfc3339::parse("2025-03-01T09:05:07Z"), log::Level::Error, "сбой");
  send_events_once(sink, kId, q);
  const auto reqs = svc.requests("POST", "/client/events");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(
      reqs[0].body,
      R"({"app_version":"0.1.0","device_id":"0123456789abcdef0123456789abcdef","events":[{"at":"2025-03-01T09:05:07+00:00","level":"error","message":"сбой"}],"os":"Debian GNU/Linux 12 (bookworm) x86_64"})");
  EXPECT_FALSE(reqs[0].header("Authorization")) << "no token held, so no bearer";
  EXPECT_EQ(q.size(), 0u);
}

TEST(DiagUpload, FailedEventsUploadKeepsTheEvents) {
  fake::FakeService svc;
  svc.fallback("POST", "/client/events", fake::Reply::json(500, {{"detail", "down"}}));
  ApiSink sink(client_for(svc));
  EventQueue q;
  q.push(SystemTime{}, log::Level::Warn, "a");
  send_events_once(sink, kId, q);
  EXPECT_EQ(svc.requests("POST", "/client/events").size(), 1u) << "no retry";
  EXPECT_EQ(q.size(), 1u);
}

TEST(DiagUpload, LogUploadReturnsTheReportNumber) {
  fake::FakeService svc;
  svc.reply("POST", "/client/logs", fake::Reply::json(200, {{"id", 17}, {"extra", "x"}}));
  svc.reply("POST", "/client/logs", fake::Reply::json(503, {{"detail", "busy"}}));
  ApiSink sink(client_for(svc));
  const auto dir = std::filesystem::temp_directory_path() / ("vornic_upload_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  (void)fs::write_file(dir / "app.log", "[2025-03-01T09:05:07Z INFO  vornic_desktop] hi\n");

  auto id = send_log_from(sink, "заметка", dir, kId);
  ASSERT_TRUE(id) << id.error().full();
  EXPECT_EQ(*id, 17);
  const auto body = svc.requests("POST", "/client/logs")[0].json();
  EXPECT_EQ(body["log"], "[2025-03-01T09:05:07Z INFO  vornic_desktop] hi\n");
  EXPECT_EQ(body["note"], "заметка");

  auto failed = send_log_from(sink, "", dir, kId);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("503"), std::string::npos) << failed.error().message();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vornic_desktop::diag
