#include "main/detached.h"

#include <exception>

#include "diag/log.h"

namespace vornic_desktop {

void spawn_detached(const AppHandle& app, std::string_view what, std::function<void()> body) {
  if (app.start_thread(std::move(body))) return;
  diag::log::error(kLogTarget, "{}: поток не запустился", what);
  std::terminate();
}

}  // namespace vornic_desktop
