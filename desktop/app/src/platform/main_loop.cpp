#include "platform/main_loop.h"

#include <glib.h>

#include <exception>

#include "diag/log.h"

namespace vornic_desktop::main_loop {

namespace {

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    diag::log::error(kLogTarget, "Ошибка в главном цикле: {}", e.what());
  } catch (...) {
    diag::log::error(kLogTarget, "Ошибка в главном цикле");
  }
}

}  // namespace

bool is_owner() { return g_main_context_is_owner(g_main_context_default()); }

void run(std::function<void()> fn) {
  GMainContext* ctx = g_main_context_default();
  if (g_main_context_is_owner(ctx)) {
    run_guarded(fn);
    return;
  }
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      ctx, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        run_guarded(*static_cast<std::function<void()>*>(p));
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace vornic_desktop::main_loop
