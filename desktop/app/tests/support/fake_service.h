// A real HTTP(S) server on 127.0.0.1 standing in for the service in tests. It records every request and
// answers from a script: per method and path a queue of replies, then a default, or a handler.
//
//   fake::FakeService svc;                                        // listens on an ephemeral port
//   svc.reply("POST", "/meetings", fake::Reply::json(201, {{"id", "m1"}}));          // next POST /meetings
//   svc.fallback("GET", "/me", fake::Reply::json(200, {{"telegram_linked", false}}));  // every later GET /me
//   auto api = std::make_shared<api::Api>(svc.base(), std::move(*http::make_client({})), keyring);
//   ...;  EXPECT_EQ(svc.requests("POST", "/meetings").at(0).json()["title"], nullptr);
//
// Paths are matched as sent (still percent-encoded), without the query. Unscripted requests get 404 with
// {"detail":"not scripted"}. Delays are real time (for time-outs); destruction cuts them short.
// `set_listening(false)` closes the port, so connections are refused as when the service is down;
// `set_listening(true)` opens the same port again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "util/json.h"

namespace httplib {
class Server;
}

namespace vornic_desktop::fake {

using std::chrono::milliseconds;

struct Recorded {
  std::string method;
  std::string path;   // as sent, percent-encoding kept, no query
  std::string query;  // after "?", as sent ("" when none)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON (null when it is not JSON).
  json::Value json() const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  milliseconds delay{0};        // before the answer starts
  size_t chunk_size = 0;        // > 0: the body goes out in pieces of this size...
  milliseconds chunk_delay{0};  // ...with this pause before each piece
  bool chunked = false;         // chunked transfer, no Content-Length

  static Reply json(int status, const json::Value& value);
  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply empty(int status);
  Reply&& after(milliseconds d) && {
    delay = d;
    return std::move(*this);
  }
};

using Handler = std::function<Reply(const Recorded&)>;

// Certificate and key files for an HTTPS service.
struct Tls {
  std::string cert_file;
  std::string key_file;
};

class FakeService {
 public:
  FakeService();
  // On this port of 127.0.0.1 (any free one for 0); listening() is false when it cannot be bound.
  explicit FakeService(int port);
  explicit FakeService(const Tls& tls);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // "http://127.0.0.1:<port>" (or https).
  std::string base() const;
  int port() const { return port_; }

  // Closes (false) or reopens (true) the listening port; the address stays the same. Recorded requests
  // and scripts are kept.
  void set_listening(bool on);
  bool listening() const;

  // Queues a reply for the next request of that method and path.
  void reply(const std::string& method, const std::string& path, Reply reply);
  // The reply once the queue is empty.
  void fallback(const std::string& method, const std::string& path, Reply reply);
  // Answers every request of that method and path when the queue is empty (before the fallback).
  void handle(const std::string& method, const std::string& path, Handler handler);
  // Answers any request nothing else scripts.
  void handle_any(Handler handler);

  std::vector<Recorded> requests() const;
  std::vector<Recorded> requests(const std::string& method, const std::string& path) const;
  // Waits (real time) until at least `n` requests have come in; false after `timeout`.
  bool wait_for_requests(size_t n, milliseconds timeout) const;
  void clear();

 private:
  // A new server on `port_` (any free port while it is 0), running on its own thread.
  void listen();
  Reply answer(const Recorded& request);
  // Sleeps for `d` unless the service is shutting down; false when it is.
  bool pause(milliseconds d);

  struct Script {
    std::vector<Reply> queue;
    std::optional<Reply> fallback;
    Handler handler;
  };

  std::optional<Tls> tls_files_;
  mutable std::mutex listening_mutex_;  // taken by set_listening, before mutex_
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Script> scripts_;
  Handler any_;
  std::vector<Recorded> requests_;
};

// An address where nothing listens: connections are refused.
std::string refused_base();

// A throwaway self-signed certificate for 127.0.0.1 written into `dir` (openssl command line); none when
// openssl is missing.
std::optional<Tls> self_signed_certificate(const std::string& dir);

}  // namespace vornic_desktop::fake
