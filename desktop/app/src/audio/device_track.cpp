#include "audio/device_track.h"

#include <future>

#include "diag/log.h"

namespace vornic_desktop::audio {

struct DeviceTrack::Control {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  Status result;

  // Waits one cycle for the stop message; true when it came.
  bool wait_stop(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, [&] { return stop; });
  }
};

namespace {

struct ThreadArgs {
  wav::DeviceKind kind;
  std::filesystem::path path;
  const Clock* clock;
  std::chrono::milliseconds cycle;
  std::shared_ptr<DeviceTrack::Control> control;
};

bool is_healthy(const std::optional<wav::Stream>& current, wav::DeviceKind kind, uint64_t cycle_no) {
  if (!current || current->broken->load()) return false;
  if (cycle_no % 3 != 0) return true;
  const auto now_default = wav::default_name(kind);
  if (!now_default || current->name.empty() || *now_default == current->name) return true;
  diag::log::info(wav::kLogTarget, "{}: устройство сменилось «{}» -> «{}» — переключаюсь", wav::kind_name(kind),
                  current->name, *now_default);
  return false;
}

Status record(const ThreadArgs& a, std::promise<Status>& ready) {
  const auto kind = wav::kind_name(a.kind);
  auto writer = wav::Writer::create(a.path);
  if (!writer) {
    ready.set_value(fail(writer.error().full()));
    return fail(std::move(writer.error()));
  }
  auto sink = std::make_shared<wav::SharedSink>(std::move(*writer), *a.clock);
  std::optional<wav::Stream> current;
  {
    auto first = wav::open_stream(a.kind, sink);
    if (!first) {
      ready.set_value(fail(first.error().full()));
      return fail(std::move(first.error()));
    }
    current = std::move(*first);
  }
  ready.set_value({});

  for (uint64_t cycle_no = 1;; ++cycle_no) {
    if (a.control->wait_stop(a.cycle)) break;
    const bool healthy = is_healthy(current, a.kind, cycle_no);
    MonoTime last;
    {
      std::lock_guard lock(sink->mu);
      last = sink->sink.last_data();
    }
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(a.clock->monotonic() - last).count();
    if (healthy && (idle < 3 || a.kind == wav::DeviceKind::Loopback)) {
      if (idle >= 3) {
        std::lock_guard lock(sink->mu);
        sink->sink.pad_to_now();
      }
      continue;
    }
    if (current) {
      current.reset();  // stops the stream; never under the sink's lock (the audio thread takes it)
      diag::log::warn(wav::kLogTarget, "{}: поток остановился — переподключаю", kind);
    }
    {
      std::lock_guard lock(sink->mu);
      sink->sink.pad_to_now();
    }
    auto next = wav::open_stream(a.kind, sink);
    if (!next) {
      diag::log::warn(wav::kLogTarget, "{}: устройство недоступно ({}), пробую снова", kind, next.error().full());
      continue;
    }
    {
      std::lock_guard lock(sink->mu);
      sink->sink.pad_to_now();
    }
    current = std::move(*next);
  }

  current.reset();
  std::lock_guard lock(sink->mu);
  sink->sink.pad_to_now();
  return sink->sink.finish();
}

}  // namespace

Result<DeviceTrack> DeviceTrack::start(wav::DeviceKind kind, const std::filesystem::path& path, Options options) {
  auto control = std::make_shared<Control>();
  auto ready = std::make_shared<std::promise<Status>>();
  auto ready_future = ready->get_future();
  ThreadArgs args{kind, path, options.clock ? options.clock : &system_clock(), options.cycle, control};
  std::thread thread;
  try {
    thread = std::thread([args = std::move(args), ready] {
      Status result;
      try {
        result = record(args, *ready);
      } catch (const std::exception& e) {
        diag::log::error(wav::kLogTarget, "поток записи упал: {}", e.what());
        result = fail("поток записи упал");
      } catch (...) {
        result = fail("поток записи упал");
      }
      // A thread that fails before its first stream still answers the starter.
      try {
        ready->set_value(result ? Status{} : fail(result.error().full()));
      } catch (const std::future_error&) {
      }
      std::lock_guard lock(args.control->mu);
      args.control->result = std::move(result);
    });
  } catch (const std::system_error& e) {
    return failf("поток записи не создан: {}", e.what());
  }
  Status first = ready_future.get();
  if (!first) {
    // The thread ends by itself right after its failure.
    thread.join();
    return fail(std::move(first.error()));
  }
  return DeviceTrack(std::move(control), std::move(thread));
}

DeviceTrack& DeviceTrack::operator=(DeviceTrack&& other) noexcept {
  if (this != &other) {
    (void)stop();
    control_ = std::move(other.control_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

DeviceTrack::~DeviceTrack() { (void)stop(); }

Status DeviceTrack::stop() {
  if (control_) {
    std::lock_guard lock(control_->mu);
    control_->stop = true;
    control_->cv.notify_all();
  }
  if (!thread_.joinable()) return {};
  thread_.join();
  std::lock_guard lock(control_->mu);
  return std::move(control_->result);
}

}  // namespace vornic_desktop::audio
