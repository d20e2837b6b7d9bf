// The microphone track's conversion: device samples (any channel count and rate, float or
// 16-bit) mixed down and decimated to 16 kHz mono 16-bit, appended to a WAV file that stays readable
// while it grows, with wall-clock gaps filled with silence.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/wav_file.h"
#include "platform/pulse.h"
#include "util/error.h"
#include "util/time.h"

namespace vornic_desktop::audio::wav {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLogTarget = "vornic_desktop::audio::wav";

inline constexpr uint64_t kHeaderEvery = 80'000;  // samples between header rewrites (5 s)

enum class DeviceKind { Microphone, Loopback };
std::string_view kind_name(DeviceKind kind);  // "Microphone", "Loopback"

// The conversion and appending state of one track, shared by the recording thread and the audio thread
// through SharedSink's lock.
class Sink {
 public:
  Sink(Writer writer, const Clock& clock);

  // New device parameters for a new stream; the counters, the origin and the writer are kept.
  void reset_stream(uint32_t device_channels, uint32_t device_rate);
  // Interleaved samples: each frame's mean, averaged over the frames of one output sample.
  void push(std::span<const float> samples);
  void write(int16_t sample);
  // Fills silence up to the wall-clock time since the start, when more than 0.5 s behind.
  void pad_to_now();
  Status finish();

  MonoTime last_data() const { return last_data_; }
  uint64_t written() const { return written_; }
  bool finished() const { return !writer_.has_value(); }

 private:
  std::optional<Writer> writer_;
  const Clock* clock_;
  MonoTime started_, last_data_;
  uint32_t channels_ = 1;
  double step_ = 1.0, phase_ = 0;
  uint64_t since_flush_ = 0, written_ = 0;
  float acc_ = 0;
  uint32_t n_ = 0;
};

struct SharedSink {
  SharedSink(Writer writer, const Clock& clock) : sink(std::move(writer), clock) {}
  std::mutex mu;
  Sink sink;
};

// 32-bit float sample -> 16-bit: clamp to [-1, 1], times 32767, truncated (NaN -> 0).
int16_t to_pcm16(float value);

// A running device stream: destroying `stream` stops it; `broken` is set by its error handler.
struct Stream {
  std::unique_ptr<pulse::InputStream> stream;
  std::shared_ptr<std::atomic<bool>> broken;
  std::string name;
};

// Opens the default device of the kind for the sink (resetting its conversion state) and starts it.
Result<Stream> open_stream(DeviceKind kind, const std::shared_ptr<SharedSink>& sink);
// The name of the current default input (Microphone) or output (Loopback) device.
std::optional<std::string> default_name(DeviceKind kind);

}  // namespace vornic_desktop::audio::wav
