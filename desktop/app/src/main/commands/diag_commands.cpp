#include "main/commands/diag_commands.h"

#include "main/api_sink.h"

namespace vornic_desktop::commands {

void add_diag_commands(Registry& reg) {
  reg.add_async("send_log", {"note"}, [](Context& c, std::string note) -> Answer {
    auto id = send_log(c.state.api, note);
    if (!id) return reject(id.error());
    return json::Ordered(*id);
  });
}

}  // namespace vornic_desktop::commands
