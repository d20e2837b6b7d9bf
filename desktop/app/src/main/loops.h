// The two background loops of the running application: every 600 s the upkeep (a missing model is
// downloaded again, pending recordings are re-sent while nothing else runs), every second the tray's
// recording label and the digital-silence watchdog. Each loop is one cycle function over injected parts,
// run after a sleep through the handle's sleeper, so tests drive cycles directly.
//
//   SilenceWatch watch;                       // the 1 s loop's own counters, one per thread
//   watch_cycle(*app.state, watch);           // label + counters; warns once per recording
//   upkeep_cycle(*app.state, deps);           // deps: the model, the sign-in and processing, injected
//   start_loops(app, deps);                   // both detached threads, forever
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "main/app_handle.h"

namespace vornic_desktop {

inline constexpr std::chrono::seconds kUpkeepPeriod{600};
inline constexpr std::chrono::seconds kWatchPeriod{1};
inline constexpr uint32_t kMicDeadTicks = 300;
inline constexpr uint32_t kSystemDeadTicks = 600;

inline constexpr std::string_view kMicSilentText =
    "Микрофон 5 минут пишет цифровую тишину — не тот микрофон, он выключен в системе или нет доступа к микрофону";
inline constexpr std::string_view kSystemSilentText =
    "Звук собеседников 10 минут — цифровая тишина (собеседники молчат, звонок не на этом компьютере или нет "
    "доступа к записи)";

// The 1 s loop's state, carried from one cycle to the next.
struct SilenceWatch {
  std::optional<stdfs::path> watched_dir;
  uint32_t mic_dead_ticks = 0;
  uint32_t system_dead_ticks = 0;
  bool mic_warned = false;
  bool system_warned = false;
};

// What one watch cycle warned about (each at most once per recording folder).
struct SilenceWarnings {
  bool mic = false;
  bool system = false;
};

// One cycle after its sleep: nothing unless Recording; else the tray's "status" item shows rec_label of
// the elapsed whole seconds, the counters follow the tails of mic.wav and system.wav, and a threshold
// reached for the first time in this folder logs its warning.
SilenceWarnings watch_cycle(AppState& s, SilenceWatch& watch);

// What the upkeep reaches besides AppState (the application's own come from the start-up).
struct UpkeepDeps {
  std::function<bool()> model_ready;
  // Takes models::LOCK without waiting and releases it at once; false when a download holds it.
  std::function<bool()> model_lock_free;
  std::function<void()> start_repeat_download;
  std::function<bool()> logged_in;
  std::function<std::vector<stdfs::path>()> pending;
  std::function<void(std::vector<stdfs::path>)> spawn_processing;
};

// One upkeep cycle after its sleep. With the model ready: while Idle, no finishing job and signed in, the
// pending recordings except the one being recorded go to processing. Without it: a download starts unless
// one holds the lock.
void upkeep_cycle(AppState& s, const UpkeepDeps& deps);

// Sleeps `period` through the sleeper, runs the cycle, and again while `more` says so (forever when
// empty). A cycle's exception is logged and the loop goes on.
void run_loop(Sleeper& sleeper, std::chrono::nanoseconds period, const std::function<void()>& cycle,
              const std::function<bool()>& more = {});

// The 600 s loop, then the 1 s loop, each on a detached thread of its own.
void start_loops(const AppHandle& app, UpkeepDeps deps);

}  // namespace vornic_desktop
