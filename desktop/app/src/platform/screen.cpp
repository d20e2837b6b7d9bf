#include "platform/screen.h"

#include <X11/Xlib.h>

namespace vornic_desktop::screen {

bool display_available() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XCloseDisplay(d);
  return true;
}

}  // namespace vornic_desktop::screen
