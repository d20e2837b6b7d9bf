// TEST-ONLY STAND-IN — delete once the orchestration and OS services (send_pending, current_meeting_id,
// open_url) are built into the main module. It lets the page-command tests link before then; the
// commands' tests replace send_pending and open_url with recorders of their own, so only
// current_meeting_id's behaviour matters here: the running recording's meeting id from its live.json.
#include "main/os_services.h"
#include "main/recording.h"
#include "pipeline/live.h"

namespace vornic_desktop {

void send_pending(const AppHandle&) {}

std::optional<std::string> current_meeting_id(AppState& s) {
  std::lock_guard lock(s.status_mutex);
  const auto* rec = std::get_if<Recording>(&s.status);
  if (rec == nullptr) return std::nullopt;
  auto live = pipeline::live::State::load(rec->dir);
  if (!live) return std::nullopt;
  return live->meeting_id;
}

Status open_url(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return fail("разрешены только http(s)-ссылки");
  return {};
}

}  // namespace vornic_desktop
