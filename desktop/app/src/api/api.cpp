#include "api/api.h"

#include <cstdlib>

#include "diag/log.h"

namespace vornic_desktop::api {

namespace log = diag::log;

namespace {

constexpr auto kClientConnectTimeout = std::chrono::seconds(10);
constexpr auto kClientRequestTimeout = std::chrono::seconds(60);
constexpr int kAttempts = 3;

std::string strip_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

bool failing_status(int status) { return status >= 300 && status <= 599; }

namespace {

// Quoted texts in a reader's message become "…": a bad sign-in reply must not carry a token into an
// error text or a log line.
std::string redact_quoted(std::string_view message) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') {
        quoted = false;
        out += "…\"";
      }
      continue;
    }
    out += c;
    if (c == '"') quoted = true;
  }
  if (quoted) out += "…\"";
  return out;
}

}  // namespace

Result<Tokens> read_tokens(std::string_view body, const std::string& url) {
  auto tokens = json::read_text<Tokens>(body);
  if (!tokens) return std::unexpected(HttpFailure::decode_error(redact_quoted(tokens.error().full()), url).to_error());
  return tokens;
}

Result<std::string> path_segment(std::string_view id) {
  if (id.empty()) return fail("пустой id встречи");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : id) {
    // Only unreserved characters stay; "." goes encoded too, so an id can never be a dot segment.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// --- Api ---

std::shared_ptr<Api> Api::create(std::string base) {
  http::Options options;
  options.connect_timeout = kClientConnectTimeout;
  options.request_timeout = kClientRequestTimeout;
  auto client = http::make_client(options);
  if (!client) {
    log::error(kLogTarget, "http client: {}", client.error().full());
    std::abort();
  }
  return std::make_shared<Api>(std::move(base), std::move(*client), secrets::keyring_store());
}

Api::Api(std::string base, std::unique_ptr<http::Client> client, std::shared_ptr<secrets::SecretStore> store,
         Timeouts timeouts)
    : base_(strip_trailing_slashes(std::move(base))),
      client_(std::move(client)),
      secrets_(std::move(store)),
      timeouts_(timeouts) {}

std::string Api::url(std::string_view path) const {
  std::lock_guard lock(base_mutex_);
  return base_ + std::string(path);
}

void Api::set_base(std::string base) {
  std::string stripped = strip_trailing_slashes(std::move(base));
  std::lock_guard lock(base_mutex_);
  base_ = std::move(stripped);
}

std::optional<std::string> Api::current_token() const {
  std::lock_guard lock(token_mutex_);
  return token_;
}

void Api::put_token(std::optional<std::string> token) {
  std::lock_guard lock(token_mutex_);
  token_ = std::move(token);
}

std::expected<http::Response, HttpFailure> Api::attempt(http::Method method, std::string_view path,
                                                        const std::optional<std::string>& token,
                                                        const std::optional<std::string>& body,
                                                        std::optional<http::milliseconds> timeout) {
  http::Request request{.method = method,
                        .url = url(path),
                        .bearer = token,
                        .json_body = body,
                        .timeout = timeout,
                        .redirects = http::Redirects::SameOrigin,
                        .max_body = kMaxReplyBytes};
  auto response = client_->send(request);
  if (!response) return std::unexpected(HttpFailure::send_error(response.error(), request.url));
  return std::move(*response);
}

std::expected<http::Response, HttpFailure> Api::attempts(http::Method method, std::string_view path,
                                                         const std::string& token,
                                                         const std::optional<std::string>& body) {
  for (int n = 1;; ++n) {
    auto response = attempt(method, path, token, body, std::nullopt);
    if (response) return response;
    const HttpFailure& f = response.error();
    if (!(f.connect || f.timeout) || n == kAttempts) return response;
    log::warn(kLogTarget, "{}: нет ответа ({}) — повторяю", path, f.text());
  }
}

Result<json::Value> Api::send(http::Method method, std::string_view path, const std::optional<json::Value>& body) {
  std::optional<std::string> token = current_token();
  bool retried = false;
  const std::optional<std::string> body_text = body ? std::optional(json::dump(*body)) : std::nullopt;
  if (!token) token = TRY(refresh(std::nullopt));
  for (;;) {
    auto response = attempts(method, path, *token, body_text);
    if (!response) return std::unexpected(response.error().to_error());
    const std::string request_url = url(path);
    if (response->status == 401 && !retried) {
      retried = true;
      const std::optional<std::string> stale = token;
      token = TRY(refresh(stale));
      continue;
    }
    if (response->status == 204) return json::Value(nullptr);
    if (failing_status(response->status))
      return std::unexpected(HttpFailure::status_error(response->status, request_url).to_error());
    auto value = json::parse(response->body);
    if (!value) return std::unexpected(HttpFailure::decode_error(value.error().full(), request_url).to_error());
    return std::move(*value);
  }
}

Result<Reply> Api::post_retry(std::string_view path, const json::Value& body, bool retry_timeouts) {
  const std::string body_text = json::dump(body);
  for (int retries = 0;; ++retries) {
    auto response = attempt(http::Method::Post, path, std::nullopt, body_text, timeouts_.sign_in);
    if (response) return Reply{.status = response->status, .body = std::move(response->body), .url = url(path)};
    const HttpFailure& f = response.error();
    if (retries == kAttempts - 1) return std::unexpected(f.to_error());
    if (!f.connect && (!f.timeout || !retry_timeouts)) return std::unexpected(f.to_error());
    log::warn(kLogTarget, "{}: сеть не ответила ({}), повтор {}", path, f.text(), retries + 1);
  }
}

Result<json::Value> Api::post_diag(std::string_view path, const json::Value& body) {
  const std::optional<std::string> token = current_token();
  auto response = attempt(http::Method::Post, path, token, json::dump(body), timeouts_.diag);
  if (!response) return std::unexpected(response.error().to_error());
  const std::string request_url = url(path);
  if (failing_status(response->status))
    return std::unexpected(HttpFailure::status_error(response->status, request_url).to_error());
  auto value = json::parse(response->body);
  if (!value) return std::unexpected(HttpFailure::decode_error(value.error().full(), request_url).to_error());
  return std::move(*value);
}

Result<secrets::SecretStore*> Api::keyring() {
  TRY(secrets_->open());
  return secrets_.get();
}

// Sign-in and sign-out wait for a refresh under way: otherwise a refresh that finishes after them could
// sign a signed-out user back in, or put the previous account's tokens over the new ones.
Status Api::store(Tokens tokens) {
  std::lock_guard lock(refresh_lock_);
  return store_locked(std::move(tokens));
}

Status Api::store_locked(Tokens tokens) {
  secrets::SecretStore* entry = TRY(keyring());
  TRY(entry->set(tokens.refresh_token));
  put_token(std::move(tokens.access_token));
  return {};
}

void Api::logout() {
  std::lock_guard lock(refresh_lock_);
  logout_locked();
}

void Api::logout_locked() {
  put_token(std::nullopt);
  if (auto entry = keyring()) (void)(*entry)->remove();
}

bool Api::logged_in() {
  auto entry = keyring();
  return entry && (*entry)->get().has_value();
}

Result<std::string> Api::refresh(const std::optional<std::string>& stale) {
  std::lock_guard lock(refresh_lock_);
  if (auto current = current_token(); current && (!stale || *current != *stale)) return *current;
  secrets::SecretStore* entry = TRY(keyring());
  auto refresh_token = entry->get();
  if (!refresh_token) return fail("Нужно войти в аккаунт");
  const std::string body = json::dump(json::Value{{"refresh_token", *refresh_token}});

  std::expected<http::Response, HttpFailure> response;
  for (int n = 1;; ++n) {
    response = attempt(http::Method::Post, "/auth/refresh", std::nullopt, body, std::nullopt);
    if (response || !response.error().connect || n == kAttempts) break;
  }
  if (!response) return std::unexpected(response.error().to_error());
  if (response->status == 401) {
    logout_locked();
    return fail("Сессия истекла, войдите снова");
  }
  const std::string request_url = url("/auth/refresh");
  if (failing_status(response->status))
    return std::unexpected(HttpFailure::status_error(response->status, request_url).to_error());
  auto tokens = read_tokens(response->body, request_url);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  std::string access = tokens->access_token;
  TRY(store_locked(std::move(*tokens)));
  return access;
}

}  // namespace vornic_desktop::api
