// The sign-in, account and chat commands: login, verify, password_auth, telegram_login, telegram_link, me,
// logout, chats, update_chat and remove_chat. Each successful sign-in hands the pending recordings to
// processing (send_pending).
//
//   commands::add_account_commands(reg);                        // the program: real browser, host name
//   commands::add_account_commands(reg, {.open_url = fake});    // tests: no browser is started
//
// telegram_login asks the service for a confirmation link, opens it in the browser and polls every 2 s
// (the handle's sleeper) for up to 600 s (the state's clock). A newer call supersedes an older one, which
// then answers "" so the page shows nothing for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "main/commands/registry.h"
#include "util/error.h"

namespace vornic_desktop::commands {

namespace telegram_login {
// Raised by each telegram_login call as its first step; a call whose generation is no longer the latest
// stops polling.
extern std::atomic<uint64_t> GEN;
}  // namespace telegram_login

// What the sign-in commands reach outside the server client; an empty one stands for the real one.
struct SignInServices {
  // The name the service shows for a Telegram sign-in; "" when unknown ("компьютер" is used then).
  std::function<std::string()> computer_name;
  // Opens the confirmation link in the user's browser.
  std::function<Status(std::string_view url)> open_url;
  // Runs after every successful sign-in.
  std::function<void(const AppHandle&)> send_pending;
};

void add_account_commands(Registry& reg, SignInServices services = {});

}  // namespace vornic_desktop::commands
