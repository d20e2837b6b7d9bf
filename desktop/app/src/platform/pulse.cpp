#include "platform/pulse.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>

namespace vornic_desktop::pulse {

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(5);
constexpr const char* kClientName = "Vornic";

std::string pa_error_text(pa_context* ctx) { return pa_strerror(pa_context_errno(ctx)); }

SampleFormat classify(pa_sample_format_t f) {
  if (f == PA_SAMPLE_FLOAT32LE) return SampleFormat::F32;
  if (f == PA_SAMPLE_S16LE) return SampleFormat::S16;
  return SampleFormat::Other;
}

// --- Queries: a private single-threaded main loop, iterated with a deadline. ---

class Query {
 public:
  Query() : loop_(pa_mainloop_new()) { ctx_ = pa_context_new(pa_mainloop_get_api(loop_), kClientName); }
  ~Query() {
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    pa_mainloop_free(loop_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Status connect() {
    if (!ctx_) return fail("PulseAudio: не создать контекст");
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return failf("PulseAudio: нет соединения: {}", pa_error_text(ctx_));
    const bool ok = iterate_until([&] {
      const auto st = pa_context_get_state(ctx_);
      return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    });
    if (!ok) return fail("PulseAudio: сервер не отвечает");
    if (pa_context_get_state(ctx_) != PA_CONTEXT_READY)
      return failf("PulseAudio: нет соединения: {}", pa_error_text(ctx_));
    return {};
  }

  // Runs the operation to its end; false on time-out or a lost connection.
  Status run(pa_operation* op) {
    if (!op) return failf("PulseAudio: {}", pa_error_text(ctx_));
    const bool ok = iterate_until([&] {
      return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_));
    });
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    if (!ok || !done) return fail("PulseAudio: сервер не ответил");
    return {};
  }

  pa_context* ctx() { return ctx_; }

 private:
  template <class Done>
  bool iterate_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (pa_mainloop_prepare(loop_, 100'000) < 0) return false;
      if (pa_mainloop_poll(loop_) < 0) return false;
      if (pa_mainloop_dispatch(loop_) < 0) return false;
    }
    return true;
  }

  pa_mainloop* loop_;
  pa_context* ctx_ = nullptr;
};

struct ServerDefaults {
  std::string source, sink;
};

Result<ServerDefaults> server_defaults(Query& q) {
  ServerDefaults d;
  TRY(q.run(pa_context_get_server_info(
      q.ctx(),
      [](pa_context*, const pa_server_info* info, void* user) {
        auto* out = static_cast<ServerDefaults*>(user);
        if (!info) return;
        if (info->default_source_name) out->source = info->default_source_name;
        if (info->default_sink_name) out->sink = info->default_sink_name;
      },
      &d)));
  return d;
}

struct SourceFound {
  bool found = false;
  DeviceConfig config;
};

Result<SourceFound> source_info(Query& q, const std::string& name) {
  SourceFound out;
  TRY(q.run(pa_context_get_source_info_by_name(
      q.ctx(), name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* o = static_cast<SourceFound*>(user);
        if (eol != 0 || !info) return;
        o->found = true;
        o->config.source = info->name ? info->name : "";
        o->config.name = o->config.source;
        o->config.rate = info->sample_spec.rate;
        o->config.channels = info->sample_spec.channels;
        o->config.format = classify(info->sample_spec.format);
        const char* fname = pa_sample_format_to_string(info->sample_spec.format);
        o->config.format_name = fname ? fname : "invalid";
      },
      &out)));
  return out;
}

Result<std::string> sink_monitor(Query& q, const std::string& sink) {
  std::string monitor;
  TRY(q.run(pa_context_get_sink_info_by_name(
      q.ctx(), sink.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        if (eol != 0 || !info || !info->monitor_source_name) return;
        *static_cast<std::string*>(user) = info->monitor_source_name;
      },
      &monitor)));
  return monitor;
}

// --- Streams: each on its own threaded main loop, the audio system's thread. ---

class PulseStream : public InputStream {
 public:
  ~PulseStream() override { close(); }

  Status open(const DeviceConfig& config, SampleFormat format, StreamCallbacks callbacks) {
    callbacks_ = std::move(callbacks);
    bytes_per_sample_ = format == SampleFormat::F32 ? 4 : 2;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return fail("PulseAudio: не создать цикл");
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
    if (!ctx_) return fail("PulseAudio: не создать контекст");
    pa_context_set_state_callback(ctx_, &PulseStream::on_context_state, this);
    if (pa_threaded_mainloop_start(loop_) < 0) return fail("PulseAudio: не запустить цикл");

    pa_threaded_mainloop_lock(loop_);
    Status st = connect_locked(config, format);
    pa_threaded_mainloop_unlock(loop_);
    return st;
  }

 private:
  Status connect_locked(const DeviceConfig& config, SampleFormat format) {
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return failf("PulseAudio: нет соединения: {}", pa_error_text(ctx_));
    if (!wait_locked([&] {
          const auto s = pa_context_get_state(ctx_);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        }))
      return fail("PulseAudio: сервер не отвечает");
    if (pa_context_get_state(ctx_) != PA_CONTEXT_READY)
      return failf("PulseAudio: нет соединения: {}", pa_error_text(ctx_));

    pa_sample_spec sample_spec{};
    sample_spec.format = format == SampleFormat::F32 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE;
    sample_spec.rate = config.rate;
    sample_spec.channels = static_cast<uint8_t>(config.channels);
    if (!pa_sample_spec_valid(&sample_spec))
      return failf("PulseAudio: неверный формат {} Гц, {} кан.", config.rate, config.channels);
    stream_ = pa_stream_new(ctx_, "mic", &sample_spec, nullptr);
    if (!stream_) return failf("PulseAudio: поток не создан: {}", pa_error_text(ctx_));
    pa_stream_set_state_callback(stream_, &PulseStream::on_stream_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);

    // PulseAudio's default fragment is about 2 s; the recorder counts 3 s without data as a stall.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20'000, &sample_spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, config.source.c_str(), &attr, flags) < 0)
      return failf("PulseAudio: запись не начата: {}", pa_error_text(ctx_));
    if (!wait_locked([&] {
          const auto s = pa_stream_get_state(stream_);
          return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        }))
      return fail("PulseAudio: поток не запустился");
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return failf("PulseAudio: запись не начата: {}", pa_error_text(ctx_));
    running_.store(true);
    return {};
  }

  template <class Done>
  bool wait_locked(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // Woken by the state callbacks; the timer bounds a server that accepts and never answers.
      arm_timer_locked();
      pa_threaded_mainloop_wait(loop_);
    }
    return true;
  }

  void arm_timer_locked() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, 200'000);
    if (timer_) api->time_restart(timer_, &tv);
    else
      timer_ = api->time_new(
          api, &tv,
          [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
            pa_threaded_mainloop_signal(static_cast<PulseStream*>(user)->loop_, 0);
          },
          this);
  }

  void close() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    closing_.store(true);
    if (timer_) pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    timer_ = nullptr;
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

  void report(const std::string& message) {
    if (closing_.load() || !running_.load() || reported_.exchange(true)) return;
    if (callbacks_.error) callbacks_.error(message);
  }

  static void on_context_state(pa_context* c, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const auto st = pa_context_get_state(c);
    if (!PA_CONTEXT_IS_GOOD(st)) self->report(fmt::format("соединение с PulseAudio потеряно: {}", pa_error_text(c)));
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void on_stream_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const auto st = pa_stream_get_state(s);
    if (!PA_STREAM_IS_GOOD(st))
      self->report(fmt::format("устройство недоступно: {}", pa_error_text(pa_stream_get_context(s))));
    pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void on_read(pa_stream* s, size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (data null) carries no samples; the recorder's silence fill accounts for lost time.
      if (data && self->callbacks_.data) {
        const size_t whole = bytes - bytes % self->bytes_per_sample_;
        if (whole > 0) self->callbacks_.data(data, whole);
      }
      pa_stream_drop(s);
    }
  }

  StreamCallbacks callbacks_;
  size_t bytes_per_sample_ = 4;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* timer_ = nullptr;
  std::atomic<bool> closing_{false}, running_{false}, reported_{false};
};

}  // namespace

Result<std::optional<DeviceConfig>> default_device(Direction direction) {
  Query q;
  TRY(q.connect());
  const auto defaults = TRY(server_defaults(q));
  std::string source = defaults.source;
  if (direction == Direction::OutputMonitor) {
    if (defaults.sink.empty()) return std::optional<DeviceConfig>{};
    source = TRY(sink_monitor(q, defaults.sink));
  }
  if (source.empty()) return std::optional<DeviceConfig>{};
  auto found = TRY(source_info(q, source));
  if (!found.found) return std::optional<DeviceConfig>{};
  if (direction == Direction::OutputMonitor) found.config.name = defaults.sink;
  return std::optional<DeviceConfig>(std::move(found.config));
}

std::optional<std::string> default_name(Direction direction) {
  Query q;
  if (!q.connect()) return std::nullopt;
  auto defaults = server_defaults(q);
  if (!defaults) return std::nullopt;
  const std::string& name = direction == Direction::Input ? defaults->source : defaults->sink;
  if (name.empty()) return std::nullopt;
  return name;
}

Result<std::unique_ptr<InputStream>> open_input(const DeviceConfig& config, SampleFormat format,
                                                StreamCallbacks callbacks) {
  if (format == SampleFormat::Other) return fail("PulseAudio: формат не поддержан");
  auto stream = std::make_unique<PulseStream>();
  TRY(stream->open(config, format, std::move(callbacks)));
  return std::unique_ptr<InputStream>(std::move(stream));
}

}  // namespace vornic_desktop::pulse
