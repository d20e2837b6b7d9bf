#include "window_list.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "call_window.h"
#include "text.h"

namespace vornic_capture {

std::vector<WindowInfo> listedWindows(const Snapshot& snapshot, std::optional<uint32_t> suggested) {
  std::vector<WindowInfo> out;
  for (const auto& w : snapshot.windows) {
    if (!w.app || !w.normalLayer || w.width < 300 || w.height < 200 || appIs(w, AppKind::Own)) continue;
    out.push_back(w);
  }
  auto rank = [&](const WindowInfo& w) { return w.id == suggested ? 0 : w.onScreen ? 1 : 2; };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  if (out.size() > 30) out.resize(30);
  return out;
}

std::pair<int, int> thumbnailSize(double w, double h) {
  const double scale = 560.0 / std::max(w, 1.0);
  return {static_cast<int>(w * scale), static_cast<int>(h * scale)};
}

std::string windowListJson(const Snapshot& snapshot, const EntryPictures& pictures) {
  std::optional<uint32_t> suggested;
  if (auto call = findCallWindow(snapshot)) suggested = call->id;

  // One icon per application (process), a failure remembered as an empty text.
  std::map<int64_t, std::string> icons;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& w : listedWindows(snapshot, suggested)) {
    nlohmann::json e;
    e["id"] = w.id;
    e["app"] = utf8Lossy(w.app->name);
    e["title"] = utf8Lossy(w.title);
    e["suggested"] = w.id == suggested;
    e["on_screen"] = w.onScreen;
    // Windows that name no process get an icon of their own.
    const int64_t key = w.app->pid > 0 ? w.app->pid : -1 - static_cast<int64_t>(w.id);
    auto it = icons.find(key);
    if (it == icons.end()) it = icons.emplace(key, pictures.icon ? pictures.icon(w).value_or("") : "").first;
    if (!it->second.empty()) e["icon"] = it->second;
    if (pictures.thumb) {
      if (auto thumb = pictures.thumb(w)) e["thumb"] = *thumb;
    }
    list.push_back(std::move(e));
  }
  const std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // "/" appears only inside strings, so escaping every one keeps the JSON valid.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace vornic_capture
