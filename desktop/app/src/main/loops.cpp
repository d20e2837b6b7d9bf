#include "main/loops.h"

#include <algorithm>
#include <exception>

#include "diag/log.h"
#include "main/detached.h"

namespace vornic_desktop {

namespace {

uint64_t elapsed_seconds(MonoTime started, MonoTime now) {
  if (now <= started) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - started).count());
}

}  // namespace

SilenceWarnings watch_cycle(AppState& s, SilenceWatch& w) {
  const auto rec = recording_copy(s);
  if (!rec) return {};
  s.tray->set_item_text("status",
                        rec_label(elapsed_seconds(rec->started, s.clock.monotonic()), rec->system_ok, rec->mic_ok));

  uint32_t system_candidate = 1;
  if (w.watched_dir == rec->dir) {
    ++w.mic_dead_ticks;
    system_candidate = w.system_dead_ticks + 1;
  } else {
    w = SilenceWatch{rec->dir, 1, 0, false, false};
  }
  if (!tail_dead(rec->dir / "mic.wav")) w.mic_dead_ticks = 0;
  w.system_dead_ticks = 0;
  if (rec->system_ok && tail_dead(rec->dir / "system.wav")) w.system_dead_ticks = system_candidate;

  SilenceWarnings out;
  if (w.mic_dead_ticks >= kMicDeadTicks && !w.mic_warned) {
    w.mic_warned = out.mic = true;
    diag::log::warn(kLogTarget, "{}", kMicSilentText);
  }
  if (w.system_dead_ticks >= kSystemDeadTicks && !w.system_warned) {
    w.system_warned = out.system = true;
    diag::log::warn(kLogTarget, "{}", kSystemSilentText);
  }
  return out;
}

void upkeep_cycle(AppState& s, const UpkeepDeps& deps) {
  if (!deps.model_ready()) {
    if (deps.model_lock_free()) deps.start_repeat_download();
    return;
  }
  if (!is_idle(s) || s.busy_jobs->load() != 0) return;
  if (!deps.logged_in()) return;
  std::optional<stdfs::path> current;
  if (auto rec = recording_copy(s)) current = rec->dir;
  std::vector<stdfs::path> dirs = deps.pending();
  if (current) std::erase_if(dirs, [&](const stdfs::path& d) { return d == *current; });
  if (dirs.empty()) return;
  diag::log::info(kLogTarget, "Досылаю записи, которые не ушли раньше: {}", dirs.size());
  deps.spawn_processing(std::move(dirs));
}

void run_loop(Sleeper& sleeper, std::chrono::nanoseconds period, const std::function<void()>& cycle,
              const std::function<bool()>& more) {
  do {
    sleeper.sleep_for(period);
    try {
      cycle();
    } catch (const std::exception& e) {
      diag::log::error(kLogTarget, "Фоновый цикл: {}", e.what());
    }
  } while (!more || more());
}

void start_loops(const AppHandle& app, UpkeepDeps deps) {
  spawn_detached(app, "Цикл 600 с", [app, deps = std::move(deps)] {
    run_loop(*app.sleeper, kUpkeepPeriod, [&] { upkeep_cycle(*app.state, deps); });
  });
  spawn_detached(app, "Цикл 1 с", [app] {
    SilenceWatch watch;
    run_loop(*app.sleeper, kWatchPeriod, [&] { (void)watch_cycle(*app.state, watch); });
  });
}

}  // namespace vornic_desktop
