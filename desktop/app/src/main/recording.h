// Recording orchestration: start, stop and discard of the one recording, its live thread, the finishing
// thread that completes the meeting on the server (up to 60 attempts), the summary watcher and its
// notification, processing of leftover recordings, sending pending recordings after a sign-in, and the
// orderly quit. Every operation takes the application handle; log lines go to the target `vornic_desktop`.
//
//   if (auto st = start_recording(app); !st) ...;       // success also while a recording runs
//   (void)stop_recording(app, /*discard=*/false);       // finishing goes on on its own thread
//   spawn_processing(app, pipeline::pending());
//   quit_app(app);                                      // runs once per process
//
// Threads of one recording: the live thread (joined by the finishing or discard thread), then the
// finishing or discard thread, then the summary watcher; all waits go through the handle's sleeper and
// wait_stop, so tests run 60 × 60 s retries in milliseconds.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/app_handle.h"
#include "util/error.h"

namespace vornic_desktop {

// Set while start_recording runs; a second start meanwhile succeeds at once and does nothing.
extern std::atomic<bool> STARTING;
// quit_app's flag: set by the first quit and never cleared, so the quit runs once per process.
extern std::atomic<bool> QUITTING;

// "сначала войдите через Telegram в окне приложения — иначе итог некуда отправить" when signed out (the
// window opens); the folder, meta.json or recorder error otherwise.
Status start_recording(const AppHandle& app);
// Callers call it only while the status is Recording; a second stop of the same recording (tray, page and
// quit at once) finds it stopped and succeeds without doing anything. A discard makes the folder
// non-pending on disk before anything slow happens.
Status stop_recording(const AppHandle& app, bool discard);
// The tray's "toggle": stop when recording, else start; failures become the note and the log line.
void toggle_recording(const AppHandle& app);
// Starts the live thread over `dir`, replacing (not joining) a worker still stored.
void start_live(const AppHandle& app, const stdfs::path& dir);
// Starts the summary watcher thread for the server meeting: 90 polls 20 s apart, then the notification
// "Итог готов" / "Summary is ready" and the event "summary-ready".
void watch_summary(const AppHandle& app, std::string meeting_id);
// Starts the processing thread over the folders, in order. A folder that another run is processing, or
// that belongs to the recording being started or running, is left alone.
void spawn_processing(const AppHandle& app, std::vector<stdfs::path> dirs);
// After a sign-in: while Idle, the pending recordings go to processing.
void send_pending(const AppHandle& app);
// Starts the quit thread once per process: stop, wait ≤ 30 s for finishing jobs, keep-awake off,
// crash marker removed, exit code 0.
void quit_app(const AppHandle& app);
// The running recording's server meeting id from its live.json; none when not recording or not known.
std::optional<std::string> current_meeting_id(AppState& s);

}  // namespace vornic_desktop
