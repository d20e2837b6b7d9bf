#include "pipeline/live.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "audio/wav_file.h"
#include "diag/log.h"
#include "models/models.h"
#include "pipeline/roster.h"
#include "pipeline/transcript.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop::pipeline::live {

namespace log = diag::log;

BusyList BUSY;

namespace {

constexpr std::array<std::string_view, 2> kTracks = {"mic.wav", "system.wav"};
constexpr size_t kRoomLimit = 300;
constexpr uint64_t kRoomFileLimit = 64 * 1024;

bool rejected_status(const Error& e) {
  return api::has_status(e, 400) || api::has_status(e, 413) || api::has_status(e, 422);
}

// room.txt trimmed and cut to 300 characters; null when it is missing or unreadable.
json::Value read_room(const stdfs::path& dir) {
  auto text = fs::read_file(dir / "room.txt", kRoomFileLimit);
  if (!text || !utf8::valid(*text)) return nullptr;
  return std::string(utf8::cut(utf8::trim(*text), kRoomLimit));
}

// Seconds between the two instants when the stop is later than the start, else the longest track.
int64_t duration_seconds(const stdfs::path& dir, const Meta& meta) {
  int64_t seconds = 0;
  if (meta.stopped_at > meta.started_at) {
    seconds = std::chrono::duration_cast<std::chrono::seconds>(meta.stopped_at - meta.started_at).count();
  } else {
    for (std::string_view track : kTracks) {
      if (auto s = track_seconds(dir / track)) seconds = std::max(seconds, static_cast<int64_t>(*s));
    }
  }
  return std::max<int64_t>(seconds, 1);
}

}  // namespace

// --- State ---

namespace {

// live.json's keys, once, in the order the file is written.
constexpr auto state_fields = [](auto& s, auto& f) {
  f.optional("meeting_id", s.meeting_id)
      .required("offsets", s.offsets)
      .required("next_seq", s.next_seq)
      .required("marks_sent", s.marks_sent)
      .required("finished", s.finished);
};

}  // namespace

Result<State> State::from_json(const json::Node& n) { return json::read_record<State>("State", n, state_fields); }

std::string State::to_text() const { return json::dump(json::write_record<json::Ordered>(*this, state_fields), 2); }

std::optional<State> State::load(const stdfs::path& dir) {
  auto text = fs::read_file(dir / "live.json", kStateFileLimit);
  if (!text) return std::nullopt;
  auto state = json::read_text<State>(*text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

Status State::save(const stdfs::path& dir) const { return fs::write_file_atomic(dir / "live.json", to_text()); }

// --- Busy ---

namespace {
// "a/./b/" and "a/b" name the same folder; the comparison is by components.
stdfs::path folder_key(const stdfs::path& dir) {
  stdfs::path p = dir.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}
}  // namespace

Result<Busy> Busy::enter(const stdfs::path& dir) {
  stdfs::path key = folder_key(dir);
  std::lock_guard lock(BUSY.mutex);
  if (std::ranges::find(BUSY.folders, key) != BUSY.folders.end()) return fail("запись уже обрабатывается");
  BUSY.folders.push_back(key);
  return Busy(std::move(key));
}

Busy::Busy(Busy&& other) noexcept : dir_(std::move(other.dir_)) { other.dir_.reset(); }

Busy::~Busy() {
  if (!dir_) return;
  std::lock_guard lock(BUSY.mutex);
  std::erase(BUSY.folders, *dir_);
}

// --- Helpers ---

std::string chunk_name(uint32_t seq) { return fmt::format("{:06}.json", seq); }

std::optional<uint64_t> track_seconds(const stdfs::path& wav) {
  auto track = audio::wav::Reader::open(wav);
  if (!track) return std::nullopt;
  return track->header().frames() / audio::wav::kRate;
}

// --- Live ---

Live::Live(stdfs::path dir, const Config& config, State state, std::shared_ptr<api::Api> api)
    : dir_(std::move(dir)),
      model_path_(config.model_path),
      user_name_(config.user_name),
      state_(std::move(state)),
      api_(std::move(api)) {}

Result<Live> Live::create(const stdfs::path& dir, const Config& config, std::shared_ptr<api::Api> api) {
  State state = State::load(dir).value_or(State{});
  TRY(state.save(dir));
  TRY(fs::create_dirs(dir / "chunks"));
  return Live(dir, config, std::move(state), std::move(api));
}

Result<std::string> Live::create_meeting(const Meta& meta) {
  return api_->create_live_meeting(meta.client_id, rfc3339::format(meta.started_at, rfc3339::Offset::PlusZero));
}

Status Live::tick(bool final) {
  // The service said the meeting is gone: nothing of this recording goes anywhere any more.
  if (state_.finished) return {};
  if (!state_.meeting_id) {
    if (auto meta = Meta::load(dir_)) {
      auto id = create_meeting(*meta);
      if (!id) {
        log::warn(kLogTarget, "Не удалось создать встречу на сервере (повторю): {}", id.error().full());
      } else {
        log::info(kLogTarget, "{}: встреча {} создана, текст пойдёт по ходу записи", dir_.string(), *id);
        state_.meeting_id = std::move(*id);
        (void)state_.save(dir_);
      }
    }
  }
  TRY(transcribe_ready(final));
  flush();
  return {};
}

Result<bool> Live::ensure_engine(bool final) {
  if (engine_) return true;
  Result<asr::Engine> loaded = fail("модель распознавания ещё скачивается");
  std::error_code ec;
  if (stdfs::exists(model_path_, ec)) loaded = asr::Engine::load(model_path_);
  if (loaded) {
    engine_ = std::move(*loaded);
    return true;
  }
  if (final) return fail(std::move(loaded.error()).context("модель распознавания недоступна"));
  log::info(kLogTarget, "Модель ещё не готова — расшифрую, когда скачается");
  return false;
}

Result<std::vector<asr::Word>> Live::recognise_track(size_t index, bool final, uint64_t& new_offset) {
  const stdfs::path track = dir_ / kTracks[index];
  const uint64_t offset = state_.offsets[index];
  std::error_code ec;
  if (!stdfs::exists(track, ec)) return std::vector<asr::Word>{};
  auto samples = asr::read_wav_range(track, offset);
  if (!samples) {
    log::warn(kLogTarget, "Чтение {}: {}", track.string(), samples.error().full());
    return std::vector<asr::Word>{};
  }
  const auto spans = asr::speech_chunks(*samples);
  const uint64_t read = samples->size();
  size_t kept = spans.size();
  uint64_t consumed = read;
  if (!final) {
    const uint64_t limit = read > kHoldBack ? read - kHoldBack : 0;
    kept = 0;
    while (kept < spans.size() && spans[kept].end <= limit) ++kept;
    consumed = kept < spans.size() ? spans[kept].start : limit;
  }
  new_offset = offset + consumed;
  const std::span<const asr::Chunk> chosen(spans.data(), kept);
  auto words = engine_->words(*samples, chosen, static_cast<double>(offset) / audio::wav::kRate);
  if (!words) {
    log::error(kLogTarget, "Расшифровка куска {}..{} с: {} — пропускаю", offset / audio::wav::kRate,
               (offset + consumed) / audio::wav::kRate, words.error().full());
    return std::vector<asr::Word>{};
  }
  return std::move(*words);
}

Result<json::Value> Live::chunk(std::vector<api::Segment> segments, const std::vector<api::SpeakerMark>& marks) const {
  json::Value segment_list = json::Value::array();
  for (const api::Segment& s : segments) segment_list.push_back(s.to_value());
  json::Value new_marks = json::Value::array();
  for (size_t i = std::min<uint64_t>(state_.marks_sent, marks.size()); i < marks.size(); ++i)
    new_marks.push_back(marks[i].to_value());
  json::Value participants = json::Value::array();
  for (std::string& name : roster(dir_)) participants.push_back(std::move(name));
  return json::Value{{"participants", std::move(participants)},
                     {"room", read_room(dir_)},
                     {"segments", std::move(segment_list)},
                     {"seq", state_.next_seq},
                     {"speaker_marks", std::move(new_marks)}};
}

Status Live::transcribe_ready(bool final) {
  std::array<uint64_t, 2> offsets = state_.offsets;
  std::array<std::vector<asr::Word>, 2> words;
  if (TRY(ensure_engine(final))) {
    for (size_t i = 0; i < kTracks.size(); ++i) words[i] = TRY(recognise_track(i, final, offsets[i]));
  }
  const std::vector<api::SpeakerMark> marks = read_marks(dir_);
  auto segments = assemble(words[0], words[1], marks, user_name_);
  const size_t count = segments.size();
  const json::Value body = TRY(chunk(std::move(segments), marks));
  // Written whole under a temporary name: a crash never leaves a cut chunk that flush would throw away.
  TRY(fs::write_file_atomic(dir_ / "chunks" / chunk_name(state_.next_seq), json::dump(body), ".tmp"));
  if (count > 0) log::info(kLogTarget, "{}: кусок {}: {} реплик", dir_.string(), state_.next_seq, count);
  state_.next_seq += 1;
  state_.offsets = offsets;
  state_.marks_sent = marks.size();
  return state_.save(dir_);
}

std::vector<stdfs::path> Live::pending_chunks(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(dir / "chunks", ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().extension() == ".json") out.push_back(it->path());
  }
  std::ranges::sort(out, [](const stdfs::path& a, const stdfs::path& b) { return a.native() < b.native(); });
  return out;
}

void Live::flush() {
  if (!state_.meeting_id) return;
  const std::string& id = *state_.meeting_id;
  for (const stdfs::path& file : pending_chunks(dir_)) {
    std::error_code ec;
    auto text = fs::read_file(file, kStateFileLimit);
    if (!text) {
      // Kept: a file that cannot be read now may be readable on the next tick.
      log::warn(kLogTarget, "Кусок {} не прочитан (повторю): {}", file.string(), text.error().full());
      return;
    }
    auto value = json::parse(*text);
    if (!value) {
      log::warn(kLogTarget, "Кусок {} испорчен — удаляю: {}", file.string(), value.error().full());
      stdfs::remove(file, ec);
      continue;
    }
    auto sent = api_->upload_chunk(id, *value);
    if (sent) {
      stdfs::remove(file, ec);
      continue;
    }
    const Error& e = sent.error();
    if (rejected_status(e)) {
      log::error(kLogTarget, "Кусок {} отклонён сервером ({}) — пропускаю", file.string(), e.full());
      stdfs::path rejected = file;
      rejected.replace_extension(".rejected");
      stdfs::rename(file, rejected, ec);
      continue;
    }
    if (api::has_status(e, 404)) {
      log::warn(kLogTarget, "Встреча {} удалена на сервере — куски больше не шлю", id);
      state_.finished = true;
      (void)state_.save(dir_);
      stdfs::remove_all(dir_ / "chunks", ec);
      return;
    }
    log::warn(kLogTarget, "Кусок {} не отправлен (повторю): {}", file.string(), e.full());
    return;
  }
}

std::optional<asr::Engine> Live::into_engine() && { return std::move(engine_); }

// --- Finishing ---

Result<std::string> complete(const stdfs::path& dir, const Config& config, std::shared_ptr<api::Api> api,
                             std::optional<asr::Engine> engine) {
  const std::string server = api->url("");
  return complete(dir, config, std::move(api), std::move(engine),
                  [&server] { return models::ensure([](uint64_t, uint64_t) {}, server); });
}

Result<std::string> complete(const stdfs::path& dir, const Config& config, std::shared_ptr<api::Api> api,
                             std::optional<asr::Engine> engine,
                             const std::function<Result<stdfs::path>()>& fetch_model) {
  const Busy busy = TRY(Busy::enter(dir));
  if (auto s = State::load(dir); s && s->meeting_id && s->finished) return *s->meeting_id;
  std::error_code ec;
  if (!engine && !stdfs::exists(config.model_path, ec)) {
    if (auto fetched = fetch_model(); !fetched)
      return fail(std::move(fetched.error()).context("модель распознавания недоступна"));
  }

  const Meta meta = TRY(Meta::load(dir));
  Live live = TRY(Live::create(dir, config, api));
  if (live.state_.meeting_id && live.state_.finished) return *live.state_.meeting_id;
  if (engine) live.engine_ = std::move(engine);
  const int64_t duration = duration_seconds(dir, meta);

  TRY(live.tick(true));
  if (!live.state_.meeting_id) {
    const Meta again = TRY(Meta::load(dir));
    live.state_.meeting_id = TRY(live.create_meeting(again));
    TRY(live.state_.save(dir));
    live.flush();
  }
  if (!live.state_.meeting_id) return fail("встреча не создана на сервере");
  const std::string id = *live.state_.meeting_id;
  if (!live.state_.finished) {
    if (!Live::pending_chunks(dir).empty()) return fail("не все куски отправлены (нет сети?)");
    if (auto st = api->finish_meeting(id, duration); !st) {
      if (!api::has_status(st.error(), 404)) return fail(std::move(st.error()));
      log::warn(kLogTarget, "Встреча {} удалена на сервере — закрывать нечего", id);
    }
    live.state_.finished = true;
    TRY(live.state_.save(dir));
    log::info(kLogTarget, "{}: встреча {} закрыта, итог готовится", dir.string(), id);
  }
  return id;
}

}  // namespace vornic_desktop::pipeline::live
