// Test fixtures for the speech pipeline: 16-bit WAV files and framed test signals written on the fly.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vornic_desktop::pipeline::asr::testing {

namespace stdfs = std::filesystem;

struct WavSpec {
  uint32_t sample_rate = 16000;
  uint16_t channels = 1;
  uint16_t bits = 16;
  // Samples the header declares; negative: exactly what is written.
  int64_t declared = -1;
  // A chunk the writer puts between "fmt " and "data" (readers must skip it).
  bool list_chunk = false;
};

inline void put16(std::string& b, uint16_t v) { b.append({char(v & 0xff), char(v >> 8)}); }
inline void put32(std::string& b, uint32_t v) {
  put16(b, uint16_t(v & 0xffff));
  put16(b, uint16_t(v >> 16));
}

// A PCM WAV file with the given 16-bit samples (interleaved when channels > 1).
inline void write_wav(const stdfs::path& path, const std::vector<int16_t>& samples, WavSpec format = {}) {
  const uint32_t width = format.bits / 8u;
  const uint64_t declared = format.declared < 0 ? samples.size() : static_cast<uint64_t>(format.declared);
  const auto data_bytes = static_cast<uint32_t>(declared * width);
  std::string b = "RIFF";
  put32(b, 36 + data_bytes + (format.list_chunk ? 12 : 0));
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);
  put16(b, format.channels);
  put32(b, format.sample_rate);
  put32(b, format.sample_rate * format.channels * width);
  put16(b, uint16_t(format.channels * width));
  put16(b, format.bits);
  if (format.list_chunk) {
    b += "LIST";
    put32(b, 4);
    b += "INFO";
  }
  b += "data";
  put32(b, data_bytes);
  for (int16_t s : samples) put16(b, static_cast<uint16_t>(s));
  std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// The data chunk's size field of a file from write_wav (no list chunk) set to `bytes`, as a streaming
// writer or an interrupted one leaves it.
inline void claim_data_bytes(const stdfs::path& path, uint32_t bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  std::string field;
  put32(field, bytes);
  f.seekp(40);
  f.write(field.data(), 4);
}

inline std::vector<int16_t> to_pcm(const std::vector<float>& samples) {
  std::vector<int16_t> out;
  out.reserve(samples.size());
  for (float s : samples) out.push_back(static_cast<int16_t>(std::clamp(s, -1.0f, 32767.0f / 32768) * 32768));
  return out;
}

// Frames of 480 samples at a constant level, built left to right: Frames().quiet(20).loud(8).quiet(100).
class Frames {
 public:
  Frames& level(size_t frames, float amplitude) {
    samples_.insert(samples_.end(), frames * 480, amplitude);
    return *this;
  }
  Frames& quiet(size_t frames) { return level(frames, 0.0f); }
  Frames& loud(size_t frames) { return level(frames, 0.5f); }
  Frames& samples(size_t n, float amplitude) {
    samples_.insert(samples_.end(), n, amplitude);
    return *this;
  }
  const std::vector<float>& get() const { return samples_; }

 private:
  std::vector<float> samples_;
};

// A voice-like test signal: a 150 Hz buzz with harmonics and a syllable-rate envelope.
inline std::vector<float> buzz(size_t n, float amplitude = 0.3f) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; i++) {
    const double t = static_cast<double>(i) / 16000;
    double v = 0;
    for (int h = 1; h <= 6; h++) v += std::sin(2 * M_PI * 150 * h * t) / h;
    const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 4 * t);
    out[i] = static_cast<float>(amplitude * envelope * v / 2.5);
  }
  return out;
}

// Keeps this process on `n` of its processors (spread over the machine by process id), so Engine's thread
// count (every available processor) stays small. whisper.cpp's workers spin at every barrier while they
// wait for each other: beside other test programs on a busy machine, a thread per processor turns seconds
// into minutes, and one thread has no barrier to wait at. The tiny test model needs no more.
inline void limit_processors(int n) {
  cpu_set_t set, kept;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) <= n) return;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  const size_t first = static_cast<size_t>(::getpid()) % cpus.size();
  CPU_ZERO(&kept);
  for (int i = 0; i < n; ++i) CPU_SET(cpus[(first + static_cast<size_t>(i)) % cpus.size()], &kept);
  sched_setaffinity(0, sizeof kept, &kept);
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (stdfs::temp_directory_path() / "vornic-asr-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    stdfs::remove_all(path_, ec);
  }
  const stdfs::path& path() const { return path_; }
  stdfs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  stdfs::path path_;
};

}  // namespace vornic_desktop::pipeline::asr::testing
