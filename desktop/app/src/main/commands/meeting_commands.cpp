#include "main/commands/meeting_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api.h"
#include "main/recording.h"
#include "util/utf8.h"

namespace vornic_desktop::commands {

namespace {

using http::Method;

constexpr uint32_t kRecentLimit = 8;
constexpr uint32_t kMaxListLimit = 100;
constexpr size_t kMaxSpeakerName = 100;
constexpr const char* kNotRecording = "запись не идёт";
constexpr const char* kEmptyName = "пустое имя";

Answer reply_of(const Result<json::Value>& reply) {
  if (!reply) return reject(reply.error());
  return dynamic(*reply);
}

Answer get(Context& c, std::string_view path) { return reply_of(c.state.api->send(Method::Get, path)); }

Answer get_meeting(Context& c, std::string_view id, std::string_view rest = {}) {
  auto path = api::meeting_path(id, rest);
  if (!path) return reject(path.error());
  return get(c, *path);
}

std::string meetings_list_path(uint32_t limit) {
  return "/meetings?limit=" + std::to_string(std::clamp<uint32_t>(limit, 1, kMaxListLimit));
}

std::string speaker_name(std::string_view to) { return std::string(utf8::cut(utf8::trim(to), kMaxSpeakerName)); }

// seriesId wins over newName; an empty text is a value too.
json::Value topic_body(const std::optional<std::string>& series_id, const std::optional<std::string>& new_name) {
  if (series_id) return json::Value{{"series_id", *series_id}};
  if (new_name) return json::Value{{"new_name", *new_name}};
  return json::Value::object();
}

Answer followups(Context& c) {
  const std::optional<std::string> id = current_meeting_id(c.state);
  if (!id) return dynamic(json::Value{{"items", json::Value::array()}, {"previous", nullptr}});
  return get_meeting(c, *id, "/followups");
}

Answer unlink_previous(Context& c) {
  const std::optional<std::string> id = current_meeting_id(c.state);
  if (!id) return reject(kNotRecording);
  if (auto st = c.state.api->link_previous(*id, std::nullopt); !st) return reject(st.error());
  return null();
}

Answer set_topic(Context& c, const std::optional<std::string>& series_id, const std::optional<std::string>& new_name,
                 const std::optional<std::string>& meeting_id) {
  const std::optional<std::string> id = meeting_id ? meeting_id : current_meeting_id(c.state);
  if (!id) return reject(kNotRecording);
  auto path = api::meeting_path(*id, "/series");
  if (!path) return reject(path.error());
  if (auto reply = c.state.api->send(Method::Post, *path, topic_body(series_id, new_name)); !reply)
    return reject(reply.error());
  return null();
}

Answer rename_speaker(Context& c, const std::string& id, const std::string& from, std::string_view to) {
  const std::string name = speaker_name(to);
  if (name.empty()) return reject(kEmptyName);
  json::Value mapping = json::Value::object();
  mapping[from] = name;
  return reply_of(c.state.api->rename_speakers(id, mapping));
}

}  // namespace

void add_meeting_commands(Registry& reg) {
  reg.add_async("recent_meetings", {},
                [](Context& c) -> Answer { return get(c, "/meetings?limit=" + std::to_string(kRecentLimit)); });
  reg.add_async("meetings_list", {"limit"},
                [](Context& c, uint32_t limit) -> Answer { return get(c, meetings_list_path(limit)); });
  reg.add_async("meeting_detail", {"id"}, [](Context& c, std::string id) -> Answer { return get_meeting(c, id); });
  reg.add_async("meeting_transcript", {"id", "offset"}, [](Context& c, std::string id, uint32_t offset) -> Answer {
    return reply_of(c.state.api->transcript(id, offset));
  });
  reg.add_async("all_tasks", {}, [](Context& c) -> Answer { return get(c, "/meetings/tasks"); });

  reg.add_async("followups", {}, [](Context& c) -> Answer { return followups(c); });
  reg.add_async("unlink_previous", {}, [](Context& c) -> Answer { return unlink_previous(c); });
  reg.add_async("topics", {}, [](Context& c) -> Answer { return get(c, "/series"); });
  reg.add_async(
      "set_topic", {"seriesId", "newName", "meetingId"},
      [](Context& c, std::optional<std::string> series_id, std::optional<std::string> new_name,
         std::optional<std::string> meeting_id) -> Answer { return set_topic(c, series_id, new_name, meeting_id); });
  reg.add_async("rename_speaker", {"id", "from", "to"},
                [](Context& c, std::string id, std::string from, std::string to) -> Answer {
                  return rename_speaker(c, id, from, to);
                });
  reg.add_async("share_meeting", {"id", "chatIds"},
                [](Context& c, std::string id, std::vector<int64_t> chat_ids) -> Answer {
                  return reply_of(c.state.api->share(id, chat_ids));
                });
}

}  // namespace vornic_desktop::commands
