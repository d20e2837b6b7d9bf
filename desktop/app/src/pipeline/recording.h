// The recording folder: where recordings live, their meta.json, the pending list, speaker marks, clean-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "util/error.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/time.h"
#include "util/utf8.h"

namespace vornic_desktop::pipeline {

namespace stdfs = std::filesystem;

enum class Stage { Recording, Recorded, Transcribed, Uploaded };

std::string_view stage_name(Stage s);  // "recording", "recorded", "transcribed", "uploaded"
std::optional<Stage> parse_stage(std::string_view text);

// The engine's settings for one call, built by the core from the settings each time.
struct Config {
  stdfs::path model_path;
  std::string user_name;
  bool keep_audio = false;
};

// meta.json of one recording.
struct Meta {
  std::string client_id;
  std::optional<std::string> title;
  SystemTime started_at;
  SystemTime stopped_at;
  bool has_system = false;
  Stage stage = Stage::Recording;
  std::optional<std::string> meeting_id;

  static Result<Meta> from_json(const json::Node& n);
  // Two-space indented, keys in declared order, no newline after the closing brace.
  std::string to_text() const;

  static Result<Meta> load(const stdfs::path& dir);
  // Written to a temporary file beside it (meta.json.tmp.XXXXXX) and renamed over meta.json.
  Status save(const stdfs::path& dir) const;
};

// Caps of the folder's reads (util::fs::read_file): small state records, the transcript, and the capture
// program's line files, which grow with the meeting (an eight-hour call stays well under).
inline constexpr uint64_t kStateFileLimit = 1024 * 1024;             // meta.json, live.json, a chunk file
inline constexpr uint64_t kTranscriptFileLimit = 256 * 1024 * 1024;  // transcript.json
inline constexpr uint64_t kLinesFileLimit = 64 * 1024 * 1024;        // speakers.jsonl, roster.jsonl

// The folder "recordings" in the application data folder. Only computes the path.
stdfs::path recordings_root();
// Folders of the root whose meta.json loads with a stage other than "uploaded", in listing order.
std::vector<stdfs::path> pending();
std::vector<stdfs::path> pending(const stdfs::path& root);
// One record per line ("\n" or "\r\n"), in file order. A missing, unreadable or non-UTF-8 file, or one
// past kLinesFileLimit, gives no records; a line that does not parse (a cut last line) loses only itself.
template <json::RecordType T>
std::vector<T> read_jsonl(const stdfs::path& file) {
  std::vector<T> out;
  auto text = fs::read_file(file, kLinesFileLimit);
  if (!text || !utf8::valid(*text)) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto record = json::read_text<T>(line)) out.push_back(std::move(*record));
  }
  return out;
}

// speakers.jsonl of the folder, in file order; unreadable files and lines are skipped.
std::vector<api::SpeakerMark> read_marks(const stdfs::path& dir);
// transcript.json of the folder. A missing file, one past kTranscriptFileLimit, or one that does not parse
// as a list of segments is an error.
Result<std::vector<api::Segment>> read_transcript(const stdfs::path& dir);
// After the upload: removes the audio and capture files unless keep_audio; failures are ignored.
void clean_up(const stdfs::path& dir, bool keep_audio);

}  // namespace vornic_desktop::pipeline
