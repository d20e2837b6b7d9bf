// Screen capture on X11 needs nothing but the X server: access means an X display can be opened, as the
// capture program opens it ($DISPLAY).
#pragma once

namespace vornic_desktop::screen {

bool display_available();

}  // namespace vornic_desktop::screen
