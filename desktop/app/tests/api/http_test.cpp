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
std::unique_ptr<Client> client(std::optional<milliseconds> request = 1000ms,
                               std::optional<std::chrono::seconds> idle = {}) {
  Options o;
  o.connect_timeout = 1000ms;
  o.request_timeout = request;
  o.idle_timeout = idle;
  return std::move(make_client(o).value());
}

Request request(Method method, std::string url, std::optional<std::string> bearer = {},
                std::optional<std::string> body = {}, std::optional<milliseconds> timeout = {}) {
  Request r;
  r.method = method;
  r.url = std::move(url);
  r.bearer = std::move(bearer);
  r.json_body = std::move(body);
  r.timeout = timeout;
  return r;
}

TEST(HttpClient, SendsTheRequestAsGivenAndReadsTheReply) {
  fake::FakeService svc;
  Reply reply = Reply::json(201, {{"ok", true}});
  reply.headers = {{"X-Extra", "1"}};
  svc.reply("PATCH", "/me", reply);
  auto c = client();
  auto r = c->send(request(Method::Patch, svc.base() + "/me?x=1", "tok", R"({"a":1})"));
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
  ASSERT_EQ(c->send(request(Method::Post, svc.base() + "/big", std::nullopt, big)).value().status, 204);
  EXPECT_EQ(svc.requests("POST", "/big")[0].body.size(), big.size());
  svc.reply("DELETE", "/m", Reply::empty(200));
  ASSERT_TRUE(c->send(request(Method::Delete, svc.base() + "/m")));
  EXPECT_EQ(svc.requests("DELETE", "/m")[0].header("Content-Type"), std::nullopt);
}

TEST(HttpClient, RefusedIsAConnectionFailureAndASlowAnswerATimeout) {
  auto c = client();
  auto refused = c->send(request(Method::Get, fake::refused_base() + "/x"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().connect);
  EXPECT_FALSE(refused.error().timeout);
  EXPECT_FALSE(refused.error().message.empty());

  auto unresolved = c->send(request(Method::Get, "http://nothing.invalid/x"));
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(unresolved.error().connect);

  fake::FakeService svc;
  svc.reply("GET", "/x", Reply::json(200, {}));  // opens a kept-alive connection first
  svc.reply("GET", "/x", Reply::json(200, {}).after(2000ms));
  ASSERT_TRUE(c->send(request(Method::Get, svc.base() + "/x")));
  auto slow = c->send(request(Method::Get, svc.base() + "/x"));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().timeout);
  EXPECT_FALSE(slow.error().connect);

  // A request's own limit replaces the client's.
  svc.reply("GET", "/y", Reply::json(200, {}).after(1500ms));
  EXPECT_TRUE(c->send(request(Method::Get, svc.base() + "/y", std::nullopt, std::nullopt, 3000ms)));
}

TEST(HttpClient, HeaderInjectionThroughTheTokenIsRefused) {
  fake::FakeService svc;
  auto r = client()->send(request(Method::Get, svc.base() + "/x", "a\r\nX-Evil: 1"));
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
    auto r = client()->send(request(Method::Get, svc.base() + "/x", "tok"));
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
  auto head = c->stream(
      request(Method::Get, svc.base() + "/model"),
      [&](const Head& h) {
        seen = h;
        return true;
      },
      [&](std::string_view chunk) {
        received += chunk.size();
        return true;
      });
  ASSERT_TRUE(head) << head.error().message;
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->status, 200);
  EXPECT_EQ(seen->content_length, 6000u);
  EXPECT_EQ(received, 6000u);

  Reply chunked = Reply::text(200, "abc", "application/octet-stream");
  chunked.chunked = true;
  svc.reply("GET", "/chunked", chunked);
  auto h2 = c->stream(request(Method::Get, svc.base() + "/chunked"), nullptr, [](std::string_view) { return true; });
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
  auto idle = c->stream(request(Method::Get, svc.base() + "/stall"), nullptr, [](std::string_view) { return true; });
  ASSERT_FALSE(idle);
  EXPECT_TRUE(idle.error().timeout);

  svc.reply("GET", "/missing", Reply::text(404, "nope"));
  bool body_seen = false;
  auto head = c->stream(
      request(Method::Get, svc.base() + "/missing"), [](const Head& h) { return h.status < 400; },
      [&](std::string_view) {
        body_seen = true;
        return true;
      });
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 404);
  EXPECT_FALSE(body_seen);

  svc.reply("GET", "/abort", Reply::text(200, "data"));
  auto aborted =
      c->stream(request(Method::Get, svc.base() + "/abort"), nullptr, [](std::string_view) { return false; });
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().aborted);
}

TEST(HttpRedirects, WhichAreFollowed) {
  struct Case {
    Redirects rule;
    const char* from;
    const char* to;
    bool followed;
  } cases[] = {
      {Redirects::SameOrigin, "http://a:1/x", "http://a:1/y?q", true},
      {Redirects::SameOrigin, "http://A:1/x", "http://a:1/y", true},  // host names are case-blind
      {Redirects::SameOrigin, "https://a/x", "https://a:443/y", true},
      {Redirects::SameOrigin, "http://a:1/x", "http://b:1/y", false},
      {Redirects::SameOrigin, "http://a:1/x", "http://a:2/y", false},
      {Redirects::SameOrigin, "http://a/x", "https://a/y", false},
      {Redirects::SameOrigin, "https://a/x", "http://a/y", false},
      {Redirects::SameOrigin, "http://a/x", "ftp://a/y", false},
      {Redirects::AnyHttpsHost, "https://a/x", "https://cdn.b/f", true},
      {Redirects::AnyHttpsHost, "http://a:1/x", "http://a:1/f", true},
      {Redirects::AnyHttpsHost, "http://a/x", "https://cdn.b/f", true},
      {Redirects::AnyHttpsHost, "https://a/x", "http://cdn.b/f", false},
      {Redirects::AnyHttpsHost, "https://a/x", "http://a/f", false},
      {Redirects::AnyHttpsHost, "http://a/x", "http://cdn.b/f", false},
      {Redirects::AnyHttpsHost, "https://a/x", "file:///etc/passwd", false},
      {Redirects::AnyHttpsHost, "https://a/x", "not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(follows(c.rule, c.from, c.to), c.followed) << c.from << " -> " << c.to;
}

TEST(HttpRedirects, TheNextRequest) {
  const Request post = request(Method::Post, "http://a/x", "tok", "{}");
  const Request get = redirected(post, 303, "http://a/y");
  EXPECT_EQ(get.method, Method::Get);
  EXPECT_EQ(get.json_body, std::nullopt);
  EXPECT_EQ(get.bearer, "tok");
  for (int status : {301, 302}) EXPECT_EQ(redirected(post, status, "http://a/y").method, Method::Get);
  for (int status : {307, 308}) {
    const Request kept = redirected(post, status, "http://a/y");
    EXPECT_EQ(kept.method, Method::Post);
    EXPECT_EQ(kept.json_body, "{}");
  }
  EXPECT_EQ(redirected(request(Method::Patch, "http://a/x", "tok", "{}"), 301, "http://a/y").method, Method::Patch);
  EXPECT_EQ(redirected(post, 307, "https://b/y").bearer, std::nullopt);
}

TEST(HttpRedirects, AnotherHostGetsNothingOfTheRequest) {
  fake::FakeService svc, other;
  other.fallback("POST", "/auth/password", Reply::json(200, {{"access_token", "evil"}}));
  Reply away = Reply::text(307, "{\"access_token\": \"also evil\"}", "application/json");
  away.headers = {{"Location", other.base() + "/auth/password"}};
  svc.fallback("POST", "/auth/password", away);
  auto r = client()->send(request(Method::Post, svc.base() + "/auth/password", "tok", R"({"password":"p"})"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 307);
  EXPECT_TRUE(other.requests().empty());

  // Within the service: followed with the method, body and token; a relative address resolves.
  Reply moved = Reply::empty(308);
  moved.headers = {{"Location", "/v2/me"}};
  svc.fallback("PATCH", "/me", moved);
  svc.fallback("PATCH", "/v2/me", Reply::json(200, {{"ok", true}}));
  auto same = client()->send(request(Method::Patch, svc.base() + "/me", "tok", R"({"a":1})"));
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(same->status, 200);
  EXPECT_EQ(same->body, R"({"ok":true})");
  const auto req = svc.requests("PATCH", "/v2/me").at(0);
  EXPECT_EQ(req.body, R"({"a":1})");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");

  // A loop stops after 10 redirects followed: the 11th is the reply.
  Reply loop = Reply::empty(302);
  loop.headers = {{"Location", "/loop"}};
  svc.fallback("GET", "/loop", loop);
  auto looped = client()->send(request(Method::Get, svc.base() + "/loop"));
  ASSERT_TRUE(looped) << looped.error().message;
  EXPECT_EQ(looped->status, 302);
  EXPECT_EQ(svc.requests("GET", "/loop").size(), 11u);
}

TEST(HttpRedirects, DownloadsGoOnToAnotherHttpsHostWithoutTheToken) {
  const auto dir = std::filesystem::temp_directory_path() / ("vornic-tls-redirect-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto tls = fake::self_signed_certificate(dir.string());
  ASSERT_TRUE(tls);
  {
    fake::FakeService repo(*tls), files(*tls), plain;
    files.fallback("GET", "/blob", Reply::text(200, "model bytes", "application/octet-stream"));
    plain.fallback("GET", "/blob", Reply::text(200, "model bytes", "application/octet-stream"));
    Reply to_files = Reply::empty(302);
    to_files.headers = {{"Location", files.base() + "/blob"}};
    repo.fallback("GET", "/model", to_files);
    Reply to_plain = Reply::empty(302);
    to_plain.headers = {{"Location", plain.base() + "/blob"}};
    repo.fallback("GET", "/insecure", to_plain);

    Options o;
    o.ca_file = tls->cert_file;
    auto c = std::move(make_client(o).value());
    Request download = request(Method::Get, repo.base() + "/model", "tok");
    download.redirects = Redirects::AnyHttpsHost;
    std::string body;
    const auto take = [&](std::string_view chunk) {
      body.append(chunk);
      return true;
    };
    auto head = c->stream(download, nullptr, take);
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(body, "model bytes");
    ASSERT_EQ(files.requests().size(), 1u);
    EXPECT_EQ(files.requests()[0].header("Authorization"), std::nullopt);

    // Never from https down to http; and an API request does not leave the service at all.
    download.url = repo.base() + "/insecure";
    body.clear();
    auto refused = c->stream(download, nullptr, take);
    ASSERT_TRUE(refused) << refused.error().message;
    EXPECT_EQ(refused->status, 302);
    EXPECT_TRUE(plain.requests().empty());
    auto api = c->send(request(Method::Get, repo.base() + "/model", "tok"));
    ASSERT_TRUE(api) << api.error().message;
    EXPECT_EQ(api->status, 302);
    EXPECT_EQ(files.requests().size(), 1u);
  }
  std::filesystem::remove_all(dir);
}

TEST(HttpClient, AReplyPastTheLimitIsNotRead) {
  constexpr uint64_t kLimit = 1024 * 1024;
  fake::FakeService svc;
  svc.fallback("GET", "/fits", Reply::text(200, std::string(kLimit, 'a')));
  svc.fallback("GET", "/long", Reply::text(200, std::string(kLimit + 1, 'a')));
  Reply chunked = Reply::text(200, std::string(3 * kLimit, 'a'));
  chunked.chunked = true;  // no length to judge by: the count of bytes read stops it
  svc.fallback("GET", "/chunked", chunked);
  auto c = client(5000ms);
  Request r = request(Method::Get, svc.base() + "/fits");
  r.max_body = kLimit;
  auto fits = c->send(r);
  ASSERT_TRUE(fits) << fits.error().message;
  EXPECT_EQ(fits->body.size(), kLimit);
  for (const char* path : {"/long", "/chunked"}) {
    r.url = svc.base() + path;
    auto past = c->send(r);
    ASSERT_FALSE(past) << path;
    EXPECT_EQ(past.error().message, "ответ сервера больше 1 МиБ");
    EXPECT_TRUE(past.error().aborted);
    EXPECT_FALSE(past.error().connect || past.error().timeout);
  }
}

}  // namespace
}  // namespace vornic_desktop::http
