#include "main/commands/account_commands.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "api/api.h"
#include "diag/log.h"
#include "main/os_services.h"
#include "main/recording.h"
#include "platform/os_info.h"
#include "util/utf8.h"

namespace vornic_desktop::commands {

namespace telegram_login {
std::atomic<uint64_t> GEN{0};
}

namespace {

using namespace std::chrono_literals;

constexpr auto kPollEvery = 2s;
constexpr auto kConfirmWithin = 600s;
constexpr int kMaxPollErrors = 6;
constexpr const char* kDefaultDevice = "компьютер";
constexpr const char* kExpired = "Время на подтверждение вышло, попробуйте ещё раз";

SignInServices with_real_services(SignInServices s) {
  if (!s.computer_name) s.computer_name = os_info::computer_name;
  if (!s.open_url) s.open_url = vornic_desktop::open_url;
  if (!s.send_pending) s.send_pending = vornic_desktop::send_pending;
  return s;
}

// The program always sets the handle; a context without one (tests of other commands) skips the hand-over.
Answer signed_in(Context& c, const SignInServices& services) {
  if (c.app != nullptr) services.send_pending(*c.app);
  return null();
}

Sleeper& sleeper_of(const Context& c) { return c.app != nullptr ? *c.app->sleeper : real_sleeper(); }

std::string device_name(const SignInServices& services) {
  const std::string name(utf8::trim(services.computer_name()));
  return name.empty() ? kDefaultDevice : name;
}

Answer me(Context& c) {
  api::Api& api = *c.state.api;
  if (!api.logged_in()) return null();
  auto reply = api.send(http::Method::Get, "/me");
  if (!reply) return reject(reply.error());
  auto account = json::read_value<api::Me>(*reply);
  if (!account) return reject(account.error());
  return account->to_ordered();
}

Answer chats(Context& c) {
  auto list = c.state.api->chats();
  if (!list) return reject(list.error());
  json::Ordered out = json::Ordered::array();
  for (const api::Chat& chat : *list) out.push_back(chat.to_ordered());
  return out;
}

// The confirmation link carries the attempt: whoever has it can complete this sign-in, so it is never
// logged; the log says only that the browser is being opened.
Answer run_telegram_login(Context& c, const SignInServices& services) {
  const uint64_t gen = telegram_login::GEN.fetch_add(1) + 1;
  api::Api& api = *c.state.api;
  diag::log::info(kLogTarget, "Вход через Telegram: запрашиваю ссылку");
  auto started = api.telegram_login_start(device_name(services));
  if (!started) {
    diag::log::warn(kLogTarget, "Вход через Telegram: сервер не ответил: {}", started.error().full());
    return reject(started.error());
  }
  const auto& [token, url] = *started;
  diag::log::info(kLogTarget, "Вход через Telegram: открываю ссылку подтверждения");
  if (auto opened = services.open_url(url); !opened) return reject(opened.error());

  const Clock& clock = c.state.clock;
  Sleeper& sleeper = sleeper_of(c);
  const MonoTime deadline = clock.monotonic() + kConfirmWithin;
  int errors = 0;
  for (;;) {
    if (clock.monotonic() >= deadline) return reject(kExpired);
    sleeper.sleep_for(kPollEvery);
    if (telegram_login::GEN.load() != gen) return reject("");
    auto confirmed = api.telegram_login_poll(token);
    if (confirmed && *confirmed) return signed_in(c, services);
    if (confirmed) {
      errors = 0;
      continue;
    }
    ++errors;
    diag::log::warn(kLogTarget, "Вход через Telegram: проверка не удалась ({}): {}", errors, confirmed.error().full());
    if (errors >= kMaxPollErrors) return reject(confirmed.error());
  }
}

}  // namespace

void add_account_commands(Registry& reg, SignInServices given) {
  auto services = std::make_shared<const SignInServices>(with_real_services(std::move(given)));

  reg.add_async("login", {"email"}, [](Context& c, std::string email) -> Answer {
    auto code = c.state.api->login(email);
    if (!code) return reject(code.error());
    return *code ? json::Ordered(**code) : json::Ordered(nullptr);
  });
  reg.add_async("verify", {"email", "code"}, [services](Context& c, std::string email, std::string code) -> Answer {
    if (auto st = c.state.api->verify(email, code); !st) return reject(st.error());
    return signed_in(c, *services);
  });
  reg.add_async("password_auth", {"login", "password", "create"},
                [services](Context& c, std::string login, std::string password, bool create) -> Answer {
                  // The login loses the spaces a paste brings along; the password is taken exactly as typed.
                  if (auto st = c.state.api->password_auth(utf8::trim(login), password, create); !st)
                    return reject(st.error());
                  return signed_in(c, *services);
                });
  reg.add_async("telegram_login", {}, [services](Context& c) -> Answer { return run_telegram_login(c, *services); });
  reg.add_async("telegram_link", {}, [](Context& c) -> Answer {
    auto url = c.state.api->telegram_link();
    if (!url) return reject(url.error());
    return json::Ordered(*url);
  });
  reg.add_async("me", {}, [](Context& c) -> Answer { return me(c); });
  reg.add_sync("logout", {}, [](Context& c) -> Answer {
    c.state.api->logout();
    return null();
  });
  reg.add_async("chats", {}, [](Context& c) -> Answer { return chats(c); });
  reg.add_async("update_chat", {"id", "autoKeywords"}, [](Context& c, int64_t id, std::string keywords) -> Answer {
    if (auto st = c.state.api->update_chat(id, keywords); !st) return reject(st.error());
    return null();
  });
  reg.add_async("remove_chat", {"id"}, [](Context& c, int64_t id) -> Answer {
    if (auto st = c.state.api->remove_chat(id); !st) return reject(st.error());
    return null();
  });
}

}  // namespace vornic_desktop::commands
