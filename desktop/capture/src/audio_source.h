// The system-audio stream as the supervision loop sees it; the PulseAudio one lives in pulse_audio.cpp.
#pragma once

#include <memory>

#include "result.h"
#include "wav_writer.h"

namespace vornic_capture {

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Set once the stream stopped with an error (after one "аудиопоток остановлен: " line); never reset.
  virtual bool failed() const = 0;
  // Ends the stream. Waits a bounded time: a stream that does not end in time is abandoned.
  virtual void stop() = 0;
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Starts a new stream that feeds wav through a fresh Downsampler.
  virtual Result<std::unique_ptr<AudioStream>> start(WavWriter& wav) = 0;
};

}  // namespace vornic_capture
