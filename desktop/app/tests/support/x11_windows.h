// The windows a program shows, as the window manager lists them (EWMH), for tests of whole programs.
//
//   testing_support::X11Windows x;
//   auto windows = x.windows_of(child.pid());   // managed windows whose _NET_WM_PID is the child
//   x.close(windows[0]);                        // as the window's close button does
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vornic_desktop::testing_support {

class X11Windows {
 public:
  X11Windows();
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  bool ok() const { return display_ != nullptr; }
  std::vector<unsigned long> windows_of(pid_t pid);
  // _NET_WM_NAME.
  std::string title(unsigned long window);
  // Asks the window manager to close the window (_NET_CLOSE_WINDOW from a pager).
  void close(unsigned long window);

 private:
  void* display_;
};

}  // namespace vornic_desktop::testing_support
