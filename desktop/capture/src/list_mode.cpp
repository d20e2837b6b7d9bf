#include "list_mode.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "call_window.h"
#include "image_codec.h"
#include "log.h"
#include "window_list.h"
#include "x11_windows.h"

namespace vornic_capture {
namespace {

std::optional<std::string> dataUrl(std::string_view type, const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return std::nullopt;
  return "data:" + std::string(type) + ";base64," + base64(*bytes);
}

}  // namespace

int runListWindows() {
  auto opened = X11WindowSystem::open();
  auto snap = opened ? (*opened)->snapshot(false) : Result<Snapshot>(std::unexpected(opened.error()));
  if (!snap) {
    logLine("нет доступа к записи экрана");
    return 3;
  }
  X11WindowSystem& x = **opened;

  std::optional<uint32_t> suggested;
  if (auto call = findCallWindow(*snap)) suggested = call->id;
  std::vector<uint32_t> ids;
  for (const auto& w : listedWindows(*snap, suggested))
    if (w.onScreen) ids.push_back(w.id);
  // Covered parts of a newly redirected window appear once its application has repainted them.
  if (x.prepareCapture(ids)) std::this_thread::sleep_for(std::chrono::milliseconds(150));

  EntryPictures pictures;
  pictures.icon = [&](const WindowInfo& w) -> std::optional<std::string> {
    auto img = x.icon(w.id, 64);
    return img ? dataUrl("image/png", encodePng(*img)) : std::nullopt;
  };
  pictures.thumb = [&](const WindowInfo& w) -> std::optional<std::string> {
    auto img = x.capture(w.id);
    if (!img) return std::nullopt;
    const auto [tw, th] = thumbnailSize(w.width, w.height);
    return dataUrl("image/jpeg", encodeJpeg(scaleImage(*img, tw, th), 70));
  };
  const std::string line = windowListJson(*snap, pictures) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vornic_capture
