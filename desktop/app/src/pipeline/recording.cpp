#include "pipeline/recording.h"

#include <array>
#include <system_error>

#include "platform/folders.h"
#include "util/fs.h"

namespace vornic_desktop::pipeline {

namespace {

constexpr std::array<std::string_view, 4> kStageNames = {"recording", "recorded", "transcribed", "uploaded"};

// Files that hold the recording's audio and what the capture program saw; removed after the upload.
constexpr std::array<std::string_view, 6> kCleanUp = {"mic.wav",      "system.wav", "speakers.jsonl",
                                                      "roster.jsonl", "window.txt", "room.txt"};

// Field types of meta.json that are read as text and checked where they stand, so a bad instant or
// stage fails while the members are walked, in file order, like every other type error.
struct Instant {
  SystemTime value;
  static Result<Instant> from_json(const json::Node& n) {
    std::string text;
    TRY(json::read_field(n, text));
    auto t = rfc3339::parse(text);
    if (!t) return failf("{}{}", t.error().message(), json::position(n));
    return Instant{*t};
  }
};

struct StageField {
  Stage value = Stage::Recording;
  static Result<StageField> from_json(const json::Node& n) {
    std::string text;
    TRY(json::read_field(n, text));
    auto s = parse_stage(text);
    if (!s)
      return failf("unknown variant `{}`, expected one of `recording`, `recorded`, `transcribed`, `uploaded`{}", text,
                   json::position(n));
    return StageField{*s};
  }
};

}  // namespace

std::string_view stage_name(Stage s) { return kStageNames[static_cast<size_t>(s)]; }

std::optional<Stage> parse_stage(std::string_view text) {
  for (size_t i = 0; i < kStageNames.size(); ++i) {
    if (kStageNames[i] == text) return static_cast<Stage>(i);
  }
  return std::nullopt;
}

Result<Meta> Meta::from_json(const json::Node& n) {
  Meta m;
  Instant started, stopped;
  StageField stage;
  json::Record r("Meta");
  r.required("client_id", m.client_id)
      .optional("title", m.title)
      .required("started_at", started)
      .required("stopped_at", stopped)
      .required("has_system", m.has_system)
      .required("stage", stage)
      .optional("meeting_id", m.meeting_id);
  TRY(r.read(n));
  m.started_at = started.value;
  m.stopped_at = stopped.value;
  m.stage = stage.value;
  return m;
}

std::string Meta::to_text() const {
  json::Ordered o = json::Ordered::object();
  o["client_id"] = client_id;
  o["title"] = title ? json::Ordered(*title) : json::Ordered(nullptr);
  o["started_at"] = rfc3339::format(started_at, rfc3339::Offset::Z);
  o["stopped_at"] = rfc3339::format(stopped_at, rfc3339::Offset::Z);
  o["has_system"] = has_system;
  o["stage"] = std::string(stage_name(stage));
  o["meeting_id"] = meeting_id ? json::Ordered(*meeting_id) : json::Ordered(nullptr);
  return json::dump(o, 2);
}

Result<Meta> Meta::load(const stdfs::path& dir) {
  const std::string text = TRY(fs::read_file(dir / "meta.json", kStateFileLimit));
  return json::read_text<Meta>(text);
}

Status Meta::save(const stdfs::path& dir) const { return fs::write_file_atomic(dir / "meta.json", to_text()); }

stdfs::path recordings_root() { return folders::data_dir() / "recordings"; }

std::vector<stdfs::path> pending() { return pending(recordings_root()); }

std::vector<stdfs::path> pending(const stdfs::path& root) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(root, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const stdfs::path dir = it->path();
    auto meta = Meta::load(dir);
    if (meta && meta->stage != Stage::Uploaded) out.push_back(dir);
  }
  return out;
}

std::vector<api::SpeakerMark> read_marks(const stdfs::path& dir) {
  return read_jsonl<api::SpeakerMark>(dir / "speakers.jsonl");
}

Result<std::vector<api::Segment>> read_transcript(const stdfs::path& dir) {
  const std::string text = TRY(fs::read_file(dir / "transcript.json", kTranscriptFileLimit));
  const json::Node node = TRY(json::parse_node(text));
  std::vector<api::Segment> segments;
  TRY(json::read_field(node, segments));
  return segments;
}

void clean_up(const stdfs::path& dir, bool keep_audio) {
  if (keep_audio) return;
  for (std::string_view name : kCleanUp) {
    std::error_code ec;
    stdfs::remove(dir / name, ec);
  }
}

}  // namespace vornic_desktop::pipeline
