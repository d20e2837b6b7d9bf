#include "wav_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "log.h"

namespace vornic_capture {
namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int16_t toPcm16(float mean) {
  float value = mean < 1.0f ? std::max(mean, -1.0f) * 32767.0f : 32767.0f;
  return static_cast<int16_t>(value);
}

std::vector<int16_t> Downsampler::push(std::span<const float> samples) {
  rest_.insert(rest_.end(), samples.begin(), samples.end());
  const size_t groups = rest_.size() / 3;
  std::vector<int16_t> out;
  out.reserve(groups);
  for (size_t i = 0; i < groups; ++i) {
    const float mean = ((rest_[3 * i] + rest_[3 * i + 1]) + rest_[3 * i + 2]) / 3.0f;
    out.push_back(toPcm16(mean));
  }
  rest_.erase(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(groups * 3));
  return out;
}

std::array<uint8_t, 44> WavWriter::header(uint32_t dataBytes) {
  std::array<uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], dataBytes + 36);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put32(&h[16], 16);
  put16(&h[20], 1);
  put16(&h[22], 1);
  put32(&h[24], kSampleRate);
  put32(&h[28], kSampleRate * 2);
  put16(&h[32], 2);
  put16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], dataBytes);
  return h;
}

Result<std::unique_ptr<WavWriter>> WavWriter::create(const std::string& path, const Clock& clock) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("не открыть " + path);
  std::unique_ptr<WavWriter> w(new WavWriter(fd, path, clock));
  const auto h = header(0);
  if (::pwrite(fd, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size())) return fail("не открыть " + path);
  return w;
}

WavWriter::WavWriter(int fd, std::string path, const Clock& clock)
    : fd_(fd), path_(std::move(path)), clock_(clock), t0_(clock.now()), lastAppend_(t0_.time_since_epoch().count()) {}

WavWriter::~WavWriter() {
  std::lock_guard g(lock_);
  if (!closed_) ::close(fd_);
}

uint32_t WavWriter::dataBytes() const {
  std::lock_guard g(lock_);
  return dataBytes_;
}

void WavWriter::rewriteHeader() {
  const auto h = header(dataBytes_);
  // pwrite leaves the append position alone, so no seek is needed and none can be left half done.
  (void)!::pwrite(fd_, h.data(), h.size(), 0);
}

void WavWriter::writeData(const uint8_t* bytes, size_t size) {
  if (size > kMaxDataBytes - dataBytes_) {
    if (!limitReported_) logLine("system.wav достиг предела размера WAV — дальше звук не пишется");
    limitReported_ = true;
    size = (kMaxDataBytes - dataBytes_) & ~size_t{1};
  }
  size_t done = 0;
  int error = 0;
  while (done < size) {
    ssize_t n =
        ::pwrite(fd_, bytes + done, size - done, 44 + static_cast<off_t>(dataBytes_) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (done % 2 != 0) {
    // Half a sample reached the disk: cut it off so later samples stay aligned with the header.
    --done;
    (void)!::ftruncate(fd_, 44 + static_cast<off_t>(dataBytes_) + static_cast<off_t>(done));
  }
  dataBytes_ += static_cast<uint32_t>(done);
  if (error != 0 && !writeFailed_) logLine(fmt::format("не записать {}: {}", path_, std::strerror(error)));
  writeFailed_ = error != 0;
}

void WavWriter::append(std::span<const int16_t> samples) {
  if (samples.empty()) return;
  std::lock_guard g(lock_);
  if (closed_) return;
  lastAppend_ = clock_.now().time_since_epoch().count();
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  writeData(bytes.data(), bytes.size());
  sinceFlush_ += static_cast<int64_t>(samples.size());
  if (sinceFlush_ >= kFlushEvery) {
    sinceFlush_ = 0;
    rewriteHeader();
  }
}

void WavWriter::padToNow() {
  std::lock_guard g(lock_);
  if (closed_) return;
  const auto expected = static_cast<int64_t>(secondsBetween(t0_, clock_.now()) * kSampleRate);
  const int64_t written = dataBytes_ / 2;
  if (written + kFillSlack >= expected) return;
  const int64_t gap = expected - written;
  logLine(fmt::format("пропуск системного звука {:.1f} с заполнен тишиной", static_cast<double>(gap) / kSampleRate));
  static const std::vector<uint8_t> zeros(64 * 1024);
  for (int64_t left = gap * 2; left > 0;) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
    const uint32_t before = dataBytes_;
    writeData(zeros.data(), chunk);
    if (dataBytes_ - before != chunk) break;  // disk full or size limit: the header follows what is there
    left -= static_cast<int64_t>(chunk);
  }
  rewriteHeader();
}

void WavWriter::close() {
  std::lock_guard g(lock_);
  if (closed_) return;
  rewriteHeader();
  ::close(fd_);
  closed_ = true;
}

}  // namespace vornic_capture
