// Detached threads of the core: the body is guarded (an exception is logged, never std::terminate), and a
// thread that cannot be started is a fatal fault, which the fault handler logs before the process ends.
//
//   spawn_detached("Загрузка модели", [app] { run_model_download(app, DownloadKind::Repeat, fetch); });
#pragma once

#include <functional>
#include <string_view>

namespace vornic_desktop {

// `what` names the thread in the log line of an escaped exception: "{what}: внутренняя ошибка: {}".
void spawn_detached(std::string_view what, std::function<void()> body);

}  // namespace vornic_desktop
