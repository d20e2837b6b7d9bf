// The IPC command layer: named commands with JSON arguments, decoded by key before the command runs,
// run on the delivering thread (sync) or on a thread of their own (async), answered exactly once.
//
//   commands::Registry reg;
//   reg.add_sync("recording_state", {}, [](commands::Context& c) -> commands::Answer {
//     return recording_state(c.state).to_ordered();
//   });
//   reg.add_async("meetings_list", {"limit"}, [](commands::Context& c, uint32_t limit) -> commands::Answer {
//     auto v = c.state.api->send(http::Method::Get, "/meetings?limit=" + std::to_string(limit));
//     if (!v) return commands::reject(v.error());
//     return commands::dynamic(*v);
//   });
//   app.on_command([&](webview::Call call) { return reg.dispatch(ctx, std::move(call)); });
//
// Argument types: std::string, bool, int64_t, uint32_t, uint64_t, double, json::Value, records with
// from_json, std::vector<T> and std::optional<T> (missing or null gives none). Keys are as the page
// sends them (camelCase); keys that no argument names are ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "main/app_handle.h"
#include "main/app_state.h"
#include "platform/webview.h"
#include "util/error.h"
#include "util/json.h"

namespace vornic_desktop::commands {

// What commands reach of the application besides AppState: events to the page and the window.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  virtual void open_settings() = 0;
};

struct Context {
  AppState& state;
  Shell& shell;
  // The whole handle, for commands that start the core's operations (send_pending after a sign-in, the
  // recording commands). The program always sets it; tests of commands that need none leave it empty.
  const AppHandle* app = nullptr;
};

// A command's result (records keep their declared key order, dynamic values their sorted order) or the
// plain text the page shows.
using Answer = std::expected<json::Ordered, std::string>;

inline std::unexpected<std::string> reject(std::string text) { return std::unexpected(std::move(text)); }
// An error as the page's text: its whole chain.
inline std::unexpected<std::string> reject(const Error& e) { return reject(e.full()); }
// A dynamic value as a result: object keys in ascending byte order.
json::Ordered dynamic(const json::Value& v);
// The answer of a command that returns nothing.
inline Answer null() { return json::Ordered(nullptr); }

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);

// The call's argument object; a value's JSON node by key (the last one when a key repeats).
class Args {
 public:
  Args(std::string_view command, std::string_view json_text);
  const json::Node* find(std::string_view key) const;

  template <class T>
  std::expected<T, std::string> get(std::string_view key) const {
    const json::Node* n = find(key);
    if constexpr (is_optional<T>::value) {
      if (n == nullptr) return T{};
    } else {
      if (n == nullptr) return std::unexpected(invalid_args_text(key, command_, missing_key_text(command_, key)));
    }
    T value{};
    if (auto st = json::read_field(*n, value); !st)
      return std::unexpected(invalid_args_text(key, command_, st.error().full()));
    return value;
  }

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  std::string command_;
  json::Node root_;
};

using Handler = std::function<Answer(Context&, const Args&)>;

namespace detail {
template <class F>
struct fn_traits : fn_traits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(Context&, A...) const> {
  using args = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct fn_traits<R (C::*)(Context&, A...)> {
  using args = std::tuple<std::decay_t<A>...>;
};

// Decodes the arguments in order; the first failure ends the call before the command runs.
template <class Tuple, class F, size_t... I>
Answer decode_and_call(F& fn, Context& ctx, const Args& args, const std::vector<std::string>& keys,
                       std::index_sequence<I...>) {
  Tuple values;
  std::string error;
  const bool ok = ([&] {
    auto v = args.get<std::tuple_element_t<I, Tuple>>(keys[I]);
    if (!v) {
      error = std::move(v.error());
      return false;
    }
    std::get<I>(values) = std::move(*v);
    return true;
  }() && ...);
  if (!ok) return std::unexpected(std::move(error));
  return std::apply([&](auto&&... a) { return fn(ctx, std::move(a)...); }, std::move(values));
}
}  // namespace detail

class Registry {
 public:
  // `keys` names the function's arguments after the Context, in order.
  template <class F>
  Registry& add_sync(std::string name, std::vector<std::string> keys, F fn) {
    return add(std::move(name), false, wrap(std::move(keys), std::move(fn)));
  }
  template <class F>
  Registry& add_async(std::string name, std::vector<std::string> keys, F fn) {
    return add(std::move(name), true, wrap(std::move(keys), std::move(fn)));
  }
  Registry& add(std::string name, bool async, Handler handler);

  bool has(std::string_view name) const;
  bool is_async(std::string_view name) const;
  std::vector<std::string> names() const;  // in registration order

  // Handles the call when the name is registered: a sync command is answered before this returns, an
  // async one on a new thread. False (call untouched) for an unknown name.
  bool dispatch(Context ctx, webview::Call call) const;

  // Decodes and runs one command on the calling thread: the JSON answer or the rejection text. A thrown
  // exception becomes a rejection.
  static std::expected<std::string, std::string> run(const Handler& handler, Context& ctx, std::string_view name,
                                                     std::string_view args_json);

 private:
  template <class F>
  static Handler wrap(std::vector<std::string> keys, F fn) {
    using Tuple = typename detail::fn_traits<F>::args;
    if (keys.size() != std::tuple_size_v<Tuple>) throw std::logic_error("argument keys do not match the function");
    return [keys = std::move(keys), fn = std::move(fn)](Context& ctx, const Args& args) mutable -> Answer {
      return detail::decode_and_call<Tuple>(fn, ctx, args, keys, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
    };
  }

  struct Entry {
    std::string name;
    bool async = false;
    std::shared_ptr<Handler> handler;
  };
  const Entry* find(std::string_view name) const;
  std::vector<Entry> entries_;
};

}  // namespace vornic_desktop::commands
