// The libcurl client against real loopback servers: requests as sent, failures told apart, TLS, streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/http.h"
#include "support/fake_service.h"

namespace vornic_desktop::http {
namespace {

using namespace std::chrono_literals;
using fake::Reply;

// Limits well above a loopback answer on a loaded machine; scripted slow answers wait longer.
std::unique_ptr<Client> client(std::optional<milliseconds> request = 1000ms, std::optional<std::chrono::seconds> idle = {}) {
  Options o;
  o.connect_timeout = 1000ms;
  o.request_timeout = request;
  o.idle_timeout = idle;
  return std::move(make_client(o).value());
}

TEST(HttpClient, SendsTheRequestAsGivenAndReadsTheReply) {
  fake::FakeService svc;
  Reply reply = Reply::json(201, {{"ok", true}});
  reply.headers = {{"X-Extra", "1"}};
  svc.reply("PATCH", "/me", reply);
  auto c = client();
  auto r = c->send({Method::Patch, svc.base() + "/me?x=1", "tok", R"({"a":1})", std::nullopt});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_EQ(r->content_length, 11u);
  const auto req = svc.requests()[0];
  EXPECT_EQ(req.method, "PATCH");
  EXPECT_EQ(req.query, "x=1");
  EXPECT_EQ(req.body, R"({"a":1})");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), std::nullopt);
  EXPECT_EQ(req.header("Expect"), std::nullopt);

  // A large body goes out at once (no 100-continue pause) and methods without a body send none.
  std::string big = "\"" + std::string(200000, 'x') + "\"";
  svc.reply("POST", "/big", Reply::empty(204));
  ASSERT_EQ(c->send({Method::Post, svc.base() + "/big", std::nullopt, big, std::nullopt}).value().status, 204);
  EXPECT_EQ(svc.requests("POST", "/big")[0].body.size(), big.size());
  svc.reply("DELETE", "/m", Reply::empty(200));
  ASSERT_TRUE(c->send({Method::Delete, svc.base() + "/m", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(svc.requests("DELETE", "/m")[0].header("Content-Type"), std::nullopt);
}

TEST(HttpClient, RefusedIsAConnectionFailureAndASlowAnswerATimeout) {
  auto c = client();
  auto refused = c->send({Method::Get, fake::refused_base() + "/x", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().connect);
  EXPECT_FALSE(refused.error().timeout);
  EXPECT_FALSE(refused.error().message.empty());

  auto unresolved = c->send({Method::Get, "http://nothing.invalid/x", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(unresolved.error().connect);

  fake::FakeService svc;
  svc.reply("GET", "/x", Reply::json(200, {}));  // opens a kept-alive connection first
  svc.reply("GET", "/x", Reply::json(200, {}).after(2000ms));
  ASSERT_TRUE(c->send({Method::Get, svc.base() + "/x", std::nullopt, std::nullopt, std::nullopt}));
  auto slow = c->send({Method::Get, svc.base() + "/x", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().timeout);
  EXPECT_FALSE(slow.error().connect);

  // A request's own limit replaces the client's.
  svc.reply("GET", "/y", Reply::json(200, {}).after(1500ms));
  EXPECT_TRUE(c->send({Method::Get, svc.base() + "/y", std::nullopt, std::nullopt, 3000ms}));
}

TEST(HttpClient, HeaderInjectionThroughTheTokenIsRefused) {
  fake::FakeService svc;
  auto r = client()->send({Method::Get, svc.base() + "/x", "a\r\nX-Evil: 1", std::nullopt, std::nullopt});
  ASSERT_FALSE(r);
  EXPECT_TRUE(svc.requests().empty());
}

TEST(HttpClient, ASelfSignedCertificateFailsVerification) {
  const auto dir = std::filesystem::temp_directory_path() / ("vornic-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto tls = fake::self_signed_certificate(dir.string());
  ASSERT_TRUE(tls);
  {
    fake::FakeService svc(*tls);
    svc.fallback("GET", "/x", Reply::json(200, {}));
    auto r = client()->send({Method::Get, svc.base() + "/x", "tok", std::nullopt, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().connect) << r.error().message;
    EXPECT_FALSE(r.error().timeout);
    EXPECT_NE(r.error().message.find("certificate"), std::string::npos) << r.error().message;
    EXPECT_TRUE(svc.requests().empty());
  }
  std::filesystem::remove_all(dir);
}

TEST(HttpClient, StreamsTheBodyInChunks) {
  fake::FakeService svc;
  Reply slow = Reply::text(200, std::string(6000, 'a'), "application/octet-stream");
  slow.chunk_size = 1000;
  // 2.4 s in all: longer than the idle limit, but never idle that long. The limit is 2 s, not 1: libcurl
  // samples the speed once a second, so a 1 s limit can trip before the first sample counts.
  slow.chunk_delay = 400ms;
  svc.reply("GET", "/model", slow);
  auto c = client(std::nullopt, 2s);
  std::optional<Head> seen;
  size_t received = 0;
  auto head = c->stream({Method::Get, svc.base() + "/model", std::nullopt, std::nullopt, std::nullopt},
                        [&](const Head& h) { seen = h; return true; },
                        [&](std::string_view chunk) { received += chunk.size(); return true; });
  ASSERT_TRUE(head) << head.error().message;
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->status, 200);
  EXPECT_EQ(seen->content_length, 6000u);
  EXPECT_EQ(received, 6000u);

  Reply chunked = Reply::text(200, "abc", "application/octet-stream");
  chunked.chunked = true;
  svc.reply("GET", "/chunked", chunked);
  auto h2 = c->stream({Method::Get, svc.base() + "/chunked", std::nullopt, std::nullopt, std::nullopt}, nullptr,
                      [](std::string_view) { return true; });
  ASSERT_TRUE(h2);
  EXPECT_EQ(h2->content_length, std::nullopt);
}

TEST(HttpClient, StreamFailuresAndStops) {
  fake::FakeService svc;
  Reply stalls = Reply::text(200, std::string(3000, 'a'), "application/octet-stream");
  stalls.chunk_size = 1000;
  stalls.chunk_delay = 2500ms;
  svc.reply("GET", "/stall", stalls);
  auto c = client(std::nullopt, 1s);
  auto idle = c->stream({Method::Get, svc.base() + "/stall", std::nullopt, std::nullopt, std::nullopt}, nullptr,
                        [](std::string_view) { return true; });
  ASSERT_FALSE(idle);
  EXPECT_TRUE(idle.error().timeout);

  svc.reply("GET", "/missing", Reply::text(404, "nope"));
  bool body_seen = false;
  auto head = c->stream({Method::Get, svc.base() + "/missing", std::nullopt, std::nullopt, std::nullopt},
                        [](const Head& h) { return h.status < 400; },
                        [&](std::string_view) { body_seen = true; return true; });
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  EXPECT_FALSE(body_seen);

  svc.reply("GET", "/abort", Reply::text(200, "data"));
  auto aborted = c->stream({Method::Get, svc.base() + "/abort", std::nullopt, std::nullopt, std::nullopt}, nullptr,
                           [](std::string_view) { return false; });
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().aborted);
}

}  // namespace
}  // namespace vornic_desktop::http
