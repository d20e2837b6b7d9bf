// Whether the application already runs in this desktop session: the single-instance name (the application
// id, which GtkApplication owns on the session bus) has an owner.
//
//   if (instance::running("app.vornic.desktop")) ...;   // hand the launch over to it
#pragma once

#include <string_view>

namespace vornic_desktop::instance {

// False without a session bus (every launch is then a first one).
bool running(std::string_view app_id);

}  // namespace vornic_desktop::instance
