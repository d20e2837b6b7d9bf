#include "main/commands/os_commands.h"

#include "main/os_services.h"

namespace vornic_desktop::commands {

void add_os_commands(Registry& reg) {
  reg.add_async("list_windows", {}, [](Context&) -> Answer {
    auto list = list_windows();
    if (!list) return reject(list.error());
    return dynamic(*list);
  });
  reg.add_sync("choose_window", {"windowId"}, [](Context& c, std::optional<uint32_t> id) -> Answer {
    choose_window(c.state, id);
    return null();
  });
  reg.add_sync("screen_access", {"openSettings"},
               [](Context&, bool open) -> Answer { return json::Ordered(screen_access(open)); });
  reg.add_sync("open_url", {"url"}, [](Context&, std::string url) -> Answer {
    if (auto st = open_url(url); !st) return reject(st.error());
    return null();
  });
  reg.add_async("save_text", {"name", "content"}, [](Context&, std::string name, std::string content) -> Answer {
    auto path = save_text(name, content);
    if (!path) return reject(path.error());
    return json::Ordered(*path);
  });
}

}  // namespace vornic_desktop::commands
