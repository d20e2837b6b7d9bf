// The microphone track's conversion and file: device samples (any channel count and rate, float or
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
#include <vector>

#include "platform/pulse_input.h"
#include "util/error.h"
#include "util/time.h"

namespace vornic_desktop::audio::wav {

namespace stdfs = std::filesystem;

inline constexpr uint32_t kRate = 16000;
inline constexpr uint64_t kHeaderEvery = 80'000;  // samples between header rewrites (5 s)
inline constexpr size_t kHeaderBytes = 44;

// A 16 kHz mono 16-bit PCM WAV file written through a buffer. The header's sizes are those of the bytes
// that actually reached the file, so a reader going by the header never reads past real data.
class Writer {
 public:
  static Result<Writer> create(const stdfs::path& path);
  Writer(Writer&& o) noexcept;
  Writer& operator=(Writer&& o) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  Status write_sample(int16_t sample);
  // Flushes the buffer, then rewrites the two size fields with the bytes written so far.
  Status update_header();
  // update_header and close; the writer is then closed.
  Status finish();
  uint64_t data_bytes() const { return data_bytes_; }

 private:
  Writer(int fd, stdfs::path path) : fd_(fd), path_(std::move(path)) {}
  Status flush();
  int fd_ = -1;
  stdfs::path path_;
  std::vector<char> buffer_;
  uint64_t data_bytes_ = 0;  // bytes of samples in the file (not in the buffer)
};

// The canonical 44-byte header for a data chunk of the given size (clamped to the 32-bit fields).
std::string header(uint64_t data_bytes);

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
