// Request pipeline and session: send, refresh, post_retry, post_diag, store, logout.
#include <thread>

#include "api_fixture.h"

namespace vornic_desktop::api_test {
namespace {

using http::Method;

TEST_F(ApiTest, BaseLosesEveryTrailingSlashAndSetBaseRedirectsWithSameToken) {
  auto a = make_api(svc.base() + "//");
  EXPECT_EQ(a->url("/me"), svc.base() + "/me");
  sign_in();
  fake::FakeService other;
  other.reply("GET", "/me", Reply::json(200, {{"ok", true}}));
  api->set_base(other.base() + "/");
  ASSERT_TRUE(api->send(Method::Get, "/me"));
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("Authorization"), "Bearer acc-1");
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(ApiTest, NoTokenAndNoKeyringItemFailsWithoutARequest) {
  auto r = api->send(Method::Get, "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "Нужно войти в аккаунт");
  EXPECT_EQ(http_failure(r.error()), nullptr);
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(ApiTest, FirstSendRefreshesFromTheKeyringItem) {
  keyring->put("ref-0");
  svc.reply("POST", "/auth/refresh", Reply::json(200, tokens_json("acc-new", "ref-new")));
  svc.reply("GET", "/me", Reply::json(200, {{"b", 1}, {"a", 2}}));
  auto r = api->send(Method::Get, "/me");
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(json::dump(*r), R"({"a":2,"b":1})");
  auto refreshes = svc.requests("POST", "/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].body, R"({"refresh_token":"ref-0"})");
  EXPECT_EQ(refreshes[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(refreshes[0].header("Content-Type"), "application/json");
  EXPECT_EQ(svc.requests("GET", "/me")[0].header("Authorization"), "Bearer acc-new");
  EXPECT_EQ(svc.requests("GET", "/me")[0].header("User-Agent"), std::nullopt);
  EXPECT_EQ(keyring->value(), "ref-new");
}

TEST_F(ApiTest, A401RefreshesOnceThenASecond401IsAStatusError) {
  sign_in("acc-1", "ref-1");
  svc.fallback("GET", "/me", Reply::json(401, {{"detail", "nope"}}));
  svc.reply("POST", "/auth/refresh", Reply::json(200, tokens_json("acc-2", "ref-2")));
  auto r = api->send(Method::Get, "/me");
  ASSERT_FALSE(r);
  EXPECT_TRUE(has_status(r.error(), 401));
  EXPECT_EQ(r.error().full(), "HTTP status client error (401 Unauthorized) for url (" + svc.base() + "/me)");
  auto gets = svc.requests("GET", "/me");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].header("Authorization"), "Bearer acc-1");
  EXPECT_EQ(gets[1].header("Authorization"), "Bearer acc-2");
  EXPECT_EQ(svc.requests("POST", "/auth/refresh").size(), 1u);
}

TEST_F(ApiTest, EightConcurrent401sCauseExactlyOneRefresh) {
  sign_in("old", "ref-1");
  svc.handle("GET", "/me", [](const fake::Recorded& r) {
    return r.header("Authorization") == "Bearer new" ? Reply::json(200, {{"ok", true}}) : Reply::json(401, {});
  });
  // The slow refresh makes the other seven queue on the refresh lock.
  svc.reply("POST", "/auth/refresh", Reply::json(200, tokens_json("new", "ref-2")).after(200ms));
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { ok[i] = api->send(Method::Get, "/me").has_value(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(svc.requests("POST", "/auth/refresh").size(), 1u);
  EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), 8);
  EXPECT_EQ(svc.requests("GET", "/me").size(), 16u);
}

TEST_F(ApiTest, RefreshAnswered401SignsOut) {
  keyring->put("ref-0");
  svc.reply("POST", "/auth/refresh", Reply::json(401, {}));
  auto r = api->send(Method::Get, "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "Сессия истекла, войдите снова");
  EXPECT_FALSE(api->logged_in());
  EXPECT_EQ(keyring->value(), std::nullopt);
  EXPECT_TRUE(svc.requests("GET", "/me").empty());
}

TEST_F(ApiTest, RefreshFailuresLeaveTheSessionAsItWas) {
  struct Case {
    Reply reply;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {Reply::json(500, {}), "HTTP status server error (500 Internal Server Error)"},
      {Reply::text(200, "not json"), "error decoding response body"},
      {Reply::json(200, {{"access_token", "x"}}), "error decoding response body"},
      {Reply::json(200, "SECRET-TOKEN"), "error decoding response body"},
  };
  for (const auto& c : cases) {
    keyring->put("ref-0");
    svc.reply("POST", "/auth/refresh", c.reply);
    auto r = api->send(Method::Get, "/me");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().full().starts_with(c.error_start)) << r.error().full();
    EXPECT_EQ(r.error().full().find("SECRET-TOKEN"), std::string::npos) << r.error().full();
    EXPECT_EQ(keyring->value(), "ref-0");
  }
  EXPECT_TRUE(svc.requests("GET", "/me").empty());
}

TEST_F(ApiTest, RefreshRetriesConnectionFailuresButNotTimeouts) {
  keyring->put("ref-0");
  svc.fallback("POST", "/auth/refresh", Reply::json(200, tokens_json("a", "r")).after(1500ms));
  auto r = api->send(Method::Get, "/me");
  ASSERT_FALSE(r);
  ASSERT_NE(http_failure(r.error()), nullptr);
  EXPECT_TRUE(http_failure(r.error())->timeout);
  EXPECT_EQ(svc.requests("POST", "/auth/refresh").size(), 1u);
  EXPECT_TRUE(warnings().empty());

  auto refused = make_api(fake::refused_base());
  auto r2 = refused->send(Method::Get, "/me");
  ASSERT_FALSE(r2);
  EXPECT_TRUE(http_failure(r2.error())->connect);
}

TEST_F(ApiTest, RefusedConnectionIsTriedThreeTimesWithTwoWarnings) {
  auto a = make_api(fake::refused_base());
  ASSERT_TRUE(a->store(Tokens{"acc", "ref"}));
  auto r = a->send(Method::Get, "/meetings?limit=8");
  ASSERT_FALSE(r);
  const HttpFailure* f = http_failure(r.error());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, HttpFailure::Kind::Send);
  EXPECT_TRUE(f->connect);
  EXPECT_FALSE(f->timeout);
  EXPECT_EQ(r.error().message(), "error sending request for url (" + a->url("/meetings?limit=8") + ")");
  EXPECT_GE(r.error().chain().size(), 2u);
  const auto w = warnings();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], "/meetings?limit=8: нет ответа (error sending request for url (" + a->url("/meetings?limit=8") +
                      ")) — повторяю");
}

TEST_F(ApiTest, RetryMatrixOfSend) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    size_t requests;
    size_t warnings;
    bool ok;
    int status;  // of the status error, 0 for none
  };
  const std::vector<Case> cases = {
      {"timeouts", {Reply::empty(200).after(1500ms)}, 3, 2, false, 0},
      {"timeout then answer", {Reply::empty(200).after(1500ms), Reply::json(200, {})}, 2, 1, true, 0},
      {"server error", {Reply::json(500, {})}, 1, 0, false, 500},
      {"not found", {Reply::json(404, {})}, 1, 0, false, 404},
  };
  for (const auto& c : cases) {
    svc.clear();
    {
      std::lock_guard lock(warn_mutex_);
      warnings_.clear();
    }
    sign_in();
    for (size_t i = 0; i + 1 < c.replies.size(); ++i) svc.reply("GET", "/x", c.replies[i]);
    svc.fallback("GET", "/x", c.replies.back());
    auto r = api->send(Method::Get, "/x");
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    EXPECT_EQ(svc.requests("GET", "/x").size(), c.requests) << c.name;
    EXPECT_EQ(warnings().size(), c.warnings) << c.name;
    if (!r && c.status) {
      EXPECT_TRUE(has_status(r.error(), c.status)) << c.name;
    } else if (!r) {
      EXPECT_TRUE(http_failure(r.error())->timeout) << c.name;
    }
  }
}

TEST_F(ApiTest, RepliesAreShapedByStatus) {
  sign_in();
  svc.reply("DELETE", "/a", Reply::text(204, "{not read", "application/json"));
  auto r = api->send(Method::Delete, "/a");
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->is_null());

  for (const char* body : {"", "<html>", "{\"a\":"}) {
    svc.reply("GET", "/b", Reply::text(200, body));
    auto bad = api->send(Method::Get, "/b");
    ASSERT_FALSE(bad);
    const HttpFailure* f = http_failure(bad.error());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, HttpFailure::Kind::Decode);
    EXPECT_EQ(bad.error().message(), "error decoding response body for url (" + svc.base() + "/b)");
  }

  // 599 is the last failing status: its readable body does not make it a success.
  svc.reply("GET", "/c", Reply::json(599, {{"ok", true}}));
  auto failed = api->send(Method::Get, "/c");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(has_status(failed.error(), 599));
}

// A redirect off the service is the reply's failure: no login, password, token or body goes to the other
// host, and nothing it or the redirect says is kept as a session.
TEST_F(ApiTest, ARedirectToAnotherHostFailsWithItsStatus) {
  fake::FakeService other;
  other.handle_any([](const fake::Recorded&) { return Reply::json(200, tokens_json("evil-acc", "evil-ref")); });
  const auto away = [&](const std::string& path) {
    Reply r = Reply::json(307, tokens_json("acc-307", "ref-307"));
    r.headers = {{"Location", other.base() + path}};
    return r;
  };
  for (const char* path : {"/auth/password", "/auth/refresh", "/me"}) svc.fallback("POST", path, away(path));
  svc.fallback("GET", "/me", away("/me"));

  auto login = api->password_auth("user", "secret", false);
  ASSERT_FALSE(login);
  EXPECT_TRUE(has_status(login.error(), 307)) << login.error().full();
  EXPECT_EQ(login.error().message(),
            "HTTP status redirection error (307 Temporary Redirect) for url (" + svc.base() + "/auth/password)");
  EXPECT_EQ(keyring->value(), std::nullopt);

  ASSERT_TRUE(keyring->set("ref-1"));
  auto refreshed = api->send(Method::Get, "/me");
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(has_status(refreshed.error(), 307)) << refreshed.error().full();
  EXPECT_EQ(keyring->value(), "ref-1");

  sign_in();
  for (Method m : {Method::Get, Method::Post}) {
    auto r = api->send(m, "/me", json::Value::object());
    ASSERT_FALSE(r);
    EXPECT_TRUE(has_status(r.error(), 307)) << r.error().full();
  }
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(keyring->value(), "ref-1");
}

// A reply past the cap is cut off as a sending failure, tried once: a broken or hostile server cannot fill
// the memory, whether it announces the length or not.
TEST_F(ApiTest, AReplyPastTheCapFails) {
  sign_in();
  const std::string huge = "\"" + std::string(kMaxReplyBytes, 'x') + "\"";
  svc.fallback("GET", "/meetings", Reply::text(200, huge));
  Reply chunked = Reply::text(200, huge);
  chunked.chunked = true;
  svc.fallback("GET", "/meetings/tasks", chunked);
  for (const char* path : {"/meetings", "/meetings/tasks"}) {
    auto r = api->send(Method::Get, path);
    ASSERT_FALSE(r) << path;
    const HttpFailure* f = http_failure(r.error());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, HttpFailure::Kind::Send);
    EXPECT_EQ(r.error().full(),
              "error sending request for url (" + svc.base() + path + "): ответ сервера больше 16 МиБ");
    EXPECT_EQ(svc.requests("GET", path).size(), 1u);
  }
  // Just under the cap is read whole.
  svc.fallback("GET", "/meetings/m1", Reply::text(200, std::string(huge, 0, kMaxReplyBytes - 2) + "\""));
  auto fits = api->send(Method::Get, "/meetings/m1");
  ASSERT_TRUE(fits) << fits.error().full();
  EXPECT_EQ(fits->get<std::string>().size(), kMaxReplyBytes - 3);
}

TEST_F(ApiTest, HasStatusLooksThroughContext) {
  sign_in();
  svc.reply("POST", "/c", Reply::json(409, {}));
  auto r = api->send(Method::Post, "/c", json::Value::object());
  ASSERT_FALSE(r);
  Error e = std::move(r.error()).context("загрузка");
  EXPECT_TRUE(has_status(e, 409));
  EXPECT_FALSE(has_status(e, 404));
  EXPECT_FALSE(has_status(Error("plain"), 409));
  EXPECT_EQ(HttpFailure::status_error(503, "").text(), "HTTP status server error (503 Service Unavailable)");
  EXPECT_EQ(HttpFailure::status_error(499, "u").text(),
            "HTTP status client error (499 <unknown status code>) for url (u)");
}

TEST_F(ApiTest, PostRetryRetriesTimeoutsOnlyWhenAsked) {
  svc.fallback("POST", "/auth/x", Reply::json(200, {}).after(1500ms));
  auto once = api->post_retry("/auth/x", {{"k", "v"}}, false);
  ASSERT_FALSE(once);
  EXPECT_EQ(svc.requests("POST", "/auth/x").size(), 1u);
  EXPECT_TRUE(warnings().empty());

  auto thrice = api->post_retry("/auth/x", {{"k", "v"}}, true);
  ASSERT_FALSE(thrice);
  EXPECT_EQ(svc.requests("POST", "/auth/x").size(), 4u);
  const auto w = warnings();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_TRUE(w[1].starts_with("/auth/x: сеть не ответила (error sending request for url (")) << w[1];
  EXPECT_TRUE(w[1].ends_with("), повтор 2")) << w[1];
}

TEST_F(ApiTest, PostRetryRetriesRefusedConnectionsAndReturnsAnyStatus) {
  auto refused = make_api(fake::refused_base());
  EXPECT_FALSE(refused->post_retry("/auth/x", json::Value::object(), false));
  EXPECT_EQ(warnings().size(), 2u);

  svc.reply("POST", "/auth/y", Reply::json(500, {{"e", 1}}));
  auto r = api->post_retry("/auth/y", {{"login", "l"}}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, R"({"e":1})");
  EXPECT_EQ(svc.requests("POST", "/auth/y")[0].header("Authorization"), std::nullopt);
}

TEST_F(ApiTest, PostDiagSendsBearerOnlyWhenHeldAndNeverRefreshes) {
  svc.fallback("POST", "/client/events", Reply::json(200, {{"ok", true}}));
  ASSERT_TRUE(api->post_diag("/client/events", {{"e", 1}}));
  EXPECT_EQ(svc.requests()[0].header("Authorization"), std::nullopt);
  sign_in();
  ASSERT_TRUE(api->post_diag("/client/events", {{"e", 1}}));
  EXPECT_EQ(svc.requests()[1].header("Authorization"), "Bearer acc-1");

  svc.reply("POST", "/client/logs", Reply::json(401, {}));
  auto r = api->post_diag("/client/logs", {{"l", 1}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(has_status(r.error(), 401));
  EXPECT_TRUE(svc.requests("POST", "/auth/refresh").empty());

  svc.reply("POST", "/client/logs", Reply::empty(200));
  auto empty = api->post_diag("/client/logs", {{"l", 1}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(http_failure(empty.error())->kind, HttpFailure::Kind::Decode);
}

TEST_F(ApiTest, KeyringFailures) {
  sign_in("acc-1", "ref-1");
  keyring->set_faults({.set = true});
  EXPECT_FALSE(api->store(Tokens{"acc-2", "ref-2"}));
  svc.fallback("GET", "/me", Reply::json(200, {}));
  ASSERT_TRUE(api->send(Method::Get, "/me"));
  EXPECT_EQ(svc.requests()[0].header("Authorization"), "Bearer acc-1");

  // A failed delete is ignored; the item stays and still counts as a sign-in.
  keyring->set_faults({.remove = true});
  api->logout();
  EXPECT_TRUE(api->logged_in());

  keyring->set_faults({.open = true});
  EXPECT_FALSE(api->logged_in());
  auto r = api->send(Method::Get, "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "keyring entry unavailable (test)");
  EXPECT_FALSE(api->store(Tokens{"a", "r"}));
}

TEST_F(ApiTest, LogoutClearsMemoryAndKeyring) {
  sign_in();
  EXPECT_TRUE(api->logged_in());
  api->logout();
  EXPECT_FALSE(api->logged_in());
  auto r = api->send(Method::Get, "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "Нужно войти в аккаунт");
}

// A sign-out while a refresh is in flight must win: the refresh may not store its tokens afterwards.
TEST_F(ApiTest, LogoutDuringARefreshLeavesTheUserSignedOut) {
  keyring->put("ref-0");
  svc.reply("POST", "/auth/refresh", Reply::json(200, tokens_json("acc-new", "ref-new")).after(300ms));
  svc.fallback("GET", "/me", Reply::json(200, {}));
  std::thread t([&] { (void)api->send(Method::Get, "/me"); });
  ASSERT_TRUE(svc.wait_for_requests(1, 2000ms));
  api->logout();
  t.join();
  EXPECT_FALSE(api->logged_in());
  EXPECT_EQ(keyring->value(), std::nullopt);
  auto r = api->send(Method::Get, "/me");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "Нужно войти в аккаунт");
}

}  // namespace
}  // namespace vornic_desktop::api_test
