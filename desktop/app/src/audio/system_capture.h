// The system-audio side of a recording, as the recording backend sees it.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace vornic_desktop::audio {

class SystemCapture {
 public:
  virtual ~SystemCapture() = default;
  // Starts writing the system audio into the WAV file (marks and roster beside it).
  virtual Status start(const std::filesystem::path& wav) = 0;
  // Stops it; afterwards its files are complete.
  virtual Status stop() = 0;
};

}  // namespace vornic_desktop::audio
