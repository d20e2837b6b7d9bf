#include "platform/main_loop.h"

#include <glib.h>

#include <atomic>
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

std::atomic<int> running_loops{0};

gboolean run_queued(gpointer p) {
  run_guarded(*static_cast<std::function<void()>*>(p));
  return G_SOURCE_REMOVE;
}

void delete_queued(gpointer p) { delete static_cast<std::function<void()>*>(p); }

}  // namespace

Running::Running() { running_loops.fetch_add(1); }
Running::~Running() { running_loops.fetch_sub(1); }

bool running() { return running_loops.load() > 0; }

bool is_owner() { return g_main_context_is_owner(g_main_context_default()); }

void run(std::function<void()> fn) {
  GMainContext* ctx = g_main_context_default();
  if (g_main_context_is_owner(ctx)) {
    run_guarded(fn);
    return;
  }
  auto* heap = new std::function<void()>(std::move(fn));
  if (running()) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_queued, heap, delete_queued);
    g_source_attach(source, ctx);
    g_source_unref(source);
    return;
  }
  // No loop runs: GLib takes the free context and runs the work here, as a program without a loop expects.
  g_main_context_invoke_full(ctx, G_PRIORITY_DEFAULT, run_queued, heap, delete_queued);
}

}  // namespace vornic_desktop::main_loop
