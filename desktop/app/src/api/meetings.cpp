// Meeting, account and chat endpoints: one path and body per operation, handed to `send`.
#include <algorithm>

#include "api/api.h"

namespace vornic_desktop::api {

namespace {

using http::Method;

Result<std::string> meeting_id(const json::Value& reply) {
  if (reply.is_object()) {
    auto it = reply.find("id");
    if (it != reply.end() && it->is_string()) return it->get<std::string>();
  }
  return fail("нет id встречи");
}

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

Status done(const Result<json::Value>& reply) {
  if (!reply) return std::unexpected(reply.error());
  return {};
}

}  // namespace

Result<std::string> meeting_path(std::string_view id, std::string_view rest) {
  std::string segment = TRY(path_segment(id));
  return "/meetings/" + segment + std::string(rest);
}

Result<std::string> Api::create_meeting(std::string_view client_id, const std::optional<std::string>& title,
                                        std::string_view started_at, int64_t duration_sec) {
  const json::Value body{{"client_id", client_id},
                         {"duration_sec", duration_sec},
                         {"started_at", started_at},
                         {"title", optional_text(title)}};
  const json::Value reply = TRY(send(Method::Post, "/meetings", body));
  return meeting_id(reply);
}

Result<std::string> Api::create_live_meeting(std::string_view client_id, std::string_view started_at) {
  const json::Value body{{"client_id", client_id}, {"duration_sec", 0}, {"live", true}, {"started_at", started_at}};
  const json::Value reply = TRY(send(Method::Post, "/meetings", body));
  return meeting_id(reply);
}

Result<bool> Api::upload_chunk(std::string_view meeting_id, const json::Value& chunk) {
  const std::string path = TRY(meeting_path(meeting_id, "/chunks"));
  auto reply = send(Method::Post, path, chunk);
  if (!reply && has_status(reply.error(), 409)) return false;
  if (!reply) return std::unexpected(std::move(reply.error()));
  return true;
}

Status Api::finish_meeting(std::string_view meeting_id, int64_t duration_sec) {
  const std::string path = TRY(meeting_path(meeting_id, "/finish"));
  return done(send(Method::Post, path, json::Value{{"duration_sec", duration_sec}}));
}

Status Api::upload_transcript(std::string_view meeting_id, const std::vector<Segment>& segments,
                              const std::vector<SpeakerMark>& marks) {
  const std::string path = TRY(meeting_path(meeting_id, "/transcript"));
  std::vector<std::string> names;
  names.reserve(marks.size());
  json::Value segment_values = json::Value::array();
  for (const Segment& s : segments) segment_values.push_back(s.to_value());
  json::Value mark_values = json::Value::array();
  for (const SpeakerMark& m : marks) {
    mark_values.push_back(m.to_value());
    names.push_back(m.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  json::Value screen_names = json::Value::array();
  for (std::string& n : names) screen_names.push_back(std::move(n));
  const json::Value body{{"screen_names", std::move(screen_names)},
                         {"segments", std::move(segment_values)},
                         {"speaker_marks", std::move(mark_values)}};
  auto reply = send(Method::Post, path, body);
  if (!reply && has_status(reply.error(), 409)) return {};
  return done(reply);
}

Status Api::link_previous(std::string_view meeting_id, const std::optional<std::string>& previous_id) {
  const std::string path = TRY(meeting_path(meeting_id, "/link"));
  return done(send(Method::Post, path, json::Value{{"previous_id", optional_text(previous_id)}}));
}

Result<json::Value> Api::rename_speakers(std::string_view meeting_id, const json::Value& mapping) {
  const std::string path = TRY(meeting_path(meeting_id, "/speakers"));
  return send(Method::Patch, path, json::Value{{"mapping", mapping}});
}

Result<json::Value> Api::share(std::string_view meeting_id, const std::vector<int64_t>& chat_ids) {
  const std::string path = TRY(meeting_path(meeting_id, "/share"));
  return send(Method::Post, path, json::Value{{"chat_ids", chat_ids}});
}

Result<json::Value> Api::transcript(std::string_view meeting_id, uint32_t offset) {
  const std::string path = TRY(meeting_path(meeting_id, fmt::format("/transcript?offset={}&limit=150", offset)));
  return send(Method::Get, path);
}

Status Api::delete_meeting(std::string_view meeting_id) {
  const std::string path = TRY(meeting_path(meeting_id));
  return done(send(Method::Delete, path));
}

Status Api::set_ui_lang(std::string_view lang) {
  return done(send(Method::Patch, "/me", json::Value{{"ui_lang", lang}}));
}

Status Api::update_name(std::string_view name) { return done(send(Method::Patch, "/me", json::Value{{"name", name}})); }

Result<std::vector<Chat>> Api::chats() {
  const json::Value reply = TRY(send(Method::Get, "/me/chats"));
  std::vector<Chat> list;
  TRY(json::read_field(json::from_value(reply), list));
  return list;
}

Status Api::update_chat(int64_t chat_id, std::string_view keywords) {
  return done(send(Method::Patch, fmt::format("/me/chats/{}", chat_id), json::Value{{"auto_keywords", keywords}}));
}

Status Api::remove_chat(int64_t chat_id) { return done(send(Method::Delete, fmt::format("/me/chats/{}", chat_id))); }

}  // namespace vornic_desktop::api
