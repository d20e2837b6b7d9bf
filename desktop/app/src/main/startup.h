// The start of vornic-desktop: main's steps in their order (logger, crash marker, the start line, settings,
// the server client, the diagnostics sender, the application with its notifications, launch at login,
// commands and setup hook), the setup hook (tray, AppState, leftover recordings, launch at login, the
// window, the model download, the two loops) and the run loop.
//
//   int main(int argc, char** argv) { return vornic_desktop::run_program(argc, argv); }
//
// Arguments: "--autostart" marks a launch at login (the window then opens only when nobody is signed in).
// Environment: VORNIC_SERVER (server address without a settings file), VORNIC_KEYRING (keyring service
// name), VORNIC_CAPTURE_BIN (the capture program), SPDLOG_LEVEL (log filter), the XDG folders
// (XDG_DATA_HOME, XDG_STATE_HOME, XDG_CONFIG_HOME for the autostart entry); for tests only,
// VORNIC_MODEL_URLS replaces the model download addresses (models::published).
// A launch while the program already runs opens the running program's window and exits with 0.
#pragma once

namespace vornic_desktop {

// Runs the application until the orderly quit; the process's exit code (0 after the quit, 1 when the
// application cannot start: "ошибка запуска приложения: …").
int run_program(int argc, char** argv);

}  // namespace vornic_desktop
