// The 2-second supervision of a capture run: parent watch, audio continuity (silence fill and
// restarts), the window file, and the watch on the call window.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio_source.h"
#include "clock.h"
#include "windows.h"

namespace vornic_capture {

// The state of one capture run, shared by the start-up, the ticks and the shutdown.
struct CaptureRun {
  TimePoint startTime;
  std::unique_ptr<WavWriter> wav;
  std::unique_ptr<AudioStream> audioStream;
  TimePoint lastRestart;
  std::unique_ptr<FrameWatch> frameStream;
  std::shared_ptr<FrameSink> frameOutput;  // the receiver of frameStream
  int marksFd = -1;                        // -1: no marks file, and no window watching
  int rosterFd = -1;                       // -1: no roster file
  std::optional<std::string> windowFile, roomFile;
  pid_t parentPid = 0;
};

struct SupervisorDeps {
  const Clock& clock;
  AudioSource& audio;
  WindowSystem* windows = nullptr;                           // none: windows are never looked at
  std::function<pid_t()> currentParent;                      // getppid
  std::function<std::shared_ptr<FrameSink>()> newFrameSink;  // a fresh receiver for every watch
};

class Supervisor {
 public:
  enum class Next { Continue, Stop };

  Supervisor(SupervisorDeps deps, CaptureRun& run) : deps_(std::move(deps)), run_(run) {}

  // One tick; the caller waits 2 s between ticks. Stop: the parent is gone, shut down.
  Next tick();
  // Stops the streams, completes and closes the files, writes "остановлено". Runs once.
  void shutdown();

  std::optional<uint32_t> watchedId() const { return watchedId_; }
  int64_t tickCount() const { return tick_; }

 private:
  bool watchingEnabled() const { return run_.marksFd >= 0 && deps_.windows != nullptr; }
  double secondsSince(TimePoint t) const { return secondsBetween(t, deps_.clock.now()); }
  void restartAudio();
  void searchChosen(uint32_t id, bool chosen);
  void searchAuto(bool chosen);
  void switchWatch(const WindowInfo* window, bool chosen);

  SupervisorDeps deps_;
  CaptureRun& run_;
  int64_t tick_ = 0;
  std::optional<uint32_t> lastChoice_;
  std::optional<uint32_t> watchedId_;
  bool shutDown_ = false;
};

}  // namespace vornic_capture
