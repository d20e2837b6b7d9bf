#include "main/commands/registry.h"

#include <exception>
#include <thread>

#include "diag/log.h"

namespace vornic_desktop::commands {

json::Ordered dynamic(const json::Value& v) { return json::Ordered(v); }

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

Args::Args(std::string_view command, std::string_view json_text) : command_(command) {
  // The page hands over an object, not a text of its own: the readers' reasons carry no text position.
  auto value = json::parse(json_text);
  if (value && value->is_object()) root_ = json::from_value(*value);
  else root_.kind = json::Node::Kind::Object;
}

const json::Node* Args::find(std::string_view key) const {
  const json::Node* found = nullptr;
  for (const auto& [k, v] : root_.members)
    if (k == key) found = &v;
  return found;
}

Registry& Registry::add(std::string name, bool async, Handler handler) {
  for (Entry& e : entries_)
    if (e.name == name) {
      e.async = async;
      e.handler = std::make_shared<Handler>(std::move(handler));
      return *this;
    }
  entries_.push_back(Entry{std::move(name), async, std::make_shared<Handler>(std::move(handler))});
  return *this;
}

const Registry::Entry* Registry::find(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

bool Registry::has(std::string_view name) const { return find(name) != nullptr; }

bool Registry::is_async(std::string_view name) const {
  const Entry* e = find(name);
  return e != nullptr && e->async;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) out.push_back(e.name);
  return out;
}

std::expected<std::string, std::string> Registry::run(const Handler& handler, Context& ctx, std::string_view name,
                                                      std::string_view args_json) {
  try {
    const Args args(name, args_json);
    Answer answer = handler(ctx, args);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return json::dump(*answer);
  } catch (const std::exception& e) {
    diag::log::error(kLogTarget, "Команда {} упала: {}", name, e.what());
    return std::unexpected(fmt::format("команда {} упала: {}", name, e.what()));
  } catch (...) {
    diag::log::error(kLogTarget, "Команда {} упала", name);
    return std::unexpected(fmt::format("команда {} упала", name));
  }
}

namespace {

void answer(webview::Reply& reply, std::expected<std::string, std::string> result) {
  if (result) reply.resolve(std::move(*result));
  else reply.reject(std::move(result.error()));
}

}  // namespace

bool Registry::dispatch(Context ctx, webview::Call call) const {
  const Entry* e = find(call.command);
  if (e == nullptr) return false;
  if (!call.reply) return true;
  if (!e->async) {
    answer(*call.reply, run(*e->handler, ctx, call.command, call.args_json));
    return true;
  }
  try {
    std::thread([ctx, handler = e->handler, call]() mutable {
      try {
        answer(*call.reply, run(*handler, ctx, call.command, call.args_json));
      } catch (...) {
        call.reply->reject(fmt::format("команда {} упала", call.command));
      }
    }).detach();
  } catch (const std::exception& ex) {
    diag::log::error(kLogTarget, "Команда {}: поток не запустился: {}", call.command, ex.what());
    call.reply->reject(fmt::format("команда {}: поток не запустился: {}", call.command, ex.what()));
  }
  return true;
}

}  // namespace vornic_desktop::commands
