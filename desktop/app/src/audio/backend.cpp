#include "audio/backend.h"

#include <system_error>

#include "audio/capture_helper.h"
#include "diag/log.h"
#include "util/fs.h"

namespace vornic_desktop::audio {

DualTrackBackend::DualTrackBackend(std::unique_ptr<SystemCapture> system, const Clock& clock,
                                   DeviceTrack::Options track_options)
    : system_(std::move(system)), clock_(&clock), track_options_(track_options) {
  if (!track_options_.clock) track_options_.clock = &clock;
}

DualTrackBackend::~DualTrackBackend() {
  if (mic_) (void)mic_->stop();
}

Status DualTrackBackend::start(const stdfs::path& dir) {
  TRY(fs::create_dirs(dir, stdfs::perms::owner_all));
  started_at_ = clock_->now();

  std::optional<DeviceTrack> track;
  if (auto t = DeviceTrack::start(wav::DeviceKind::Microphone, dir / "mic.wav", track_options_)) {
    track = std::move(*t);
  } else {
    diag::log::warn(kLogTarget, "Микрофон не пишется: {}", t.error().full());
  }
  if (mic_) (void)mic_->stop();
  mic_ = std::move(track);

  if (auto st = system_->start(dir / "system.wav"); !st) {
    diag::log::warn(kLogTarget, "Системный звук не пишется: {}", st.error().full());
    system_ok_ = false;
  } else {
    system_ok_ = true;
  }

  if (!mic_ && !system_ok_)
    return fail("нет доступа ни к микрофону, ни к звуку собеседников — проверьте разрешения в Системных настройках");
  dir_ = dir;
  return {};
}

Result<RecordedTracks> DualTrackBackend::stop() {
  if (!dir_) return fail("запись не идёт");
  const stdfs::path dir = std::move(*dir_);
  dir_.reset();

  if (mic_) {
    std::optional<DeviceTrack> track = std::move(mic_);
    mic_.reset();
    if (auto st = track->stop(); !st) diag::log::warn(kLogTarget, "Ошибка остановки микрофона: {}", st.error().full());
  }
  if (system_ok_) {
    if (auto st = system_->stop(); !st)
      diag::log::warn(kLogTarget, "Ошибка остановки системного звука: {}", st.error().full());
  }
  std::optional<stdfs::path> system;
  std::error_code ec;
  if (system_ok_ && stdfs::exists(dir / "system.wav", ec)) system = dir / "system.wav";

  const SystemTime started = started_at_.value_or(clock_->now());
  started_at_.reset();
  return RecordedTracks{dir, dir / "mic.wav", system, started, clock_->now()};
}

std::unique_ptr<AudioBackend> create_backend() {
  return std::make_unique<DualTrackBackend>(std::make_unique<capture::Helper>());
}

}  // namespace vornic_desktop::audio
