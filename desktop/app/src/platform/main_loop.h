// Work carried over to the GLib default main loop, where GTK and WebKit live.
//
//   main_loop::run([w] { gtk_widget_show(w); });   // any thread
//
// The work runs at once when the caller already owns the main context (it is on the main loop), else it
// is queued there. An exception it throws is logged ("Ошибка в главном цикле: …"), never passed into GLib.
#pragma once

#include <functional>

namespace vornic_desktop::main_loop {

void run(std::function<void()> fn);

// Whether the calling thread owns the default main context (runs the main loop, or nobody runs one).
bool is_owner();

}  // namespace vornic_desktop::main_loop
