#include "e2e/scripted_service.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include <fmt/format.h>

namespace vornic_desktop::e2e {

namespace {

using fake::Recorded;
using fake::Reply;

constexpr std::string_view kMeetings = "/meetings/";

Reply not_found() { return Reply::json(404, {{"detail", "Not Found"}}); }
Reply ok() { return Reply::json(200, json::Value::object()); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The query's value for `key` ("offset=150&limit=150" → 150), or `fallback`.
int64_t query_number(const std::string& query, const std::string& key, int64_t fallback) {
  for (size_t at = 0; at < query.size();) {
    const size_t amp = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, amp - at);
    if (starts_with(pair, key + "=")) return std::atoll(pair.c_str() + key.size() + 1);
    at = amp + 1;
  }
  return fallback;
}

std::string text_of(const json::Value& v, const char* key) {
  if (!v.is_object()) return "";
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

ScriptedService::ScriptedService(ServiceOptions options) : options_(std::move(options)), svc_(options_.port) {
  svc_.handle_any([this](const Recorded& r) {
    Reply reply = answer(r);
    if (options_.on_request) options_.on_request(r, reply.status);
    return reply;
  });
}

std::vector<MeetingRecord> ScriptedService::meetings() const {
  std::lock_guard lock(mutex_);
  return meetings_;
}

std::optional<MeetingRecord> ScriptedService::meeting_of(const std::string& client_id) const {
  std::lock_guard lock(mutex_);
  for (const MeetingRecord& m : meetings_)
    if (m.client_id == client_id) return m;
  return std::nullopt;
}

Reply ScriptedService::tokens() {
  std::lock_guard lock(mutex_);
  access_tokens_.push_back(fmt::format("access-{}", access_tokens_.size() + 1));
  return Reply::json(200, {{"access_token", access_tokens_.back()}, {"refresh_token", options_.refresh_token}});
}

bool ScriptedService::authorised(const Recorded& r) const {
  const auto header = r.header("Authorization");
  if (!header || !starts_with(*header, "Bearer ")) return false;
  std::lock_guard lock(mutex_);
  return std::ranges::find(access_tokens_, header->substr(7)) != access_tokens_.end();
}

MeetingRecord* ScriptedService::find(const std::string& id) {
  for (MeetingRecord& m : meetings_)
    if (m.id == id) return &m;
  return nullptr;
}

Reply ScriptedService::answer(const Recorded& r) {
  const std::string& p = r.path;
  const bool post = r.method == "POST";
  // Sign-in: every way succeeds; only the refresh checks what it is given.
  if (post && p == "/auth/refresh")
    return text_of(r.json(), "refresh_token") == options_.refresh_token ? tokens()
                                                                        : Reply::json(401, {{"detail", "expired"}});
  if (post && (p == "/auth/password" || p == "/auth/register" || p == "/auth/verify" || p == "/auth/telegram/poll"))
    return tokens();
  if (post && p == "/auth/login") return Reply::json(200, {{"dev_code", "000000"}});
  if (post && p == "/auth/telegram/start")
    return Reply::json(200, {{"token", "tg-attempt"}, {"url", base() + "/telegram/confirm"}});
  // Diagnostics are taken with or without a token; the model is not served here.
  if (post && (p == "/client/events" || p == "/client/logs")) return ok();
  if (starts_with(p, "/models/")) return not_found();
  if (!authorised(r)) return Reply::json(401, {{"detail", "Not authenticated"}});

  if (r.method == "GET" && p == "/me")
    return Reply::json(200, {{"name", options_.user_name},
                             {"email", "anna@example.org"},
                             {"telegram_linked", true},
                             {"bot_username", "vornic_bot"}});
  if (r.method == "PATCH" && p == "/me") return ok();
  if (r.method == "GET" && p == "/me/chats") return Reply::json(200, json::Value::array());
  if (post && p == "/me/telegram-link") return Reply::json(200, {{"url", base() + "/telegram/link"}});
  if (r.method == "GET" && p == "/series") return Reply::json(200, json::Value::array());

  std::lock_guard lock(mutex_);
  if (r.method == "GET" && p == "/meetings") {
    json::Value list = json::Value::array();
    const int64_t limit = query_number(r.query, "limit", 50);
    for (auto it = meetings_.rbegin(); it != meetings_.rend() && static_cast<int64_t>(list.size()) < limit; ++it)
      list.push_back(list_item(*it));
    return Reply::json(200, list);
  }
  if (r.method == "GET" && p == "/meetings/tasks") {
    json::Value tasks = json::Value::array();
    for (const MeetingRecord& m : meetings_) {
      if (m.status != "done") continue;
      const json::Value items = result(m)["action_items"];
      for (size_t i = 0; i < items.size(); ++i) {
        json::Value t = items[i];
        t["meeting_id"] = m.id;
        t["idx"] = i;
        t["meeting_title"] = result(m)["title"];
        t["started_at"] = m.started_at;
        tasks.push_back(std::move(t));
      }
    }
    return Reply::json(200, tasks);
  }
  if (post && p == "/meetings") {
    const json::Value body = r.json();
    const std::string client_id = text_of(body, "client_id");
    if (client_id.empty()) return Reply::json(422, {{"detail", "client_id required"}});
    // One meeting per recording: a second creation with the same client id gets the same meeting.
    for (MeetingRecord& m : meetings_) {
      if (m.client_id != client_id) continue;
      ++m.creations;
      return Reply::json(201, {{"id", m.id}});
    }
    MeetingRecord m;
    m.id = fmt::format("m{}", meetings_.size() + 1);
    m.client_id = client_id;
    m.live = body.value("live", false);
    m.started_at = text_of(body, "started_at");
    m.duration_sec = body.value("duration_sec", int64_t{0});
    m.creations = 1;
    m.status = m.live ? "live" : "created";
    meetings_.push_back(m);
    return Reply::json(201, {{"id", m.id}});
  }
  if (starts_with(p, kMeetings)) {
    const std::string rest = p.substr(kMeetings.size());
    const size_t slash = rest.find('/');
    return answer_meeting(r, rest.substr(0, slash), slash == std::string::npos ? "" : rest.substr(slash));
  }
  return Reply::json(404, {{"detail", "not scripted"}});
}

// Under mutex_.
Reply ScriptedService::answer_meeting(const Recorded& r, const std::string& id, const std::string& rest) {
  MeetingRecord* m = find(id);
  if (m == nullptr) return not_found();
  const bool post = r.method == "POST";
  const json::Value body = r.json();
  if (r.method == "GET" && rest.empty()) return Reply::json(200, detail(*m));
  if (r.method == "DELETE" && rest.empty()) {
    std::erase_if(meetings_, [&](const MeetingRecord& x) { return x.id == id; });
    return Reply::empty(204);
  }
  if (post && rest == "/chunks") {
    if (!body.is_object() || !body.contains("seq") || !body["seq"].is_number_integer())
      return Reply::json(422, {{"detail", "seq required"}});
    const int64_t seq = body["seq"].get<int64_t>();
    m->posted.push_back(seq);
    for (const json::Value& c : m->chunks)
      if (c["seq"] == seq) return Reply::json(409, {{"detail", "chunk exists"}});
    m->chunks.push_back(body);
    return Reply::json(201, json::Value::object());
  }
  if (post && rest == "/finish") {
    ++m->finishes;
    m->duration_sec = body.value("duration_sec", m->duration_sec);
    m->status = "done";
    return ok();
  }
  if (post && rest == "/transcript") {
    m->transcript = body;
    m->status = "done";
    return ok();
  }
  if (r.method == "GET" && rest == "/transcript") {
    const json::Value all = segments(*m);
    const int64_t offset = std::max<int64_t>(0, query_number(r.query, "offset", 0));
    const int64_t limit = std::clamp<int64_t>(query_number(r.query, "limit", 150), 0, 150);
    json::Value page = json::Value::array();
    for (int64_t i = offset; i < static_cast<int64_t>(all.size()) && i < offset + limit; ++i) page.push_back(all[i]);
    return Reply::json(200, {{"total", all.size()}, {"segments", page}});
  }
  if (r.method == "GET" && rest == "/followups")
    return Reply::json(200, {{"previous", nullptr}, {"items", json::Value::array()}});
  if (post && (rest == "/speakers" || rest == "/share" || rest == "/series" || rest == "/link")) return ok();
  return not_found();
}

// Every utterance the meeting holds: the chunks' segments, or the uploaded transcript's.
json::Value ScriptedService::segments(const MeetingRecord& m) const {
  json::Value all = json::Value::array();
  if (m.transcript) {
    for (const json::Value& s : m.transcript->value("segments", json::Value::array())) all.push_back(s);
    return all;
  }
  for (const json::Value& c : m.chunks)
    for (const json::Value& s : c.value("segments", json::Value::array())) all.push_back(s);
  return all;
}

// The summary a finished meeting gets: who spoke and for how long, from what was sent.
json::Value ScriptedService::result(const MeetingRecord& m) const {
  std::map<std::string, double> talk;
  std::set<std::string> names;
  const json::Value all = segments(m);
  for (const json::Value& s : all) {
    const std::string who = text_of(s, "speaker");
    names.insert(who);
    talk[who] += std::max(0.0, s.value("end", 0.0) - s.value("start", 0.0));
  }
  for (const json::Value& c : m.chunks) {
    for (const json::Value& n : c.value("participants", json::Value::array()))
      if (n.is_string()) names.insert(n.get<std::string>());
    for (const json::Value& mark : c.value("speaker_marks", json::Value::array())) names.insert(text_of(mark, "name"));
  }
  names.erase("");
  double total = 0;
  for (const auto& [_, seconds] : talk) total += seconds;
  json::Value participants = json::Value::array();
  std::string list;
  for (const std::string& n : names) {
    const double seconds = talk.count(n) ? talk.at(n) : 0.0;
    participants.push_back({{"name", n},
                            {"talk_seconds", seconds},
                            {"talk_share", total > 0 ? seconds / total : 0.0},
                            {"silent", seconds == 0.0},
                            {"key_points", json::Value::array({fmt::format("Реплик: {}", all.size())})}});
    list += (list.empty() ? "" : ", ") + n;
  }
  const std::string owner =
      names.count(options_.user_name) ? options_.user_name : (names.empty() ? "" : *names.begin());
  return {
      {"title", names.empty() ? "Встреча" : "Встреча: " + list},
      {"summary", json::Value::array({fmt::format("Участники: {}", list.empty() ? "—" : list),
                                      fmt::format("Реплик в расшифровке: {}, кусков: {}", all.size(), m.chunks.size()),
                                      fmt::format("Длительность: {} с", m.duration_sec)})},
      {"decisions", json::Value::array({"Запись дошла до сервиса целиком"})},
      {"open_questions", json::Value::array()},
      {"follow_up", json::Value::array()},
      {"action_items",
       json::Value::array({{{"owner", owner}, {"task", "Разослать итоги встречи"}, {"due_text", "до конца недели"}}})},
      {"participants", participants}};
}

json::Value ScriptedService::list_item(const MeetingRecord& m) const {
  json::Value item{{"id", m.id}, {"status", m.status}, {"started_at", m.started_at}, {"duration_sec", m.duration_sec}};
  if (m.status == "done") {
    const json::Value r = result(m);
    item["title"] = r["title"];
    item["summary"] = r["summary"];
    item["tasks"] = r["action_items"].size();
  }
  return item;
}

json::Value ScriptedService::detail(const MeetingRecord& m) const {
  json::Value d = list_item(m);
  d["result"] = m.status == "done" ? result(m) : json::Value(nullptr);
  d["web_url"] = base() + "/m/" + m.id;
  return d;
}

}  // namespace vornic_desktop::e2e
