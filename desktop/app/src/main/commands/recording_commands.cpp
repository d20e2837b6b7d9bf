#include "main/commands/recording_commands.h"

#include "main/recording.h"

namespace vornic_desktop::commands {

namespace {

// The program always gives commands the handle; a command run without one has nothing to drive.
Answer without_app() { return reject("нет приложения"); }

}  // namespace

Answer start_recording_cmd(const AppHandle& app) {
  AppState& s = *app.state;
  if (is_recording(s)) return null();
  auto st = start_recording(app);
  if (st) return null();
  if (!is_recording(s)) set_status(s, Idle{});
  return reject("Запись не началась: " + st.error().root_message());
}

Answer stop_recording_cmd(const AppHandle& app) {
  if (!is_recording(*app.state)) return null();
  if (auto st = stop_recording(app, false); !st) return reject(st.error());
  return null();
}

void add_recording_commands(Registry& reg) {
  reg.add_async("start_recording_cmd", {},
                [](Context& c) -> Answer { return c.app ? start_recording_cmd(*c.app) : without_app(); });
  reg.add_async("stop_recording_cmd", {},
                [](Context& c) -> Answer { return c.app ? stop_recording_cmd(*c.app) : without_app(); });
}

}  // namespace vornic_desktop::commands
