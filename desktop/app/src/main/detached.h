// Detached threads of the core started through the handle (its start_thread guards the body: an exception
// is logged, never std::terminate). A thread that cannot be started is a fatal fault, which the fault
// handler logs before the process ends.
//
//   spawn_detached(app, "Скачивание модели", [app] { run_model_download(app, DownloadKind::Repeat, fetch); });
#pragma once

#include <functional>
#include <string_view>

#include "main/app_handle.h"

namespace vornic_desktop {

// `what` names the thread in the fatal fault's log line: "{what}: поток не запустился".
void spawn_detached(const AppHandle& app, std::string_view what, std::function<void()> body);

}  // namespace vornic_desktop
