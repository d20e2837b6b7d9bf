#include <future>
#include <thread>

#include "page_commands_fixture.h"

namespace vornic_desktop::commands::page_test {
namespace {

json::Value tokens(const std::string& access, const std::string& refresh) {
  return json::Value{{"access_token", access}, {"refresh_token", refresh}};
}

TEST_F(PageCommandsTest, SignedOutAccountSendsNothing) {
  EXPECT_EQ(call("me"), "ok:null");
  EXPECT_EQ(call("logout"), "ok:null");
  EXPECT_FALSE(reg.is_async("logout"));
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(PageCommandsTest, MeReadsTheAccountInDeclaredOrder) {
  sign_in();
  svc.reply("GET", "/me", Reply::json(200, {{"telegram_linked", true}, {"email", "a@b.c"}, {"plan", "pro"}}));
  EXPECT_EQ(call("me"), R"(ok:{"email":"a@b.c","name":null,"telegram_linked":true,"bot_username":""})");
  EXPECT_EQ(svc.requests("GET", "/me").at(0).header("Authorization"), "Bearer acc-1");

  svc.reply("GET", "/me", Reply::json(200, {{"email", "a@b.c"}}));
  EXPECT_EQ(call("me"), "err:missing field `telegram_linked`");
}

TEST_F(PageCommandsTest, MeAfterRefusedRefreshIsSignedOut) {
  keyring->put("ref-1");  // signed in at an earlier run: no access token in memory yet
  svc.reply("POST", "/auth/refresh", Reply::json(401, {{"detail", "expired"}}));
  EXPECT_EQ(call("me"), "err:Сессия истекла, войдите снова");
  EXPECT_EQ(call("me"), "ok:null");
  EXPECT_EQ(svc.requests().size(), 1u);
  EXPECT_TRUE(svc.requests("GET", "/me").empty());
}

TEST_F(PageCommandsTest, PasswordAuthTrimsTheLoginOnly) {
  svc.fallback("POST", "/auth/password", Reply::json(200, tokens("acc-p", "ref-p")));
  svc.fallback("POST", "/auth/register", Reply::json(200, tokens("acc-r", "ref-r")));
  const std::string password = " p\u00a0w ";
  EXPECT_EQ(call("password_auth", json::Value{{"login", " \tann\u00a0\n"}, {"password", password}, {"create", false}}),
            "ok:null");
  EXPECT_EQ(svc.requests("POST", "/auth/password").at(0).json(),
            (json::Value{{"login", "ann"}, {"password", password}}));
  EXPECT_EQ(keyring->value(), "ref-p");
  EXPECT_EQ(pending_sent, 1);

  EXPECT_EQ(call("password_auth", json::Value{{"login", "bob"}, {"password", "secret1"}, {"create", true}}), "ok:null");
  EXPECT_EQ(svc.requests("POST", "/auth/register").size(), 1u);
  EXPECT_EQ(svc.requests("POST", "/auth/password").size(), 1u);
  EXPECT_EQ(pending_sent, 2);

  svc.reply("POST", "/auth/password", Reply::json(401, {}));
  EXPECT_EQ(call("password_auth", json::Value{{"login", "ann"}, {"password", "x"}, {"create", false}}),
            "err:Неверный логин или пароль");
  EXPECT_EQ(pending_sent, 2);
  EXPECT_TRUE(call("password_auth", R"({"login":"ann","password":"x"})").starts_with("err:invalid args `create`"));
}

TEST_F(PageCommandsTest, VerifySendsPendingOnlyAfterSuccess) {
  svc.reply("POST", "/auth/verify", Reply::json(401, {}));
  EXPECT_EQ(call("verify", R"({"email":"a@b.c","code":"0000"})"), "err:Неверный или просроченный код");
  EXPECT_EQ(pending_sent, 0);
  EXPECT_FALSE(api->logged_in());

  svc.reply("POST", "/auth/verify", Reply::json(200, tokens("acc-v", "ref-v")));
  EXPECT_EQ(call("verify", R"({"email":" a@b.c","code":" 1234 "})"), "ok:null");
  EXPECT_EQ(svc.requests("POST", "/auth/verify").at(1).json(), (json::Value{{"code", " 1234 "}, {"email", " a@b.c"}}));
  EXPECT_EQ(pending_sent, 1);
  EXPECT_EQ(keyring->value(), "ref-v");
}

TEST_F(PageCommandsTest, LoginAnswersTheDevelopmentCode) {
  svc.reply("POST", "/auth/login", Reply::json(200, {{"dev_code", "4321"}}));
  svc.reply("POST", "/auth/login", Reply::json(200, {{"sent", true}}));
  svc.reply("POST", "/auth/login", Reply::json(500, {}));
  EXPECT_EQ(call("login", R"({"email":"a@b.c"})"), R"(ok:"4321")");
  EXPECT_EQ(call("login", R"({"email":"a@b.c"})"), "ok:null");
  EXPECT_EQ(call("login", R"({"email":"a@b.c"})"),
            "err:HTTP status server error (500 Internal Server Error) for url (" + svc.base() + "/auth/login)");
  EXPECT_EQ(pending_sent, 0);
}

TEST_F(PageCommandsTest, ChatsAndTelegramLink) {
  sign_in();
  svc.reply("GET", "/me/chats",
            Reply::json(200, json::Value::array({json::Value{
                                 {"kind", "group"}, {"title", "Команда"}, {"id", -100}, {"auto_keywords", "план"}}})));
  EXPECT_EQ(call("chats"), R"(ok:[{"id":-100,"title":"Команда","kind":"group","auto_keywords":"план"}])");
  svc.reply("GET", "/me/chats", Reply::empty(204));
  const std::string no_list = call("chats");
  EXPECT_TRUE(no_list.starts_with("err:invalid type: null")) << no_list;

  svc.reply("PATCH", "/me/chats/-100", Reply::json(200, {{"ignored", 1}}));
  EXPECT_EQ(call("update_chat", R"({"id":-100,"autoKeywords":"  план, итог "})"), "ok:null");
  EXPECT_EQ(svc.requests("PATCH", "/me/chats/-100").at(0).json(), (json::Value{{"auto_keywords", "  план, итог "}}));
  svc.reply("DELETE", "/me/chats/7", Reply::empty(204));
  EXPECT_EQ(call("remove_chat", R"({"id":7})"), "ok:null");
  EXPECT_TRUE(call("remove_chat", R"({"id":8})").starts_with("err:HTTP status client error (404 Not Found)"));

  svc.reply("POST", "/me/telegram-link", Reply::json(200, {{"url", "https://t.example/link"}}));
  svc.reply("POST", "/me/telegram-link", Reply::json(200, {{"url", 5}}));
  EXPECT_EQ(call("telegram_link"), R"(ok:"https://t.example/link")");
  EXPECT_EQ(call("telegram_link"), R"(ok:"")");
}

// --- Telegram confirmation ---

constexpr const char* kConfirmUrl = "https://t.example/confirm?start=att-secret";

class TelegramLoginTest : public PageCommandsTest {
 protected:
  void script_start() {
    svc.reply("POST", "/auth/telegram/start", Reply::json(200, {{"token", "att-secret"}, {"url", kConfirmUrl}}));
  }
  void script_polls(int status, int n) {
    for (int i = 0; i < n; ++i)
      svc.reply("POST", "/auth/telegram/poll",
                status == 200 ? Reply::json(200, tokens("acc-t", "ref-t")) : Reply::empty(status));
  }
  size_t polls() { return svc.requests("POST", "/auth/telegram/poll").size(); }
};

TEST_F(TelegramLoginTest, ConfirmedAfterPendingPolls) {
  script_start();
  script_polls(202, 2);
  script_polls(200, 1);
  EXPECT_EQ(call("telegram_login"), "ok:null");
  EXPECT_EQ(svc.requests("POST", "/auth/telegram/start").at(0).json(), (json::Value{{"device", "ноутбук Анны"}}));
  for (const auto& poll : svc.requests("POST", "/auth/telegram/poll"))
    EXPECT_EQ(poll.json(), (json::Value{{"token", "att-secret"}}));
  EXPECT_EQ(polls(), 3u);
  EXPECT_EQ(sleeper.sleeps, 3);
  EXPECT_EQ(opened_urls(), std::vector<std::string>{kConfirmUrl});
  EXPECT_EQ(keyring->value(), "ref-t");
  EXPECT_EQ(pending_sent, 1);

  // Whoever reads the log must not be able to complete the sign-in.
  const auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO Вход через Telegram: открываю ссылку подтверждения"),
            lines.end());
  for (const std::string& line : lines) EXPECT_EQ(line.find("att-secret"), std::string::npos) << line;
}

TEST_F(TelegramLoginTest, DeviceNameFallsBackAndStartFailureIsLogged) {
  for (const char* name : {"", " \t\n"}) {
    svc.clear();
    computer_name = name;
    svc.reply("POST", "/auth/telegram/start", Reply::json(500, {}));
    const std::string error =
        "HTTP status server error (500 Internal Server Error) for url (" + svc.base() + "/auth/telegram/start)";
    EXPECT_EQ(call("telegram_login"), "err:" + error);
    EXPECT_EQ(svc.requests("POST", "/auth/telegram/start").at(0).json(), (json::Value{{"device", "компьютер"}}));
    const auto lines = log_lines();
    EXPECT_EQ(lines.back(), "WARN Вход через Telegram: сервер не ответил: " + error);
  }
  EXPECT_EQ(polls(), 0u);
  EXPECT_EQ(sleeper.sleeps, 0);
}

TEST_F(TelegramLoginTest, StartReplyWithoutUrlIsRefusedByTheBrowserOpener) {
  SignInServices real_opener;  // open_url left to the real one, which refuses the empty address
  real_opener.computer_name = [] { return std::string("pc"); };
  real_opener.send_pending = [this](const AppHandle&) { ++pending_sent; };
  add_account_commands(reg, real_opener);
  svc.reply("POST", "/auth/telegram/start", Reply::json(200, {{"token", "att-1"}}));
  EXPECT_EQ(call("telegram_login"), "err:разрешены только http(s)-ссылки");
  EXPECT_EQ(polls(), 0u);
  EXPECT_EQ(sleeper.sleeps, 0);
}

TEST_F(TelegramLoginTest, NewerCallSupersedesTheOlder) {
  svc.fallback("POST", "/auth/telegram/start", Reply::json(200, {{"token", "att-secret"}, {"url", kConfirmUrl}}));
  // The first call is held in its first sleep until the second one has signed in.
  SteppingSleeper held(clock);
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  held.before_sleep = [&] {
    entered.set_value();
    go.wait();
  };
  AppHandle first_app = app;
  first_app.sleeper = &held;
  auto first = start("telegram_login", "{}", &first_app);
  entered.get_future().wait();

  script_polls(202, 1);
  script_polls(200, 1);
  EXPECT_EQ(call("telegram_login"), "ok:null");
  release.set_value();
  EXPECT_EQ(first->wait(), "err:");
  EXPECT_EQ(polls(), 2u);  // the second call's only
  EXPECT_EQ(pending_sent, 1);
}

TEST_F(TelegramLoginTest, OnlySixConsecutiveErrorsEndTheWait) {
  script_start();
  script_polls(500, 5);
  script_polls(202, 1);
  script_polls(500, 5);
  script_polls(200, 1);
  EXPECT_EQ(call("telegram_login"), "ok:null");
  EXPECT_EQ(polls(), 12u);
  EXPECT_EQ(pending_sent, 1);

  svc.clear();
  {
    std::lock_guard lock(m);
    log.clear();
  }
  script_start();
  script_polls(500, 6);
  EXPECT_EQ(call("telegram_login"),
            "err:HTTP status server error (500 Internal Server Error) for url (" + svc.base() + "/auth/telegram/poll)");
  EXPECT_EQ(polls(), 6u);
  EXPECT_EQ(pending_sent, 1);
  EXPECT_EQ(log_lines().back(),
            "WARN Вход через Telegram: проверка не удалась (6): HTTP status server error (500 "
            "Internal Server Error) for url (" +
                svc.base() + "/auth/telegram/poll)");
}

TEST_F(TelegramLoginTest, GivesUpAfterTenMinutes) {
  script_start();
  svc.fallback("POST", "/auth/telegram/poll", Reply::empty(202));
  EXPECT_EQ(call("telegram_login"), "err:Время на подтверждение вышло, попробуйте ещё раз");
  EXPECT_EQ(polls(), 300u);  // one every 2 s
  EXPECT_EQ(pending_sent, 0);
}

}  // namespace
}  // namespace vornic_desktop::commands::page_test
