// A small working service on loopback for end-to-end runs, on the fake service: sign-in (any login and
// password, an e-mail code, Telegram confirmed at once, and the refresh of the one refresh token it knows),
// the account, live meetings with their chunks, finishing, whole transcripts, and a summary that is "done"
// as soon as a meeting is finished. It keeps what it was sent so a test can check it.
//
//   e2e::ScriptedService svc;                       // any free port; svc.base() = "http://127.0.0.1:<port>"
//   keyring->set(svc.refresh_token());              // signed in, as after a sign-in from the page
//   ... run the program against svc.base() ...
//   auto m = svc.meeting_of(client_id);             // what arrived: chunks in arrival order, finishes
//   svc.set_online(false);                          // an outage: connections are refused
//
// Chunks: a number stored once, the same number again answered 409; a meeting it does not know, 404.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "util/json.h"

namespace vornic_desktop::e2e {

struct ServiceOptions {
  int port = 0;                               // 0: any free port
  std::string refresh_token = "e2e-refresh";  // the one refresh token it accepts and hands out
  std::string user_name = "Анна";
  // Called for every request with its answer's status (the standalone program prints them).
  std::function<void(const fake::Recorded&, int status)> on_request;
};

struct MeetingRecord {
  std::string id;  // "m1", "m2", …
  std::string client_id;
  bool live = false;
  std::string started_at;
  int64_t duration_sec = 0;         // as created, then as finished
  int creations = 0;                // POST /meetings with this client id
  std::vector<int64_t> posted;      // every chunk number posted, in arrival order, repeats included
  std::vector<json::Value> chunks;  // the chunks stored, in arrival order
  int finishes = 0;
  std::optional<json::Value> transcript;  // the body of a whole-transcript upload
  std::string status = "created";         // "live", "processing", "done"
};

class ScriptedService {
 public:
  explicit ScriptedService(ServiceOptions options = {});
  ScriptedService(const ScriptedService&) = delete;
  ScriptedService& operator=(const ScriptedService&) = delete;

  std::string base() const { return svc_.base(); }
  int port() const { return svc_.port(); }
  bool listening() const { return svc_.listening(); }
  const std::string& refresh_token() const { return options_.refresh_token; }

  // false: the port closes and connections are refused until it is set true again.
  void set_online(bool online) { svc_.set_listening(online); }

  std::vector<MeetingRecord> meetings() const;
  std::optional<MeetingRecord> meeting_of(const std::string& client_id) const;
  // Every request that reached it, in order.
  std::vector<fake::Recorded> requests() const { return svc_.requests(); }
  size_t count(const std::string& method, const std::string& path) const { return svc_.requests(method, path).size(); }

 private:
  fake::Reply answer(const fake::Recorded& r);
  fake::Reply answer_meeting(const fake::Recorded& r, const std::string& id, const std::string& rest);
  fake::Reply tokens();
  bool authorised(const fake::Recorded& r) const;
  MeetingRecord* find(const std::string& id);
  json::Value detail(const MeetingRecord& m) const;
  json::Value list_item(const MeetingRecord& m) const;
  json::Value result(const MeetingRecord& m) const;
  json::Value segments(const MeetingRecord& m) const;

  ServiceOptions options_;
  mutable std::mutex mutex_;
  std::vector<MeetingRecord> meetings_;
  std::vector<std::string> access_tokens_;
  fake::FakeService svc_;  // last: its threads stop before the records above go
};

}  // namespace vornic_desktop::e2e
