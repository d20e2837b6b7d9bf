#include "api/records.h"

namespace vornic_desktop::api {

Result<Segment> Segment::from_json(const json::Node& n) {
  Segment s;
  json::Record r("Segment");
  r.required("speaker", s.speaker).required("start", s.start).required("end", s.end).required("text", s.text);
  TRY(r.read(n));
  return s;
}

json::Ordered Segment::to_ordered() const {
  json::Ordered o = json::Ordered::object();
  o["speaker"] = speaker;
  o["start"] = start;
  o["end"] = end;
  o["text"] = text;
  return o;
}

json::Value Segment::to_value() const {
  return json::Value{{"speaker", speaker}, {"start", start}, {"end", end}, {"text", text}};
}

Result<SpeakerMark> SpeakerMark::from_json(const json::Node& n) {
  SpeakerMark m;
  json::Record r("SpeakerMark");
  r.required("t", m.t).required("name", m.name);
  TRY(r.read(n));
  return m;
}

json::Value SpeakerMark::to_value() const { return json::Value{{"t", t}, {"name", name}}; }

Result<Tokens> Tokens::from_json(const json::Node& n) {
  Tokens t;
  json::Record r("Tokens");
  r.required("access_token", t.access_token).required("refresh_token", t.refresh_token);
  TRY(r.read(n));
  return t;
}

Result<Me> Me::from_json(const json::Node& n) {
  Me m;
  json::Record r("Me");
  r.optional("email", m.email)
      .optional("name", m.name)
      .required("telegram_linked", m.telegram_linked)
      .defaulted("bot_username", m.bot_username);
  TRY(r.read(n));
  return m;
}

json::Ordered Me::to_ordered() const {
  json::Ordered o = json::Ordered::object();
  o["email"] = email ? json::Ordered(*email) : json::Ordered(nullptr);
  o["name"] = name ? json::Ordered(*name) : json::Ordered(nullptr);
  o["telegram_linked"] = telegram_linked;
  o["bot_username"] = bot_username;
  return o;
}

Result<Chat> Chat::from_json(const json::Node& n) {
  Chat c;
  json::Record r("Chat");
  r.required("id", c.id).required("title", c.title).required("kind", c.kind).required("auto_keywords", c.auto_keywords);
  TRY(r.read(n));
  return c;
}

json::Ordered Chat::to_ordered() const {
  json::Ordered o = json::Ordered::object();
  o["id"] = id;
  o["title"] = title;
  o["kind"] = kind;
  o["auto_keywords"] = auto_keywords;
  return o;
}

}  // namespace vornic_desktop::api
