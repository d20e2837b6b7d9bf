// The track file: 16 kHz mono 16-bit PCM WAV, written through a buffer and read back by header.
//
//   auto w = TRY(wav::Writer::create("mic.wav"));   // the recorder appends, the header follows the data
//   TRY(w.write_sample(s));
//   auto r = TRY(wav::Reader::open("mic.wav"));     // any RIFF/WAVE file; its format is for the caller
//   size_t n = TRY(r.read(from, buffer));           // 16-bit values from sample `from`, 0 at the end
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/fs.h"

namespace vornic_desktop::audio::wav {

namespace stdfs = std::filesystem;

// Samples per second of every track file.
inline constexpr uint32_t kRate = 16000;
inline constexpr size_t kHeaderBytes = 44;

// A 16 kHz mono 16-bit PCM WAV file written through a buffer. The header's sizes are those of the bytes
// that actually reached the file, so a reader going by the header never reads past real data.
class Writer {
 public:
  static Result<Writer> create(const stdfs::path& path);
  Writer(Writer&&) noexcept = default;
  Writer& operator=(Writer&&) noexcept = default;
  // update_header when still open.
  ~Writer();

  Status write_sample(int16_t sample);
  // Flushes the buffer, then rewrites the two size fields with the bytes written so far.
  Status update_header();
  // update_header and close; the writer is then closed.
  Status finish();
  uint64_t data_bytes() const { return data_bytes_; }

 private:
  explicit Writer(fs::OwnedFd fd) : fd_(std::move(fd)) {}
  Status flush();
  fs::OwnedFd fd_;
  std::vector<char> buffer_;
  uint64_t data_bytes_ = 0;  // bytes of samples in the file (not in the buffer)
};

// The canonical 44-byte header for a data chunk of the given size (clamped to the 32-bit fields).
std::string header(uint64_t data_bytes);

// What a WAV file's "fmt " and "data" chunks say.
struct Header {
  uint16_t format = 0;  // 1 = integer PCM, after resolving WAVE_FORMAT_EXTENSIBLE
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits = 0;
  uint64_t data_offset = 0;  // of the first sample byte
  uint64_t data_bytes = 0;   // the data chunk's size, or what the file holds of it when that is less

  uint32_t bytes_per_sample() const { return (bits + 7u) / 8u; }
  // Samples of all channels: 64,000 data bytes of 16-bit stereo -> 32,000.
  uint64_t samples() const { return data_bytes / bytes_per_sample(); }
  // Samples per channel: 64,000 data bytes of 16-bit stereo -> 16,000.
  uint64_t frames() const { return samples() / channels; }
};

// A WAV file open for reading, its header read. Chunks other than "fmt " and "data" are skipped.
class Reader {
 public:
  // "wav: no RIFF tag found", "wav: no data chunk found", … or "<path>: <the file system's error>".
  static Result<Reader> open(const stdfs::path& path);

  const Header& header() const { return header_; }
  // Samples from index `from` (channels interleaved) into `out`, as many as fit and the data holds;
  // returns how many, 0 past the end. 16-bit samples as they are, 8-bit ones centred
  // on 0 (200 -> 72). No sample of another format is readable: 0.
  Result<size_t> read(uint64_t from, std::span<int16_t> out);

 private:
  Reader(fs::OwnedFd fd, stdfs::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  fs::OwnedFd fd_;
  stdfs::path path_;
  Header header_;
  std::vector<unsigned char> bytes_;
};

}  // namespace vornic_desktop::audio::wav
