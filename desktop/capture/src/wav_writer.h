// system.wav: 16 kHz mono 16-bit PCM behind a 44-byte header that is rewritten in place, so the file
// is a valid WAV at every moment while it grows.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "clock.h"
#include "result.h"

namespace vornic_capture {

// 48 kHz float to 16 kHz int16 by averaging each group of 3 samples; 0-2 samples wait for the next push.
class Downsampler {
 public:
  std::vector<int16_t> push(std::span<const float> samples);
  size_t pending() const { return rest_.size(); }

 private:
  std::vector<float> rest_;
};

// The 16-bit value of one averaged group: clamped to [-1, 1], times 32767, truncated; NaN gives 32767.
int16_t toPcm16(float mean);

class WavWriter {
 public:
  static constexpr uint32_t kSampleRate = 16000;
  static constexpr int64_t kFlushEvery = 80000;  // samples between header rewrites (5 s)
  static constexpr int64_t kFillSlack = 8000;    // a shortfall up to 0.5 s is left alone
  // Both RIFF sizes are 32-bit: data may not pass 4,294,967,258 bytes (about 37 h 17 min).
  static constexpr uint32_t kMaxDataBytes = 4294967258u;

  // Creates (empties) the file and writes the header for no data. Error: "не открыть <path>".
  static Result<std::unique_ptr<WavWriter>> create(const std::string& path, const Clock& clock);
  ~WavWriter();

  static std::array<uint8_t, 44> header(uint32_t dataBytes);

  void append(std::span<const int16_t> samples);
  // Fills with silence up to the time elapsed since creation when more than 0.5 s is missing.
  void padToNow();
  void close();

  TimePoint lastAppend() const { return TimePoint(Duration(lastAppend_.load())); }
  uint32_t dataBytes() const;
  TimePoint t0() const { return t0_; }

 private:
  WavWriter(int fd, std::string path, const Clock& clock);
  // Writes at the end of the file; the data size grows only by whole samples that reached the disk.
  void writeData(const uint8_t* bytes, size_t size);
  void rewriteHeader();

  int fd_;
  std::string path_;
  const Clock& clock_;
  TimePoint t0_;
  std::atomic<Duration::rep> lastAppend_;
  mutable std::mutex lock_;
  uint32_t dataBytes_ = 0;
  int64_t sinceFlush_ = 0;
  bool closed_ = false;
  bool writeFailed_ = false;  // one message per run of failing writes
  bool limitReported_ = false;
};

}  // namespace vornic_capture
