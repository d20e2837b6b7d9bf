// Sign-in endpoints: request bodies, the status tables and what gets stored.
#include "api_fixture.h"

namespace vornic_desktop::api_test {
namespace {

struct StatusCase {
  Reply reply;
  std::string error;  // exact full text; "" for success; "status N" for a status error with that code
};

void expect_outcome(const Status& st, const StatusCase& c, const std::string& label) {
  if (c.error.empty()) {
    EXPECT_TRUE(st) << label << ": " << st.error().full();
  } else if (c.error.starts_with("status ")) {
    ASSERT_FALSE(st) << label;
    EXPECT_TRUE(has_status(st.error(), std::stoi(c.error.substr(7)))) << label << ": " << st.error().full();
  } else if (c.error == "decode") {
    ASSERT_FALSE(st) << label;
    ASSERT_NE(http_failure(st.error()), nullptr) << label;
    EXPECT_EQ(http_failure(st.error())->kind, HttpFailure::Kind::Decode) << label;
  } else {
    ASSERT_FALSE(st) << label;
    EXPECT_EQ(st.error().full(), c.error) << label;
    EXPECT_EQ(http_failure(st.error()), nullptr) << label;
  }
}

TEST_F(ApiTest, LoginReturnsTheDevCodeOnlyWhenItIsAString) {
  svc.reply("POST", "/auth/login", Reply::json(200, {{"dev_code", "123456"}}));
  svc.reply("POST", "/auth/login", Reply::json(200, {{"dev_code", 123456}}));
  svc.reply("POST", "/auth/login", Reply::json(200, {{"sent", true}}));
  EXPECT_EQ(api->login("a@b.c").value(), "123456");
  EXPECT_EQ(api->login("a@b.c").value(), std::nullopt);
  EXPECT_EQ(api->login("a@b.c").value(), std::nullopt);
  EXPECT_EQ(svc.requests()[0].body, R"({"email":"a@b.c"})");
  EXPECT_EQ(svc.requests()[0].header("Authorization"), std::nullopt);

  svc.reply("POST", "/auth/login", Reply::json(500, {}));
  EXPECT_TRUE(has_status(api->login("x").error(), 500));
  svc.reply("POST", "/auth/login", Reply::text(200, "ok"));
  EXPECT_EQ(http_failure(api->login("x").error())->kind, HttpFailure::Kind::Decode);
  EXPECT_EQ(keyring->value(), std::nullopt);
}

TEST_F(ApiTest, VerifyStatusTable) {
  const std::vector<StatusCase> cases = {
      {Reply::json(401, {}), "Неверный или просроченный код"},
      {Reply::json(429, {}), "Слишком много попыток, попробуйте позже"},
      {Reply::json(500, {{"detail", "x"}}), "status 500"},
      {Reply::json(400, {}), "status 400"},
      {Reply::json(599, tokens_json("a", "r")), "status 599"},  // the last failing status, whatever its body
      {Reply::json(200, {{"access_token", "a"}}), "decode"},
      {Reply::text(200, R"({"access_token":"a","access_token":"b","refresh_token":"r"})"), "decode"},
      {Reply::json(200, tokens_json("acc-v", "ref-v")), ""},
  };
  for (const auto& c : cases) {
    svc.reply("POST", "/auth/verify", c.reply);
    expect_outcome(api->verify("a@b.c", "0042"), c, c.reply.body);
  }
  EXPECT_EQ(svc.requests()[0].body, R"({"code":"0042","email":"a@b.c"})");
  EXPECT_EQ(keyring->value(), "ref-v");
  svc.reply("GET", "/me", Reply::json(200, {}));
  ASSERT_TRUE(api->send(http::Method::Get, "/me"));
  EXPECT_EQ(svc.requests("GET", "/me")[0].header("Authorization"), "Bearer acc-v");
}

TEST_F(ApiTest, PasswordAuthStatusTable) {
  const std::string builtin = "Логин — от 3 символов (латиница, цифры, . _ - @), пароль — от 6 символов";
  const std::vector<StatusCase> cases = {
      {Reply::json(401, {}), "Неверный логин или пароль"},
      {Reply::json(409, {}), "Такой логин уже занят — выберите другой или войдите"},
      {Reply::json(422, {{"detail", "Логин занят ботом"}}), "Логин занят ботом"},
      {Reply::json(422, {{"detail", json::Value::object()}}), builtin},
      {Reply::json(422, {{"detail", json::Value::array({"x"})}}), builtin},
      {Reply::text(422, "<html>"), builtin},
      {Reply::json(429, {}), "Слишком много попыток, попробуйте позже"},
      {Reply::json(503, {}), "status 503"},
      {Reply::json(200, {{"refresh_token", "r"}}), "decode"},
      {Reply::json(200, tokens_json("acc-p", "ref-p")), ""},
  };
  for (const auto& c : cases) {
    svc.reply("POST", "/auth/password", c.reply);
    expect_outcome(api->password_auth("user", " pa\"ss ", false), c, c.reply.body);
  }
  EXPECT_EQ(keyring->value(), "ref-p");
  EXPECT_EQ(svc.requests()[0].body, R"({"login":"user","password":" pa\"ss "})");
  EXPECT_TRUE(svc.requests("POST", "/auth/register").empty());

  // An empty detail is a message too (empty).
  svc.reply("POST", "/auth/register", Reply::json(422, {{"detail", ""}}));
  auto st = api->password_auth("user", "secret-pw", true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().full(), "");
  EXPECT_EQ(svc.requests("POST", "/auth/register").size(), 1u);
  EXPECT_EQ(svc.requests("POST", "/auth/password").size(), cases.size());
}

TEST_F(ApiTest, PasswordAuthTriesOnceOnATimeoutAndThriceWhenRefused) {
  svc.fallback("POST", "/auth/password", Reply::json(200, tokens_json("a", "r")).after(1500ms));
  auto st = api->password_auth("user", "secret-pw", false);
  ASSERT_FALSE(st);
  EXPECT_TRUE(http_failure(st.error())->timeout);
  EXPECT_EQ(svc.requests().size(), 1u);

  auto refused = make_api(fake::refused_base());
  auto r = refused->password_auth("user", "secret-pw", false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(http_failure(r.error())->connect);
  EXPECT_EQ(warnings().size(), 2u);
  for (const auto& w : warnings()) EXPECT_EQ(w.find("secret-pw"), std::string::npos);
  EXPECT_EQ(r.error().full().find("secret-pw"), std::string::npos);
}

TEST_F(ApiTest, TelegramStartTakesStringsOrEmptyTextAndRetriesTimeouts) {
  svc.reply("POST", "/auth/telegram/start", Reply::json(200, {{"token", "t-1"}, {"url", "https://t.me/x"}}));
  svc.reply("POST", "/auth/telegram/start", Reply::json(200, {{"token", 5}}));
  EXPECT_EQ(api->telegram_login_start("Mac").value(), (std::pair<std::string, std::string>("t-1", "https://t.me/x")));
  EXPECT_EQ(api->telegram_login_start("Mac").value(), (std::pair<std::string, std::string>("", "")));
  EXPECT_EQ(svc.requests()[0].body, R"({"device":"Mac"})");

  svc.reply("POST", "/auth/telegram/start", Reply::json(502, {}));
  EXPECT_TRUE(has_status(api->telegram_login_start("Mac").error(), 502));
  svc.reply("POST", "/auth/telegram/start", Reply::text(200, "nope"));
  EXPECT_EQ(http_failure(api->telegram_login_start("Mac").error())->kind, HttpFailure::Kind::Decode);

  svc.clear();
  svc.fallback("POST", "/auth/telegram/start", Reply::json(200, {}).after(1500ms));
  EXPECT_FALSE(api->telegram_login_start("Mac"));
  EXPECT_EQ(svc.requests().size(), 3u);
}

TEST_F(ApiTest, TelegramPollStatusTable) {
  struct Case {
    Reply reply;
    std::string error;
    bool confirmed;
  };
  const std::vector<Case> cases = {
      {Reply::json(202, tokens_json("x", "y")), "", false},
      {Reply::json(403, {}), "Вход отклонён в Telegram", false},
      {Reply::json(404, {}), "Время на подтверждение вышло, попробуйте ещё раз", false},
      {Reply::json(410, {}), "Время на подтверждение вышло, попробуйте ещё раз", false},
      {Reply::json(500, {}), "status 500", false},
      {Reply::json(200, {{"pending", true}}), "decode", false},
      {Reply::json(200, tokens_json("acc-t", "ref-t")), "", true},
  };
  for (const auto& c : cases) {
    svc.reply("POST", "/auth/telegram/poll", c.reply);
    auto r = api->telegram_login_poll("t-1");
    if (r) {
      EXPECT_TRUE(c.error.empty()) << c.reply.body;
      EXPECT_EQ(*r, c.confirmed) << c.reply.body;
    } else {
      expect_outcome(std::unexpected(r.error()), StatusCase{c.reply, c.error}, c.reply.body);
    }
  }
  EXPECT_EQ(svc.requests()[0].body, R"({"token":"t-1"})");
  EXPECT_EQ(keyring->value(), "ref-t");
}

TEST_F(ApiTest, TelegramLinkIsAuthenticated) {
  sign_in();
  svc.reply("POST", "/me/telegram-link", Reply::json(200, {{"url", "https://t.me/bot?start=1"}}));
  svc.reply("POST", "/me/telegram-link", Reply::json(200, {{"url", nullptr}}));
  EXPECT_EQ(api->telegram_link().value(), "https://t.me/bot?start=1");
  EXPECT_EQ(api->telegram_link().value(), "");
  const auto req = svc.requests()[0];
  EXPECT_EQ(req.header("Authorization"), "Bearer acc-1");
  EXPECT_EQ(req.body, "");
  EXPECT_EQ(req.header("Content-Type"), std::nullopt);
}

TEST_F(ApiTest, AKeyringWriteFailureAfterASuccessfulReplyFailsTheSignIn) {
  sign_in("acc-1", "ref-1");
  keyring->set_faults({.set = true});
  svc.reply("POST", "/auth/verify", Reply::json(200, tokens_json("acc-2", "ref-2")));
  auto st = api->verify("a@b.c", "1");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().full(), "keyring write failed (test)");
  EXPECT_EQ(keyring->value(), "ref-1");
  svc.reply("GET", "/me", Reply::json(200, {}));
  ASSERT_TRUE(api->send(http::Method::Get, "/me"));
  EXPECT_EQ(svc.requests("GET", "/me")[0].header("Authorization"), "Bearer acc-1");
}

}  // namespace
}  // namespace vornic_desktop::api_test
