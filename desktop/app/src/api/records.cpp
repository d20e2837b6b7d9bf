#include "api/records.h"

namespace vornic_desktop::api {

namespace {

// Each record's keys, once, in the order the writers emit them.
constexpr auto segment_fields = [](auto& s, auto& f) {
  f.required("speaker", s.speaker).required("start", s.start).required("end", s.end).required("text", s.text);
};
constexpr auto mark_fields = [](auto& m, auto& f) { f.required("t", m.t).required("name", m.name); };
constexpr auto tokens_fields = [](auto& t, auto& f) {
  f.required("access_token", t.access_token).required("refresh_token", t.refresh_token);
};
constexpr auto me_fields = [](auto& m, auto& f) {
  f.optional("email", m.email)
      .optional("name", m.name)
      .required("telegram_linked", m.telegram_linked)
      .defaulted("bot_username", m.bot_username);
};
constexpr auto chat_fields = [](auto& c, auto& f) {
  f.required("id", c.id).required("title", c.title).required("kind", c.kind).required("auto_keywords", c.auto_keywords);
};

}  // namespace

Result<Segment> Segment::from_json(const json::Node& n) {
  return json::read_record<Segment>("Segment", n, segment_fields);
}
json::Ordered Segment::to_ordered() const { return json::write_record<json::Ordered>(*this, segment_fields); }
json::Value Segment::to_value() const { return json::write_record<json::Value>(*this, segment_fields); }

Result<SpeakerMark> SpeakerMark::from_json(const json::Node& n) {
  return json::read_record<SpeakerMark>("SpeakerMark", n, mark_fields);
}
json::Value SpeakerMark::to_value() const { return json::write_record<json::Value>(*this, mark_fields); }

Result<Tokens> Tokens::from_json(const json::Node& n) { return json::read_record<Tokens>("Tokens", n, tokens_fields); }

Result<Me> Me::from_json(const json::Node& n) { return json::read_record<Me>("Me", n, me_fields); }
json::Ordered Me::to_ordered() const { return json::write_record<json::Ordered>(*this, me_fields); }

Result<Chat> Chat::from_json(const json::Node& n) { return json::read_record<Chat>("Chat", n, chat_fields); }
json::Ordered Chat::to_ordered() const { return json::write_record<json::Ordered>(*this, chat_fields); }

}  // namespace vornic_desktop::api
