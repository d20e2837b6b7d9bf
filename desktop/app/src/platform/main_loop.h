// Work carried over to the GLib default main loop, where GTK and WebKit live.
//
//   main_loop::run([w] { gtk_widget_show(w); });   // any thread
//
// The work runs at once when the caller already owns the main context (it is on the main loop), else it
// is queued there. An exception it throws is logged ("Ошибка в главном цикле: …"), never passed into GLib.
// While a `Running` guard lives (the application's loop), work from another thread is always queued: the
// loop lets go of the context between two iterations, and GLib would otherwise run GTK calls right on the
// calling thread in that gap.
#pragma once

#include <functional>

namespace vornic_desktop::main_loop {

void run(std::function<void()> fn);

// Whether the calling thread owns the default main context (runs the main loop, or nobody runs one).
bool is_owner();

// Whether the application's loop runs: a `Running` guard lives.
bool running();

// Marks the default main loop as running for the guard's life.
class Running {
 public:
  Running();
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

}  // namespace vornic_desktop::main_loop
