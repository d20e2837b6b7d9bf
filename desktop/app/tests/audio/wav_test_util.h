// Reading back the tracks the tests record.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/fs.h"

namespace vornic_desktop::audio::testing {

struct WavFile {
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  uint32_t riff_size = 0, data_size = 0;  // as the header states
  uint64_t file_size = 0;
  std::vector<int16_t> samples;  // all 16-bit samples after the data chunk's start (first channel)
};

inline uint32_t u32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
inline uint16_t u16(const std::string& s, size_t at) {
  uint16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

// Walks the RIFF chunks (espeak-ng and our writer both give "fmt " then "data").
inline std::optional<WavFile> read_wav(const std::filesystem::path& path) {
  auto text = fs::read_file(path);
  if (!text || text->size() < 44 || text->compare(0, 4, "RIFF") != 0 || text->compare(8, 4, "WAVE") != 0)
    return std::nullopt;
  const std::string& s = *text;
  WavFile w;
  w.file_size = s.size();
  w.riff_size = u32(s, 4);
  size_t at = 12;
  while (at + 8 <= s.size()) {
    const std::string id = s.substr(at, 4);
    const uint32_t size = u32(s, at + 4);
    if (id == "fmt ") {
      w.format = u16(s, at + 8), w.channels = u16(s, at + 10), w.rate = u32(s, at + 12), w.bits = u16(s, at + 22);
    } else if (id == "data") {
      w.data_size = size;
      const size_t start = at + 8;
      const size_t frame = std::max<size_t>(2u * std::max<uint16_t>(w.channels, 1), 2);
      for (size_t i = start; i + frame <= s.size(); i += frame) {
        int16_t v;
        std::memcpy(&v, s.data() + i, 2);
        w.samples.push_back(v);
      }
      return w;
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace vornic_desktop::audio::testing
