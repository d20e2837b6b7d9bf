// JSON: dynamic values (keys in ascending byte order), values in declared order for typed writers, and a
// strict reader for typed records: unknown keys skipped, "duplicate field `k`", "missing field `k`" in
// declared order, optional fields taking absent and null as none.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace vornic_desktop::json {

using Value = nlohmann::json;            // dynamic value: object keys sorted
using Ordered = nlohmann::ordered_json;  // typed writer output: keys in insertion order

// A parsed document that keeps every member of an object, repeated keys included, and where each value
// ended in the text (line 0 when the node came from a dynamic value).
struct Node {
  enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  double number = 0;
  std::string string;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
  bool from_text = false;
  size_t line = 0, column = 0;
};

// Strict parse of one JSON document (RFC 8259, UTF-8 checked, nesting at most 128 deep).
// Errors read like "EOF while parsing an object at line 1 column 9".
Result<Node> parse_node(std::string_view text);
// Dynamic value of a document: a repeated key keeps its last value.
Result<Value> parse(std::string_view text);
Node from_value(const Value& v);
Value to_value(const Node& n);

// Compact (indent < 0) or indented text; ill-formed UTF-8 in strings is replaced, never thrown.
std::string dump(const Value& v, int indent = -1);
std::string dump(const Ordered& v, int indent = -1);

// " at line L column C" for nodes read from text, "" otherwise.
std::string position(const Node& n);
// "string \"x\"", "integer `12`", "map", ... — how a type error names the value it found.
std::string describe(const Node& n);
std::unexpected<Error> type_error(const Node& found, std::string_view expected);

// Field value readers. Numbers: double takes any JSON number; integers must be integral and in range.
Status read_field(const Node& n, std::string& out);
Status read_field(const Node& n, bool& out);
Status read_field(const Node& n, double& out);
Status read_field(const Node& n, int64_t& out);
Status read_field(const Node& n, uint64_t& out);
Status read_field(const Node& n, uint32_t& out);
Status read_field(const Node& n, Node& out);
Status read_field(const Node& n, Value& out);

template <class T>
concept RecordType = requires(const Node& n) {
  { T::from_json(n) } -> std::same_as<Result<T>>;
};

template <RecordType T>
Status read_field(const Node& n, T& out) {
  auto r = T::from_json(n);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

template <class T>
Status read_field(const Node& n, std::optional<T>& out) {
  if (n.kind == Node::Kind::Null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto st = read_field(n, value); !st) return st;
  out = std::move(value);
  return {};
}

template <class T>
Status read_field(const Node& n, std::vector<T>& out) {
  if (n.kind != Node::Kind::Array) return type_error(n, "a sequence");
  out.clear();
  out.reserve(n.items.size());
  for (const Node& item : n.items) {
    T value{};
    if (auto st = read_field(item, value); !st) return st;
    out.push_back(std::move(value));
  }
  return {};
}

// A fixed-length array: "invalid length 3, expected an array of length 2" otherwise.
template <class T, size_t N>
Status read_field(const Node& n, std::array<T, N>& out) {
  std::vector<T> items;
  if (auto st = read_field(n, items); !st) return st;
  if (items.size() != N)
    return failf("invalid length {}, expected an array of length {}{}", items.size(), N, position(n));
  for (size_t i = 0; i < N; ++i) out[i] = std::move(items[i]);
  return {};
}

// Declares a record's fields in declared order, then reads an object (by key) or an array (by position):
//   json::Record r("Segment");
//   r.required("speaker", s.speaker).required("start", s.start);
//   TRY(r.read(node));
class Record {
 public:
  explicit Record(std::string name) : name_(std::move(name)) {}

  template <class T>
  Record& required(std::string key, T& out) {
    return add(std::move(key), Presence::Required, [&out](const Node& n) { return read_field(n, out); });
  }
  // Absent or null gives none.
  template <class T>
  Record& optional(std::string key, std::optional<T>& out) {
    return add(std::move(key), Presence::Optional, [&out](const Node& n) { return read_field(n, out); });
  }
  // Absent keeps the value already in `out`; null is a type error unless T accepts it.
  template <class T>
  Record& defaulted(std::string key, T& out) {
    return add(std::move(key), Presence::Defaulted, [&out](const Node& n) { return read_field(n, out); });
  }

  Status read(const Node& n);

 private:
  enum class Presence { Required, Optional, Defaulted };
  struct Field {
    std::string key;
    Presence presence;
    std::function<Status(const Node&)> read;
  };
  Record& add(std::string key, Presence presence, std::function<Status(const Node&)> read);
  Status read_object(const Node& n);
  Status read_array(const Node& n);

  std::string name_;
  std::vector<Field> fields_;
};

// Writes a record's fields in declared order (insertion order for Ordered); an absent optional is null.
template <class J>
class Writer {
 public:
  template <class T>
  Writer& required(std::string_view key, const T& value) {
    out_[std::string(key)] = value;
    return *this;
  }
  template <class T>
  Writer& optional(std::string_view key, const std::optional<T>& value) {
    out_[std::string(key)] = value ? J(*value) : J(nullptr);
    return *this;
  }
  template <class T>
  Writer& defaulted(std::string_view key, const T& value) {
    return required(key, value);
  }
  J take() { return std::move(out_); }

 private:
  J out_ = J::object();
};

// One field list per record, shared by its reader and its writers:
//   constexpr auto segment_fields = [](auto& s, auto& f) { f.required("speaker", s.speaker).required("end", s.end); };
//   return json::read_record<Segment>("Segment", node, segment_fields);   // in Segment::from_json
//   return json::write_record<json::Ordered>(*this, segment_fields);      // in Segment::to_ordered
template <class T, class Fields>
Result<T> read_record(std::string name, const Node& n, Fields fields) {
  T out{};
  Record r(std::move(name));
  fields(out, r);
  if (auto st = r.read(n); !st) return std::unexpected(std::move(st.error()));
  return out;
}
template <class J, class T, class Fields>
J write_record(const T& value, Fields fields) {
  Writer<J> w;
  fields(value, w);
  return w.take();
}

// Reads a record from JSON text, or from a dynamic value (whose repeated keys are already folded).
template <RecordType T>
Result<T> read_text(std::string_view text) {
  auto node = parse_node(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return T::from_json(*node);
}
template <RecordType T>
Result<T> read_value(const Value& v) {
  return T::from_json(from_value(v));
}

}  // namespace vornic_desktop::json
