#include "main/app_handle.h"

#include <exception>
#include <thread>

#include "diag/log.h"

namespace vornic_desktop {

bool start_detached(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      // A thread body that lets an exception out would end the whole program.
      try {
        body();
      } catch (const std::exception& e) {
        diag::log::error(kLogTarget, "Внутренняя ошибка фонового потока: {}", e.what());
      } catch (...) {
        diag::log::error(kLogTarget, "Внутренняя ошибка фонового потока");
      }
    }).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vornic_desktop
