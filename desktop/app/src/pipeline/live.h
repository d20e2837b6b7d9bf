// The live path: while a recording runs, every tick turns the audio that has become final into one numbered
// chunk file and uploads the chunks the service does not have yet; after the stop, `complete` runs the
// final pass and finishes the meeting. live.json keeps the progress, so a crash or an outage resumes
// where it stopped.
//
//   auto live = TRY(live::Live::create(dir, config, api));   // the live thread, once per recording
//   live.tick(false);                                         // at once, then every 30 s
//   auto engine = std::move(live).into_engine();
//   auto id = TRY(live::complete(dir, config, api, std::move(engine)));   // the finishing thread
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api.h"
#include "pipeline/asr.h"
#include "pipeline/recording.h"
#include "util/error.h"
#include "util/json.h"

namespace vornic_desktop::pipeline::live {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLogTarget = "vornic_desktop::pipeline::live";

// Samples a normal tick leaves for the next one (1.5 s), so words are not cut at tick boundaries.
inline constexpr uint64_t kHoldBack = 24'000;

// live.json: how far the recording has been turned into chunks and whether its meeting is closed.
struct State {
  std::optional<std::string> meeting_id;
  std::array<uint64_t, 2> offsets{0, 0};  // samples consumed of mic.wav, system.wav
  uint32_t next_seq = 0;
  uint64_t marks_sent = 0;  // speakers.jsonl lines already placed in a chunk
  bool finished = false;

  static Result<State> from_json(const json::Node& n);
  // Two-space indented, keys in declared order, no newline at the end.
  std::string to_text() const;

  // None for a missing, unreadable or unparsable file.
  static std::optional<State> load(const stdfs::path& dir);
  // Written to a temporary file beside it (live.json.tmp.XXXXXX) and renamed over live.json.
  Status save(const stdfs::path& dir) const;

  bool operator==(const State&) const = default;
};

// The folders whose `complete` is running, one finisher per folder.
struct BusyList {
  std::mutex mutex;
  std::vector<stdfs::path> folders;
};
extern BusyList BUSY;

// Held by `complete`; leaving removes the folder from BUSY again.
class Busy {
 public:
  // "запись уже обрабатывается" when the folder is already in the list.
  static Result<Busy> enter(const stdfs::path& dir);
  Busy(Busy&& other) noexcept;
  Busy& operator=(Busy&&) = delete;
  Busy(const Busy&) = delete;
  ~Busy();

 private:
  explicit Busy(stdfs::path dir) : dir_(std::move(dir)) {}
  std::optional<stdfs::path> dir_;
};

// "{:06}.json": chunks/000000.json, chunks/000017.json, chunks/1000000.json.
std::string chunk_name(uint32_t seq);

// The whole seconds a track's WAV header declares: samples / channels / 16000. None when it is not a WAV.
std::optional<uint64_t> track_seconds(const stdfs::path& wav);

// The live transcriber of one recording, owned by one thread at a time.
class Live {
 public:
  // Loads live.json (or starts fresh), saves it at once and creates the folder "chunks".
  static Result<Live> create(const stdfs::path& dir, const Config& config, std::shared_ptr<api::Api> api);

  // One live step: creates the meeting if there is none yet, recognises what is ready, writes a chunk and
  // uploads the pending ones. After the service reported the meeting gone it does nothing.
  Status tick(bool final);
  // One recognition pass and one chunk file.
  Status transcribe_ready(bool final);
  // Uploads the pending chunk files in number order; logs its own failures.
  void flush();
  // chunks/*.json of the folder, sorted by path.
  static std::vector<stdfs::path> pending_chunks(const stdfs::path& dir);

  // The loaded engine, for the final pass; nothing is saved, the state on disk is current.
  std::optional<asr::Engine> into_engine() &&;

  const State& state() const { return state_; }

 private:
  Live(stdfs::path dir, const Config& config, State state, std::shared_ptr<api::Api> api);
  // The meeting on the service for this recording, created from meta.json.
  Result<std::string> create_meeting(const Meta& meta);
  // Loads the engine unless one is loaded; a failure only when final.
  Result<bool> ensure_engine(bool final);
  Result<std::vector<asr::Word>> recognise_track(size_t index, bool final, uint64_t& new_offset);
  Result<json::Value> chunk(std::vector<api::Segment> segments, const std::vector<api::SpeakerMark>& marks) const;

  friend Result<std::string> complete(const stdfs::path&, const Config&, std::shared_ptr<api::Api>,
                                      std::optional<asr::Engine>, const std::function<Result<stdfs::path>()>&);

  stdfs::path dir_;
  stdfs::path model_path_;
  std::string user_name_;
  State state_;
  std::shared_ptr<api::Api> api_;
  std::optional<asr::Engine> engine_;
};

// Finishes the recording's live meeting: the final pass, every chunk delivered, the meeting closed with its
// duration. Returns the meeting id. When no engine is given and the model file is missing, the model is
// downloaded first (without progress).
Result<std::string> complete(const stdfs::path& dir, const Config& config, std::shared_ptr<api::Api> api,
                             std::optional<asr::Engine> engine);
// The same with the model download replaced (tests).
Result<std::string> complete(const stdfs::path& dir, const Config& config, std::shared_ptr<api::Api> api,
                             std::optional<asr::Engine> engine,
                             const std::function<Result<stdfs::path>()>& fetch_model);

}  // namespace vornic_desktop::pipeline::live
