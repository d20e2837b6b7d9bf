// The typed records that cross the wire: transcript segments, speaker marks, tokens, the account, chats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace vornic_desktop::api {

// One utterance; times are seconds from the start of the recording.
struct Segment {
  std::string speaker;
  double start = 0;
  double end = 0;
  std::string text;

  static Result<Segment> from_json(const json::Node& n);
  json::Ordered to_ordered() const;  // "speaker", "start", "end", "text"
  json::Value to_value() const;      // dynamic: "end", "speaker", "start", "text"
  bool operator==(const Segment&) const = default;
};

// Who was seen speaking, `t` seconds from the start of the capture.
struct SpeakerMark {
  double t = 0;
  std::string name;

  static Result<SpeakerMark> from_json(const json::Node& n);
  json::Value to_value() const;  // dynamic: "name", "t"
  bool operator==(const SpeakerMark&) const = default;
};

struct Tokens {
  std::string access_token;
  std::string refresh_token;

  static Result<Tokens> from_json(const json::Node& n);
};

struct Me {
  std::optional<std::string> email;
  std::optional<std::string> name;
  bool telegram_linked = false;
  std::string bot_username;

  static Result<Me> from_json(const json::Node& n);
  json::Ordered to_ordered() const;  // "email", "name", "telegram_linked", "bot_username"
  bool operator==(const Me&) const = default;
};

struct Chat {
  int64_t id = 0;
  std::string title;
  std::string kind;
  std::string auto_keywords;

  static Result<Chat> from_json(const json::Node& n);
  json::Ordered to_ordered() const;  // "id", "title", "kind", "auto_keywords"
  bool operator==(const Chat&) const = default;
};

}  // namespace vornic_desktop::api
