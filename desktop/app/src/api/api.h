// The server client: the application's one road to the service's HTTPS JSON API. One instance per process,
// shared by reference counting; every operation blocks and may be called from any thread.
//
//   auto api = api::Api::create("https://api.vornic.example");
//   auto me = api->send(http::Method::Get, "/me");            // bearer token, retries, one refresh on 401
//   if (!me && api::has_status(me.error(), 404)) ...         // callers only ask for the status code
//   auto id = TRY(api->create_meeting(client_id, title, started_at, 61));
//
// Ids from the page or the service go into paths through `path_segment`, never raw.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http_failure.h"
#include "api/records.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "util/error.h"
#include "util/json.h"

namespace vornic_desktop::api {

inline constexpr std::string_view kLogTarget = "vornic_desktop::api";

// A reply body past this is not read (the exchange fails as a sending error): the largest meeting record,
// list or transcript page is well under it, and a hostile or broken server cannot fill the memory.
inline constexpr uint64_t kMaxReplyBytes = 16 * 1024 * 1024;

// Whether a reply with this status fails the exchange: 4xx, 5xx, and a redirect that was not followed (to
// another host, say), so that no reply but the service's own is ever read as an answer.
bool failing_status(int status);
// An id as one percent-encoded path segment ("a/b" -> "a%2Fb"); an empty id fails.
Result<std::string> path_segment(std::string_view id);
// "/meetings/<id><rest>" with the id as one encoded segment: "../me" and "a?b" stay inside /meetings/.
Result<std::string> meeting_path(std::string_view id, std::string_view rest = {});

// Tokens from a sign-in or refresh reply; a decode error (which never quotes the reply's texts) otherwise.
Result<Tokens> read_tokens(std::string_view body, const std::string& url);

// A reply of `post_retry`: any status, with the body unread.
struct Reply {
  int status = 0;
  std::string body;
  std::string url;
};

// Limits of the sign-in posts and the diagnostics upload; tests shorten them.
struct Timeouts {
  http::milliseconds sign_in{20'000};
  http::milliseconds diag{60'000};
};

class Api {
 public:
  // Builds the production instance: libcurl client (connect 10 s, requests 60 s) and the Secret Service
  // store. Stops the program ("http client") when libcurl cannot be set up.
  static std::shared_ptr<Api> create(std::string base);
  // For tests and special set-ups: any client and store.
  Api(std::string base, std::unique_ptr<http::Client> client, std::shared_ptr<secrets::SecretStore> store,
      Timeouts timeouts = {});

  std::string url(std::string_view path) const;
  void set_base(std::string base);

  // Authenticated request: JSON reply (null for 204), up to 3 immediate attempts on connection failures
  // and time-outs, one token refresh on 401.
  Result<json::Value> send(http::Method method, std::string_view path,
                           const std::optional<json::Value>& body = std::nullopt);
  // Unauthenticated POST with a 20 s limit per attempt: any answer, or the failure after up to 3 attempts
  // (connection failures always retried, time-outs only when `retry_timeouts`).
  Result<Reply> post_retry(std::string_view path, const json::Value& body, bool retry_timeouts);
  // Diagnostics upload: one attempt, bearer only when a token is held, no refresh.
  Result<json::Value> post_diag(std::string_view path, const json::Value& body);

  // Keeps a sign-in: the refresh token in the keyring, the access token in memory.
  Status store(Tokens tokens);
  void logout();
  bool logged_in();
  Result<secrets::SecretStore*> keyring();
  // A fresh access token, unless another thread already replaced `stale`; used by `send`.
  Result<std::string> refresh(const std::optional<std::string>& stale);

  // --- Sign-in ---
  Result<std::optional<std::string>> login(std::string_view email);
  Status verify(std::string_view email, std::string_view code);
  Status password_auth(std::string_view login, std::string_view password, bool create);
  // (attempt token, confirmation URL)
  Result<std::pair<std::string, std::string>> telegram_login_start(std::string_view device);
  Result<bool> telegram_login_poll(std::string_view token);
  Result<std::string> telegram_link();

  // --- Meetings, account and chats ---
  Result<std::string> create_meeting(std::string_view client_id, const std::optional<std::string>& title,
                                     std::string_view started_at, int64_t duration_sec);
  Result<std::string> create_live_meeting(std::string_view client_id, std::string_view started_at);
  // true when stored now, false when the service already had this chunk.
  Result<bool> upload_chunk(std::string_view meeting_id, const json::Value& chunk);
  Status finish_meeting(std::string_view meeting_id, int64_t duration_sec);
  Status upload_transcript(std::string_view meeting_id, const std::vector<Segment>& segments,
                           const std::vector<SpeakerMark>& marks);
  Status link_previous(std::string_view meeting_id, const std::optional<std::string>& previous_id);
  Result<json::Value> rename_speakers(std::string_view meeting_id, const json::Value& mapping);
  Result<json::Value> share(std::string_view meeting_id, const std::vector<int64_t>& chat_ids);
  Result<json::Value> transcript(std::string_view meeting_id, uint32_t offset);
  Status delete_meeting(std::string_view meeting_id);
  Status set_ui_lang(std::string_view lang);
  Status update_name(std::string_view name);
  Result<std::vector<Chat>> chats();
  Status update_chat(int64_t chat_id, std::string_view keywords);
  Status remove_chat(int64_t chat_id);

 private:
  std::optional<std::string> current_token() const;
  void put_token(std::optional<std::string> token);
  // `store` and `logout` without taking refresh_lock_ (the refresh holds it already).
  Status store_locked(Tokens tokens);
  void logout_locked();
  // One plain POST (no bearer, the client's time-out, one attempt), answers of any status.
  Result<Reply> post_once(std::string_view path, const json::Value& body);
  // Reads tokens from a sign-in reply and keeps them.
  Status store_reply(const Reply& reply);
  // One exchange at `url` of the path, built afresh (the base may change between attempts).
  std::expected<http::Response, HttpFailure> attempt(http::Method method, std::string_view path,
                                                     const std::optional<std::string>& token,
                                                     const std::optional<std::string>& body,
                                                     std::optional<http::milliseconds> timeout);
  // `attempt` repeated up to 3 times while the failure is a connection failure or a time-out.
  std::expected<http::Response, HttpFailure> attempts(http::Method method, std::string_view path,
                                                      const std::string& token, const std::optional<std::string>& body);

  mutable std::mutex base_mutex_;
  std::string base_;
  std::unique_ptr<http::Client> client_;
  mutable std::mutex token_mutex_;
  std::optional<std::string> token_;
  std::mutex refresh_lock_;
  std::shared_ptr<secrets::SecretStore> secrets_;
  Timeouts timeouts_;
};

}  // namespace vornic_desktop::api
