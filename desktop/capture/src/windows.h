// What the capture program knows of the desktop's windows, independent of the window system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace vornic_capture {

// A picture in B,G,R,A byte order, rows top first, stride in bytes.
struct Image {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  bool opaque = false;  // the fourth byte is padding, not alpha (depth-24 windows)
};

// The application that owns a window.
struct OwningApp {
  std::string name;               // shown to the user: WM_CLASS class, else instance, else process name
  std::string id;                 // named in logs: Flatpak/Snap id, else WM_CLASS class, instance or process
  std::vector<std::string> keys;  // matched against the app tables: WM_CLASS parts, process name, sandbox id
  int32_t pid = 0;                // 0 when the window does not say
};

struct WindowInfo {
  uint32_t id = 0;
  std::optional<OwningApp> app;
  std::string title;  // UTF-8, empty when the window has none
  bool onScreen = false;
  bool normalLayer = true;  // an ordinary application window (not a dock, desktop, menu, tooltip...)
  double x = 0, y = 0, width = 0, height = 0;
};

struct Snapshot {
  std::vector<WindowInfo> windows;  // stacking order of the window manager's client list
};

// The receiver of one watch's frames (the speaker detection).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // True while a frame is analysed: the watch does not even grab the next one.
  virtual bool busy() const = 0;
  virtual void frame(Image&& image) = 0;
  // The watch ended by itself (the window vanished): one message, then failed() reads true.
  virtual void stopped(const std::string& description) = 0;
  virtual bool failed() const = 0;
  // Waits for a running analysis and closes the receiver's files.
  virtual void close() = 0;
};

// One watched window delivering frames to its sink from a thread of its own.
class FrameWatch {
 public:
  virtual ~FrameWatch() = default;
  // Ends the frames, then closes the sink.
  virtual void stop() = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual Result<Snapshot> snapshot(bool onScreenOnly) = 0;
  // Starts watching the window at 2 frames per second, frames of at most 1600 px wide.
  virtual Result<std::unique_ptr<FrameWatch>> watch(const WindowInfo& window, std::shared_ptr<FrameSink> sink) = 0;
};

}  // namespace vornic_capture
