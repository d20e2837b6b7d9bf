// One recorded device: a thread that writes its track file, reconnecting when the stream breaks, stalls
// or the default device changes, and keeping the file's length in step with wall-clock time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/wav.h"
#include "util/error.h"
#include "util/time.h"

namespace vornic_desktop::audio {

class DeviceTrack {
 public:
  struct Options {
    const Clock* clock = nullptr;                               // system_clock() when null
    std::chrono::milliseconds cycle = std::chrono::seconds(1);  // one health check per cycle
  };

  // Returns once the recording thread's first stream runs, or with its failure.
  static Result<DeviceTrack> start(wav::DeviceKind kind, const std::filesystem::path& path, Options options);
  static Result<DeviceTrack> start(wav::DeviceKind kind, const std::filesystem::path& path) {
    return start(kind, path, Options{});
  }

  DeviceTrack(DeviceTrack&&) noexcept = default;
  DeviceTrack& operator=(DeviceTrack&& other) noexcept;
  DeviceTrack(const DeviceTrack&) = delete;
  DeviceTrack& operator=(const DeviceTrack&) = delete;
  ~DeviceTrack();

  // Tells the thread to stop and joins it: the silence fill to the stop time and the final header.
  // A second call finds nothing to do and succeeds.
  Status stop();

  struct Control;  // the stop channel and the thread's result

 private:
  DeviceTrack(std::shared_ptr<Control> control, std::thread thread)
      : control_(std::move(control)), thread_(std::move(thread)) {}
  std::shared_ptr<Control> control_;
  std::thread thread_;
};

}  // namespace vornic_desktop::audio
