#include "audio/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "diag/log.h"
#include "util/fs.h"

namespace vornic_desktop::audio::wav {

namespace {

constexpr std::string_view kTarget = "vornic_desktop::audio::wav";
constexpr size_t kBufferBytes = 16 * 1024;
// The RIFF size field (36 + data) must fit 32 bits; whole samples only.
constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) & ~1ull;

void put_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

Status write_at(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failf("запись WAV: {}", fs::errno_text(n < 0 ? errno : EIO));
    data += n, size -= static_cast<size_t>(n), offset += n;
  }
  return {};
}

}  // namespace

std::string header(uint64_t data_bytes) {
  const auto data = static_cast<uint32_t>(std::min(data_bytes, kMaxDataBytes));
  std::string h = "RIFF";
  put_u32(h, 36 + data);
  h += "WAVEfmt ";
  put_u32(h, 16);
  put_u16(h, 1);  // PCM
  put_u16(h, 1);  // mono
  put_u32(h, kRate);
  put_u32(h, kRate * 2);
  put_u16(h, 2);
  put_u16(h, 16);
  h += "data";
  put_u32(h, data);
  return h;
}

Result<Writer> Writer::create(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failf("не создать {}: {}", path.string(), fs::errno_text(errno));
  Writer w(fd, path);
  const std::string h = header(0);
  if (auto st = write_at(fd, h.data(), h.size(), 0); !st)
    return fail(std::move(st.error()).context(fmt::format("не создать {}", path.string())));
  w.buffer_.reserve(kBufferBytes);
  return w;
}

Writer::Writer(Writer&& o) noexcept
    : fd_(o.fd_), path_(std::move(o.path_)), buffer_(std::move(o.buffer_)), data_bytes_(o.data_bytes_) {
  o.fd_ = -1;
}

Writer& Writer::operator=(Writer&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_, path_ = std::move(o.path_), buffer_ = std::move(o.buffer_), data_bytes_ = o.data_bytes_;
    o.fd_ = -1;
  }
  return *this;
}

Writer::~Writer() {
  if (fd_ >= 0) {
    (void)update_header();
    ::close(fd_);
  }
}

Status Writer::flush() {
  if (buffer_.empty()) return {};
  if (fd_ < 0) return fail("запись WAV: файл закрыт");
  // Whole samples only: a short write that splits one would shift every later sample by a byte.
  const char* data = buffer_.data();
  size_t left = buffer_.size();
  Status st;
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, data, left, static_cast<off_t>(kHeaderBytes + data_bytes_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      st = failf("запись WAV: {}", fs::errno_text(n < 0 ? errno : EIO));
      break;
    }
    data += n, left -= static_cast<size_t>(n), data_bytes_ += static_cast<uint64_t>(n);
  }
  data_bytes_ &= ~1ull;
  buffer_.clear();
  return st;
}

Status Writer::write_sample(int16_t sample) {
  const auto u = static_cast<uint16_t>(sample);
  buffer_.push_back(static_cast<char>(u & 0xFF));
  buffer_.push_back(static_cast<char>(u >> 8));
  if (buffer_.size() >= kBufferBytes) return flush();
  return {};
}

Status Writer::update_header() {
  Status flushed = flush();
  if (fd_ < 0) return flushed;
  const std::string h = header(data_bytes_);
  TRY(write_at(fd_, h.data() + 4, 4, 4));
  TRY(write_at(fd_, h.data() + 40, 4, 40));
  return flushed;
}

Status Writer::finish() {
  Status st = update_header();
  if (fd_ >= 0 && ::close(fd_) != 0 && st) st = failf("закрытие WAV: {}", fs::errno_text(errno));
  fd_ = -1;
  return st;
}

std::string_view kind_name(DeviceKind kind) { return kind == DeviceKind::Microphone ? "Microphone" : "Loopback"; }

int16_t to_pcm16(float value) {
  if (std::isnan(value)) return 0;
  float v = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
  v = std::clamp(v, -32768.0f, 32767.0f);
  return static_cast<int16_t>(v);
}

Sink::Sink(Writer writer, const Clock& clock)
    : writer_(std::move(writer)), clock_(&clock), started_(clock.monotonic()), last_data_(started_) {}

void Sink::reset_stream(uint32_t device_channels, uint32_t device_rate) {
  channels_ = std::max<uint32_t>(device_channels, 1);
  step_ = 16000.0 / static_cast<double>(device_rate);
  phase_ = 0;
  acc_ = 0;
  n_ = 0;
  last_data_ = clock_->monotonic();
}

void Sink::push(std::span<const float> samples) {
  last_data_ = clock_->monotonic();
  for (size_t i = 0; i < samples.size(); i += channels_) {
    const size_t count = std::min<size_t>(channels_, samples.size() - i);
    float sum = 0;
    for (size_t c = 0; c < count; ++c) sum += samples[i + c];
    acc_ += sum / static_cast<float>(count);
    n_ += 1;
    phase_ += step_;
    if (phase_ < 1.0) continue;
    phase_ -= 1.0;
    const float value = acc_ / static_cast<float>(n_);
    acc_ = 0;
    n_ = 0;
    write(to_pcm16(value));
  }
}

void Sink::write(int16_t sample) {
  if (!writer_) return;
  (void)writer_->write_sample(sample);
  since_flush_ += 1;
  written_ += 1;
  if (since_flush_ >= kHeaderEvery) {
    since_flush_ = 0;
    (void)writer_->update_header();
  }
}

void Sink::pad_to_now() {
  const double elapsed = std::chrono::duration<double>(clock_->monotonic() - started_).count();
  const double want = elapsed * 16000.0;
  uint64_t expected = 0;
  if (want >= static_cast<double>(std::numeric_limits<uint64_t>::max())) expected = std::numeric_limits<uint64_t>::max();
  else if (want > 0) expected = static_cast<uint64_t>(want);
  if (expected <= written_ + 8000) return;
  const uint64_t gap = expected - written_;
  if (gap > 24'000) diag::log::info(kTarget, "Дорожка: пропуск {:.1f} с заполнен тишиной", static_cast<double>(gap) / 16000.0);
  for (uint64_t i = 0; i < gap && writer_; ++i) write(0);
}

Status Sink::finish() {
  if (!writer_) return {};
  Writer w = std::move(*writer_);
  writer_.reset();
  return w.finish();
}

std::optional<std::string> default_name(DeviceKind kind) {
  return pulse::default_name(kind == DeviceKind::Microphone ? pulse::Direction::Input : pulse::Direction::OutputMonitor);
}

Result<Stream> open_stream(DeviceKind kind, const std::shared_ptr<SharedSink>& sink) {
  const bool mic = kind == DeviceKind::Microphone;
  auto found = TRY(pulse::default_device(mic ? pulse::Direction::Input : pulse::Direction::OutputMonitor));
  if (!found) return fail(mic ? "микрофон не найден" : "устройство вывода не найдено");
  const pulse::DeviceConfig config = *found;
  {
    std::lock_guard lock(sink->mu);
    sink->sink.reset_stream(config.channels, config.rate);
  }
  auto broken = std::make_shared<std::atomic<bool>>(false);

  // PulseAudio converts for us, so devices in other formats (s24le, s32le…) are read as float.
  const pulse::SampleFormat format =
      config.format == pulse::SampleFormat::S16 ? pulse::SampleFormat::S16 : pulse::SampleFormat::F32;
  pulse::StreamCallbacks callbacks;
  std::weak_ptr<SharedSink> weak = sink;
  if (format == pulse::SampleFormat::F32) {
    callbacks.data = [weak, scratch = std::vector<float>()](const void* data, size_t bytes) mutable {
      scratch.resize(bytes / sizeof(float));
      std::memcpy(scratch.data(), data, scratch.size() * sizeof(float));
      if (auto s = weak.lock()) {
        std::lock_guard lock(s->mu);
        s->sink.push(scratch);
      }
    };
  } else {
    callbacks.data = [weak, scratch = std::vector<float>()](const void* data, size_t bytes) mutable {
      const size_t count = bytes / sizeof(int16_t);
      scratch.resize(count);
      const auto* in = static_cast<const unsigned char*>(data);
      for (size_t i = 0; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, in + 2 * i, sizeof v);
        scratch[i] = static_cast<float>(v) / 32768.0f;
      }
      if (auto s = weak.lock()) {
        std::lock_guard lock(s->mu);
        s->sink.push(scratch);
      }
    };
  }
  callbacks.error = [broken](const std::string& message) {
    diag::log::error(kTarget, "ошибка аудиопотока: {}", message);
    broken->store(true);
  };
  auto stream = TRY(pulse::open_input(config, format, std::move(callbacks)));
  diag::log::info(kTarget, "Запись {}: {} Гц, {} кан., устройство «{}»", kind_name(kind), config.rate, config.channels,
                  config.name);
  return Stream{std::move(stream), broken, config.name};
}

}  // namespace vornic_desktop::audio::wav
