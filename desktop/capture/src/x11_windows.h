// The X11 window layer: EWMH client list, icons, and window pictures through XComposite.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "windows.h"

namespace vornic_capture {

class X11WindowSystem : public WindowSystem {
 public:
  // Opens the default display ($DISPLAY); an error when there is none.
  static Result<std::unique_ptr<X11WindowSystem>> open();

  // Redirects the windows off screen so that covered parts get drawn too; true when any window was
  // newly redirected (its application needs a moment to paint the parts it had not drawn).
  virtual bool prepareCapture(const std::vector<uint32_t>& windows) = 0;
  // The window's whole picture, also when covered or partly off screen; none when it cannot be had.
  virtual std::optional<Image> capture(uint32_t window) = 0;
  // The window's _NET_WM_ICON scaled to size x size, or none.
  virtual std::optional<Image> icon(uint32_t window, int size) = 0;
};

// Frame size of a watched window: 1600 px wide at most, never more than twice its size.
// 800 x 600 -> 1600 x 1200, 3000 x 2000 -> 1600 x 1066, 500 x 400 -> 1000 x 800.
std::pair<int, int> frameSize(double width, double height);

}  // namespace vornic_capture
