// The blocking HTTP client (libcurl over OpenSSL): one request per call, any thread, certificates checked
// against the system's CA store. Sending failures say whether a connection was made and whether a time-out
// ran out, so callers can decide what to retry. Redirects are followed by the request's rule (at most 10);
// one the rule does not allow is the reply, with its 3xx status, and nothing of the request goes there.
//
//   auto client = TRY(http::make_client({.connect_timeout = 10s, .request_timeout = 60s}));
//   auto reply = client->send({.method = http::Method::Post, .url = url, .bearer = token, .json_body = "{}"});
//   if (!reply) log(reply.error().message);   else use(reply->status, reply->body);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace vornic_desktop::http {

using std::chrono::milliseconds;

enum class Method { Get, Post, Patch, Delete };
std::string_view method_name(Method m);  // "GET", "POST", "PATCH", "DELETE"

struct Options {
  milliseconds connect_timeout{10'000};
  // Limit for a whole request (connection, sending and the whole reply); none for no limit.
  std::optional<milliseconds> request_timeout = milliseconds{60'000};
  // Limit for every wait: for the response and between reads of the body. Whole seconds (libcurl's
  // low-speed check); none for no limit.
  std::optional<std::chrono::seconds> idle_timeout;
  // Certificates (PEM) to trust in place of the system's store: a loopback test server's own.
  std::optional<std::string> ca_file;
};

// Where a request's redirects may lead.
enum class Redirects {
  SameOrigin,    // only the same scheme, host and port: a service's logins, tokens and bodies stay with it
  AnyHttpsHost,  // also any host over https (a file repository's download host); never to plain http
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::optional<std::string> bearer;     // sent as "Authorization: Bearer <token>", never to another origin
  std::optional<std::string> json_body;  // sent with "Content-Type: application/json"
  std::optional<milliseconds> timeout;   // replaces the client's whole-request limit for this request
  Redirects redirects = Redirects::SameOrigin;
  // A reply body longer than this is not read: the transfer stops with "ответ сервера больше … МиБ".
  std::optional<uint64_t> max_body;
};

struct Response {
  int status = 0;
  std::string body;
  std::optional<uint64_t> content_length;  // when the server gave one
};

// The request was not sent, or no complete answer came.
struct SendError {
  std::string message;   // the transport's own words (libcurl's error text)
  bool connect = false;  // no connection was made: refused, name not resolved, TLS handshake, connect time-out
  bool timeout = false;  // the connect time-out, the request's time-out or an idle time-out ran out
  bool aborted = false;  // a stream callback stopped the transfer
};

template <class T>
using SendResult = std::expected<T, SendError>;

// A streamed reply: `on_head` runs once with the status and content length before any body (return false
// to skip the body, e.g. for an error status); `on_chunk` runs per received block (return false to abort).
struct Head {
  int status = 0;
  std::optional<uint64_t> content_length;
};
using HeadSink = std::function<bool(const Head&)>;
using ChunkSink = std::function<bool(std::string_view chunk)>;

class Client {
 public:
  virtual ~Client() = default;
  // Sends the request and reads the whole reply.
  virtual SendResult<Response> send(const Request& request) = 0;
  // Sends the request and hands the reply body over as it arrives; returns the head.
  virtual SendResult<Head> stream(const Request& request, const HeadSink& on_head, const ChunkSink& on_chunk) = 0;
};

// Whether a redirect from `from` to the absolute address `to` is followed:
//   SameOrigin:   "http://a:1/x" -> "http://a:1/y" yes; -> "http://b:1/y", "https://a:1/y" no
//   AnyHttpsHost: "https://a/x" -> "https://cdn.b/f" yes; -> "http://cdn.b/f" no
bool follows(Redirects rule, std::string_view from, std::string_view to);
// The request that a redirect with this status leads to: 303, and 301 or 302 after a POST, become a GET
// without a body (as browsers do); the bearer stays only on the same origin.
Request redirected(const Request& request, int status, std::string to);

// The libcurl client. Fails only when libcurl cannot be set up.
Result<std::unique_ptr<Client>> make_client(Options options);

}  // namespace vornic_desktop::http
