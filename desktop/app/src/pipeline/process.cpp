#include "pipeline/process.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "diag/log.h"
#include "pipeline/asr.h"
#include "pipeline/live.h"
#include "pipeline/transcript.h"
#include "util/fs.h"

namespace vornic_desktop::pipeline {

namespace log = diag::log;

namespace {

void remove_folder(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}

// {"Анна", "Борис"}: the distinct names in ascending order, each quoted.
std::string name_set(const std::vector<api::SpeakerMark>& marks) {
  std::set<std::string> names;
  for (const api::SpeakerMark& m : marks) names.insert(m.name);
  std::vector<std::string> quoted;
  for (const std::string& n : names) quoted.push_back(debug_quote(n));
  return fmt::format("{{{}}}", fmt::join(quoted, ", "));
}

std::string transcript_text(const std::vector<api::Segment>& segments) {
  json::Ordered list = json::Ordered::array();
  for (const api::Segment& s : segments) list.push_back(s.to_ordered());
  return json::dump(list);
}

// The live branch: the meeting id of a finished live meeting, or of one that `complete` finishes now.
Result<std::string> live_meeting(const stdfs::path& dir, const Config& config, const std::shared_ptr<api::Api>& api) {
  if (auto state = live::State::load(dir); state && state->meeting_id && state->finished) return *state->meeting_id;
  return live::complete(dir, config, api, std::nullopt);
}

// A folder left at "recording" by a crash: kept from the longer track on, or removed when nearly empty.
// Returns false when the folder was removed.
Result<bool> recover(const stdfs::path& dir, Meta& meta) {
  // The longer track decides, so a recording that only has system audio is not taken for an empty one.
  const uint64_t seconds =
      std::max(live::track_seconds(dir / "mic.wav").value_or(0), live::track_seconds(dir / "system.wav").value_or(0));
  if (seconds < kShortestRecovered) {
    log::warn(kLogTarget, "{}: запись после сбоя пустая — удаляю", dir.string());
    remove_folder(dir);
    return false;
  }
  std::error_code ec;
  meta.stopped_at = meta.started_at + std::chrono::seconds(seconds);
  meta.has_system = stdfs::exists(dir / "system.wav", ec);
  meta.stage = Stage::Recorded;
  TRY(meta.save(dir));
  log::info(kLogTarget, "{}: восстановлена запись после сбоя, {} с", dir.string(), seconds);
  return true;
}

Status transcribe_folder(const stdfs::path& dir, const Config& config, Meta& meta) {
  // A recording whose microphone never started (system audio only) has no mic.wav: nothing to recognise
  // there, rather than a failure that would keep the folder pending for good.
  std::error_code ec;
  std::vector<asr::Word> mic;
  if (!meta.has_system || stdfs::exists(dir / "mic.wav", ec))
    mic = TRY_CTX(asr::transcribe(config.model_path, dir / "mic.wav"), "расшифровка микрофона");
  std::vector<asr::Word> system;
  if (meta.has_system)
    system = TRY_CTX(asr::transcribe(config.model_path, dir / "system.wav"), "расшифровка системного звука");
  const auto segments =
      assemble(mic, system, meta.has_system ? read_marks(dir) : std::vector<api::SpeakerMark>{}, config.user_name);
  const auto marks = read_marks(dir);
  log::info(kLogTarget, "{}: расшифровано {} реплик (системный звук: {}, отметок с экрана: {}, имён: {})", dir.string(),
            segments.size(), meta.has_system, marks.size(), name_set(marks));
  TRY(fs::write_file(dir / "transcript.json", transcript_text(segments)));
  meta.stage = Stage::Transcribed;
  return meta.save(dir);
}

// Returns false when the recording held no speech and took the empty road (clean-up skipped).
Result<bool> deliver(const stdfs::path& dir, const Config& config, const std::shared_ptr<api::Api>& api, Meta& meta) {
  const std::vector<api::Segment> segments = TRY(read_transcript(dir));
  if (segments.empty()) {
    if (meta.meeting_id) {
      if (auto st = api->delete_meeting(*meta.meeting_id); !st && !api::has_status(st.error(), 404))
        return fail(std::move(st.error()));
    }
    log::warn(kLogTarget, "{}: в записи не нашлось речи — не отправляю", dir.string());
    meta.stage = Stage::Uploaded;
    TRY(meta.save(dir));
    if (!config.keep_audio) remove_folder(dir);
    return false;
  }
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(meta.stopped_at - meta.started_at).count();
  const int64_t duration = std::max<int64_t>(seconds, 1);
  if (!meta.meeting_id) {
    meta.meeting_id = TRY(api->create_meeting(meta.client_id, meta.title,
                                              rfc3339::format(meta.started_at, rfc3339::Offset::PlusZero), duration));
    TRY(meta.save(dir));
  }
  TRY(api->upload_transcript(*meta.meeting_id, segments, read_marks(dir)));
  meta.stage = Stage::Uploaded;
  TRY(meta.save(dir));
  log::info(kLogTarget, "{}: отправлено на сервер, встреча {}", dir.string(), *meta.meeting_id);
  return true;
}

}  // namespace

Status process(const stdfs::path& dir, const Config& config, std::shared_ptr<api::Api> api) {
  Meta meta = TRY(Meta::load(dir));
  std::error_code ec;
  if (stdfs::exists(dir / "live.json", ec)) {
    meta.meeting_id = TRY(live_meeting(dir, config, api));
    meta.stage = Stage::Uploaded;
    TRY(meta.save(dir));
  }
  if (meta.stage == Stage::Recording && !TRY(recover(dir, meta))) return {};
  if (meta.stage == Stage::Recorded) TRY(transcribe_folder(dir, config, meta));
  if (meta.stage == Stage::Transcribed && !TRY(deliver(dir, config, api, meta))) return {};
  clean_up(dir, config.keep_audio);
  return {};
}

}  // namespace vornic_desktop::pipeline
