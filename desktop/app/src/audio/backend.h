// The recorder that the core drives: `mic.wav` from the default input device, `system.wav` through the
// capture program, started and stopped together.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/device_track.h"
#include "audio/system_capture.h"
#include "util/error.h"
#include "util/time.h"

namespace vornic_desktop::audio {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLogTarget = "vornic_desktop::audio";

struct RecordedTracks {
  stdfs::path dir;
  stdfs::path mic;                    // dir/"mic.wav", always given
  std::optional<stdfs::path> system;  // dir/"system.wav" when the capture program ran and the file exists
  SystemTime started_at, ended_at;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual Status start(const stdfs::path& dir) = 0;
  virtual Result<RecordedTracks> stop() = 0;
  // Whether another application holds the microphone; this backend never knows (none).
  virtual std::optional<bool> mic_in_use_by_other_app() = 0;
  virtual bool system_ok() const = 0;
  virtual bool mic_ok() const = 0;
};

class DualTrackBackend : public AudioBackend {
 public:
  explicit DualTrackBackend(std::unique_ptr<SystemCapture> system, const Clock& clock = system_clock(),
                            DeviceTrack::Options track_options = {});
  // Stops the microphone track; the capture program is left to end by itself.
  ~DualTrackBackend() override;

  Status start(const stdfs::path& dir) override;
  Result<RecordedTracks> stop() override;
  std::optional<bool> mic_in_use_by_other_app() override { return std::nullopt; }
  bool system_ok() const override { return system_ok_; }
  bool mic_ok() const override { return mic_.has_value(); }

 private:
  std::optional<DeviceTrack> mic_;
  std::unique_ptr<SystemCapture> system_;
  std::optional<stdfs::path> dir_;
  std::optional<SystemTime> started_at_;
  bool system_ok_ = false;
  const Clock* clock_;
  DeviceTrack::Options track_options_;
};

// A DualTrackBackend with a fresh capture-program helper. Called once by the application's setup.
std::unique_ptr<AudioBackend> create_backend();

}  // namespace vornic_desktop::audio
