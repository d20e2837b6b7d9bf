#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "diag/log.h"

namespace vornic_desktop::audio::wav {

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
  step_ = static_cast<double>(kRate) / static_cast<double>(device_rate);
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
  const double want = elapsed * kRate;
  uint64_t expected = 0;
  if (want >= static_cast<double>(std::numeric_limits<uint64_t>::max()))
    expected = std::numeric_limits<uint64_t>::max();
  else if (want > 0) expected = static_cast<uint64_t>(want);
  if (expected <= written_ + kRate / 2) return;
  const uint64_t gap = expected - written_;
  if (gap > kRate * 3 / 2)
    diag::log::info(kLogTarget, "Дорожка: пропуск {:.1f} с заполнен тишиной", static_cast<double>(gap) / kRate);
  for (uint64_t i = 0; i < gap && writer_; ++i) write(0);
}

Status Sink::finish() {
  if (!writer_) return {};
  Writer w = std::move(*writer_);
  writer_.reset();
  return w.finish();
}

std::optional<std::string> default_name(DeviceKind kind) {
  return pulse::default_name(kind == DeviceKind::Microphone ? pulse::Direction::Input
                                                            : pulse::Direction::OutputMonitor);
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
    diag::log::error(kLogTarget, "ошибка аудиопотока: {}", message);
    broken->store(true);
  };
  auto stream = TRY(pulse::open_input(config, format, std::move(callbacks)));
  diag::log::info(kLogTarget, "Запись {}: {} Гц, {} кан., устройство «{}»", kind_name(kind), config.rate,
                  config.channels, config.name);
  return Stream{std::move(stream), broken, config.name};
}

}  // namespace vornic_desktop::audio::wav
