// What runs the application once it is up: the tray menu handler and the run-event handler.
//
//   on_tray_click(app, "toggle");                 // a thread of its own runs toggle_recording
//   on_run_event(app, web, event);                // exit without a code: prevented; quit only with a window
#pragma once

#include <string_view>

#include "main/app_handle.h"
#include "platform/webview.h"

namespace vornic_desktop {

// The tray's items by id: "toggle" and "discard" on detached threads of their own, "settings" opens the
// window, "quit" starts the orderly quit; other ids do nothing.
void on_tray_click(const AppHandle& app, std::string_view id);
// The tray's "discard": while Recording, stops and throws the recording away; an error is logged "{:#}".
void discard_click(const AppHandle& app);
// An exit request without a code is always prevented and starts the quit only while a window exists;
// one with a code goes through. A second launch of the program (Reopen) opens the window.
void on_run_event(const AppHandle& app, webview::App& web, webview::RunEvent& e);

}  // namespace vornic_desktop
