#include "main/detached.h"

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "diag/log.h"

namespace vornic_desktop {

namespace {
constexpr std::string_view kTarget = "vornic_desktop";
}

void spawn_detached(std::string_view what, std::function<void()> body) {
  try {
    std::thread([what = std::string(what), body = std::move(body)] {
      try {
        body();
      } catch (const std::exception& e) {
        diag::log::error(kTarget, "{}: внутренняя ошибка: {}", what, e.what());
      } catch (...) {
        diag::log::error(kTarget, "{}: внутренняя ошибка", what);
      }
    }).detach();
  } catch (const std::system_error& e) {
    diag::log::error(kTarget, "{}: поток не запустился: {}", what, e.what());
    std::terminate();
  }
}

}  // namespace vornic_desktop
