// Sign-in endpoints: e-mail code, login and password, Telegram confirmation, Telegram linking.
#include "api/api.h"

namespace vornic_desktop::api {

namespace {

constexpr const char* kBadCode = "Неверный или просроченный код";
constexpr const char* kTooMany = "Слишком много попыток, попробуйте позже";
constexpr const char* kBadPassword = "Неверный логин или пароль";
constexpr const char* kLoginTaken = "Такой логин уже занят — выберите другой или войдите";
constexpr const char* kBadCredentialsShape = "Логин — от 3 символов (латиница, цифры, . _ - @), пароль — от 6 символов";
constexpr const char* kTelegramDenied = "Вход отклонён в Telegram";
constexpr const char* kTelegramExpired = "Время на подтверждение вышло, попробуйте ещё раз";

std::unexpected<Error> status_failure(const Reply& reply) {
  return std::unexpected(HttpFailure::status_error(reply.status, reply.url).to_error());
}

Result<json::Value> parse_reply(const Reply& reply) {
  auto value = json::parse(reply.body);
  if (!value) return std::unexpected(HttpFailure::decode_error(value.error().full(), reply.url).to_error());
  return value;
}

std::string string_member(const json::Value& v, const char* key) {
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

}  // namespace

Result<Reply> Api::post_once(std::string_view path, const json::Value& body) {
  auto response = attempt(http::Method::Post, path, std::nullopt, json::dump(body), std::nullopt);
  if (!response) return std::unexpected(response.error().to_error());
  return Reply{.status = response->status, .body = std::move(response->body), .url = url(path)};
}

Status Api::store_reply(const Reply& reply) {
  Tokens tokens = TRY(read_tokens(reply.body, reply.url));
  return store(std::move(tokens));
}

Result<std::optional<std::string>> Api::login(std::string_view email) {
  const Reply reply = TRY(post_once("/auth/login", json::Value{{"email", email}}));
  if (failing_status(reply.status)) return status_failure(reply);
  const json::Value value = TRY(parse_reply(reply));
  if (value.is_object()) {
    auto it = value.find("dev_code");
    if (it != value.end() && it->is_string()) return std::optional(it->get<std::string>());
  }
  return std::optional<std::string>();
}

Status Api::verify(std::string_view email, std::string_view code) {
  const Reply reply = TRY(post_once("/auth/verify", json::Value{{"email", email}, {"code", code}}));
  if (reply.status == 401) return fail(kBadCode);
  if (reply.status == 429) return fail(kTooMany);
  if (failing_status(reply.status)) return status_failure(reply);
  return store_reply(reply);
}

Status Api::password_auth(std::string_view login, std::string_view password, bool create) {
  const char* path = create ? "/auth/register" : "/auth/password";
  const Reply reply = TRY(post_retry(path, json::Value{{"login", login}, {"password", password}}, false));
  switch (reply.status) {
    case 401: return fail(kBadPassword);
    case 409: return fail(kLoginTaken);
    case 422: {
      auto value = json::parse(reply.body);
      if (value && value->is_object()) {
        auto it = value->find("detail");
        if (it != value->end() && it->is_string()) return fail(it->get<std::string>());
      }
      return fail(kBadCredentialsShape);
    }
    case 429: return fail(kTooMany);
    default: break;
  }
  if (failing_status(reply.status)) return status_failure(reply);
  return store_reply(reply);
}

Result<std::pair<std::string, std::string>> Api::telegram_login_start(std::string_view device) {
  const Reply reply = TRY(post_retry("/auth/telegram/start", json::Value{{"device", device}}, true));
  if (failing_status(reply.status)) return status_failure(reply);
  const json::Value value = TRY(parse_reply(reply));
  return std::pair(string_member(value, "token"), string_member(value, "url"));
}

Result<bool> Api::telegram_login_poll(std::string_view token) {
  const Reply reply = TRY(post_retry("/auth/telegram/poll", json::Value{{"token", token}}, true));
  if (reply.status == 202) return false;
  if (reply.status == 403) return fail(kTelegramDenied);
  if (reply.status == 404 || reply.status == 410) return fail(kTelegramExpired);
  if (failing_status(reply.status)) return status_failure(reply);
  TRY(store_reply(reply));
  return true;
}

Result<std::string> Api::telegram_link() {
  const json::Value value = TRY(send(http::Method::Post, "/me/telegram-link"));
  return string_member(value, "url");
}

}  // namespace vornic_desktop::api
