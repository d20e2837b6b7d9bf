#include "util/json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "util/utf8.h"

namespace vornic_desktop::json {

namespace {

constexpr int kMaxDepth = 128;

// Numbers are read in the C locale: the GUI toolkit switches LC_NUMERIC to the user's locale, where a
// comma may be the decimal separator and plain strtod would read "1.5" as 1.
double strtod_c(const char* text) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  return ::strtod_l(text, nullptr, c_locale);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Node> document() {
    skip_ws();
    if (at_end()) return error("EOF while parsing a value");
    Node root;
    if (auto st = value(root, 0); !st) return std::unexpected(std::move(st.error()));
    skip_ws();
    if (!at_end()) return error("trailing characters");
    return root;
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  void advance() {
    if (s_[pos_] == '\n') {
      ++line_, column_ = 0;
    } else {
      ++column_;
    }
    ++pos_;
  }

  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  std::unexpected<Error> error(std::string_view what) const {
    return failf("{} at line {} column {}", what, line_, column_);
  }

  void mark(Node& n) const {
    n.from_text = true;
    n.line = line_;
    n.column = column_;
  }

  Status value(Node& out, int depth) {
    if (depth >= kMaxDepth) return error("recursion limit exceeded");
    switch (peek()) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"':
        out.kind = Node::Kind::String;
        if (auto st = string(out.string); !st) return st;
        mark(out);
        return {};
      case 't': return literal("true", out, Node::Kind::Bool, true);
      case 'f': return literal("false", out, Node::Kind::Bool, false);
      case 'n': return literal("null", out, Node::Kind::Null, false);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        advance();
        return error("expected value");
    }
  }

  Status literal(std::string_view word, Node& out, Node::Kind kind, bool b) {
    for (char c : word) {
      if (at_end()) return error("EOF while parsing a value");
      if (peek() != c) {
        advance();
        return error("expected ident");
      }
      advance();
    }
    out.kind = kind;
    out.boolean = b;
    mark(out);
    return {};
  }

  Status number(Node& out) {
    const size_t start = pos_;
    bool is_float = false;
    if (peek() == '-') advance();
    if (at_end()) return error("EOF while parsing a value");
    if (peek() == '0') {
      advance();
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) advance();
    } else {
      return error("invalid number");
    }
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) return error("invalid number");
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) return error("invalid number");
      while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) advance();
    }
    const std::string text(s_.substr(start, pos_ - start));
    mark(out);
    if (!is_float) {
      errno = 0;
      char* end = nullptr;
      if (text[0] == '-') {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno == 0) {
          out.kind = Node::Kind::Int, out.integer = v;
          return {};
        }
      } else {
        const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (errno == 0) {
          if (v <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
            out.kind = Node::Kind::Int, out.integer = static_cast<int64_t>(v);
          } else {
            out.kind = Node::Kind::UInt, out.unsigned_integer = v;
          }
          return {};
        }
      }
    }
    const double v = strtod_c(text.c_str());
    if (!std::isfinite(v)) return error("number out of range");
    out.kind = Node::Kind::Float, out.number = v;
    return {};
  }

  Status hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return error("EOF while parsing a string");
      const char c = peek();
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else {
        advance();
        return error("invalid escape");
      }
      out = out * 16 + d;
      advance();
    }
    return {};
  }

  Status escape(std::string& out) {
    if (at_end()) return error("EOF while parsing a string");
    const char c = peek();
    advance();
    switch (c) {
      case '"': out += '"'; return {};
      case '\\': out += '\\'; return {};
      case '/': out += '/'; return {};
      case 'b': out += '\b'; return {};
      case 'f': out += '\f'; return {};
      case 'n': out += '\n'; return {};
      case 'r': out += '\r'; return {};
      case 't': out += '\t'; return {};
      case 'u': break;
      default: return error("invalid escape");
    }
    uint32_t cp;
    if (auto st = hex4(cp); !st) return st;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
        return error("unexpected end of hex escape");
      advance(), advance();
      uint32_t low;
      if (auto st = hex4(low); !st) return st;
      if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, cp);
    return {};
  }

  Status string(std::string& out) {
    advance();  // opening quote
    for (;;) {
      if (at_end()) return error("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return {};
      }
      if (c == '\\') {
        advance();
        if (auto st = escape(out); !st) return st;
        continue;
      }
      if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
      if (c < 0x80) {
        out += static_cast<char>(c);
        advance();
        continue;
      }
      size_t p = pos_;
      const char32_t cp = utf8::next(s_, p);
      if (cp == 0xFFFD && !(p - pos_ == 3 && s_.substr(pos_, 3) == "\xEF\xBF\xBD"))
        return error("invalid unicode code point");
      out.append(s_.substr(pos_, p - pos_));
      column_ += 1;
      pos_ = p;
    }
  }

  Status array(Node& out, int depth) {
    out.kind = Node::Kind::Array;
    advance();
    skip_ws();
    if (at_end()) return error("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      mark(out);
      return {};
    }
    for (;;) {
      skip_ws();
      if (at_end()) return error("EOF while parsing a list");
      Node item;
      if (auto st = value(item, depth + 1); !st) return st;
      out.items.push_back(std::move(item));
      skip_ws();
      if (at_end()) return error("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        skip_ws();
        if (!at_end() && peek() == ']') return error("trailing comma");
        continue;
      }
      if (peek() == ']') {
        advance();
        mark(out);
        return {};
      }
      return error("expected `,` or `]`");
    }
  }

  Status object(Node& out, int depth) {
    out.kind = Node::Kind::Object;
    advance();
    skip_ws();
    if (at_end()) return error("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      mark(out);
      return {};
    }
    for (;;) {
      skip_ws();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() != '"') return error("key must be a string");
      std::string key;
      if (auto st = string(key); !st) return st;
      skip_ws();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() != ':') return error("expected `:`");
      advance();
      skip_ws();
      if (at_end()) return error("EOF while parsing a value");
      Node member;
      if (auto st = value(member, depth + 1); !st) return st;
      out.members.emplace_back(std::move(key), std::move(member));
      skip_ws();
      if (at_end()) return error("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        skip_ws();
        if (!at_end() && peek() == '}') return error("trailing comma");
        continue;
      }
      if (peek() == '}') {
        advance();
        mark(out);
        return {};
      }
      return error("expected `,` or `}`");
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  size_t line_ = 1, column_ = 0;
};

}  // namespace

Result<Node> parse_node(std::string_view text) { return Parser(text).document(); }

Result<Value> parse(std::string_view text) {
  auto node = parse_node(text);
  if (!node) return std::unexpected(std::move(node.error()));
  return to_value(*node);
}

Node from_value(const Value& v) {
  Node n;
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: n.kind = Node::Kind::Null; break;
    case Value::value_t::boolean: n.kind = Node::Kind::Bool, n.boolean = v.get<bool>(); break;
    case Value::value_t::number_integer: n.kind = Node::Kind::Int, n.integer = v.get<int64_t>(); break;
    case Value::value_t::number_unsigned: {
      const auto u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        n.kind = Node::Kind::Int, n.integer = static_cast<int64_t>(u);
      } else {
        n.kind = Node::Kind::UInt, n.unsigned_integer = u;
      }
      break;
    }
    case Value::value_t::number_float: n.kind = Node::Kind::Float, n.number = v.get<double>(); break;
    case Value::value_t::string: n.kind = Node::Kind::String, n.string = v.get<std::string>(); break;
    case Value::value_t::array:
      n.kind = Node::Kind::Array;
      for (const auto& item : v) n.items.push_back(from_value(item));
      break;
    case Value::value_t::object:
      n.kind = Node::Kind::Object;
      for (const auto& [k, item] : v.items()) n.members.emplace_back(k, from_value(item));
      break;
    case Value::value_t::binary: n.kind = Node::Kind::Null; break;
  }
  return n;
}

Value to_value(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return nullptr;
    case Node::Kind::Bool: return n.boolean;
    case Node::Kind::Int: return n.integer;
    case Node::Kind::UInt: return n.unsigned_integer;
    case Node::Kind::Float: return n.number;
    case Node::Kind::String: return n.string;
    case Node::Kind::Array: {
      Value a = Value::array();
      for (const Node& item : n.items) a.push_back(to_value(item));
      return a;
    }
    case Node::Kind::Object: {
      Value o = Value::object();
      for (const auto& [k, item] : n.members) o[k] = to_value(item);
      return o;
    }
  }
  return nullptr;
}

std::string dump(const Value& v, int indent) { return v.dump(indent, ' ', false, Value::error_handler_t::replace); }

std::string dump(const Ordered& v, int indent) { return v.dump(indent, ' ', false, Ordered::error_handler_t::replace); }

std::string position(const Node& n) {
  if (!n.from_text) return "";
  return fmt::format(" at line {} column {}", n.line, n.column);
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return fmt::format("boolean `{}`", n.boolean);
    case Node::Kind::Int: return fmt::format("integer `{}`", n.integer);
    case Node::Kind::UInt: return fmt::format("integer `{}`", n.unsigned_integer);
    case Node::Kind::Float: return fmt::format("floating point `{}`", n.number);
    case Node::Kind::String: return fmt::format("string {}", debug_quote(n.string));
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

std::unexpected<Error> type_error(const Node& found, std::string_view expected) {
  return failf("invalid type: {}, expected {}{}", describe(found), expected, position(found));
}

Status read_field(const Node& n, std::string& out) {
  if (n.kind != Node::Kind::String) return type_error(n, "a string");
  out = n.string;
  return {};
}

Status read_field(const Node& n, bool& out) {
  if (n.kind != Node::Kind::Bool) return type_error(n, "a boolean");
  out = n.boolean;
  return {};
}

Status read_field(const Node& n, double& out) {
  switch (n.kind) {
    case Node::Kind::Int: out = static_cast<double>(n.integer); return {};
    case Node::Kind::UInt: out = static_cast<double>(n.unsigned_integer); return {};
    case Node::Kind::Float: out = n.number; return {};
    default: return type_error(n, "f64");
  }
}

Status read_field(const Node& n, int64_t& out) {
  if (n.kind == Node::Kind::Int) {
    out = n.integer;
    return {};
  }
  if (n.kind == Node::Kind::UInt)
    return failf("invalid value: integer `{}`, expected i64{}", n.unsigned_integer, position(n));
  return type_error(n, "i64");
}

Status read_field(const Node& n, uint64_t& out) {
  if (n.kind == Node::Kind::UInt) {
    out = n.unsigned_integer;
    return {};
  }
  if (n.kind == Node::Kind::Int) {
    if (n.integer < 0) return failf("invalid value: integer `{}`, expected u64{}", n.integer, position(n));
    out = static_cast<uint64_t>(n.integer);
    return {};
  }
  return type_error(n, "u64");
}

Status read_field(const Node& n, uint32_t& out) {
  if (n.kind == Node::Kind::Int && n.integer >= 0 && n.integer <= std::numeric_limits<uint32_t>::max()) {
    out = static_cast<uint32_t>(n.integer);
    return {};
  }
  if (n.kind == Node::Kind::Int) return failf("invalid value: integer `{}`, expected u32{}", n.integer, position(n));
  if (n.kind == Node::Kind::UInt)
    return failf("invalid value: integer `{}`, expected u32{}", n.unsigned_integer, position(n));
  return type_error(n, "u32");
}

Status read_field(const Node& n, Node& out) {
  out = n;
  return {};
}

Status read_field(const Node& n, Value& out) {
  out = to_value(n);
  return {};
}

Record& Record::add(std::string key, Presence presence, std::function<Status(const Node&)> read) {
  fields_.push_back(Field{std::move(key), presence, std::move(read)});
  return *this;
}

Status Record::read(const Node& n) {
  if (n.kind == Node::Kind::Object) return read_object(n);
  if (n.kind == Node::Kind::Array) return read_array(n);
  return type_error(n, "struct " + name_);
}

Status Record::read_object(const Node& n) {
  std::vector<bool> seen(fields_.size(), false);
  for (const auto& [key, value] : n.members) {
    size_t i = 0;
    while (i < fields_.size() && fields_[i].key != key) ++i;
    if (i == fields_.size()) continue;
    // Repeated keys only survive in documents read from text; dynamic values keep the last one.
    if (seen[i]) return failf("duplicate field `{}`{}", key, position(value));
    seen[i] = true;
    if (auto st = fields_[i].read(value); !st) return st;
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!seen[i] && fields_[i].presence == Presence::Required)
      return failf("missing field `{}`{}", fields_[i].key, position(n));
  }
  return {};
}

Status Record::read_array(const Node& n) {
  const auto expected = [&] { return fmt::format("struct {} with {} elements", name_, fields_.size()); };
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i >= n.items.size()) {
      // Trailing optional or defaulted fields may be left out.
      for (size_t j = i; j < fields_.size(); ++j) {
        if (fields_[j].presence == Presence::Required)
          return failf("invalid length {}, expected {}{}", n.items.size(), expected(), position(n));
      }
      return {};
    }
    if (auto st = fields_[i].read(n.items[i]); !st) return st;
  }
  if (n.items.size() > fields_.size())
    return failf("invalid length {}, expected {}{}", n.items.size(), expected(), position(n));
  return {};
}

}  // namespace vornic_desktop::json
