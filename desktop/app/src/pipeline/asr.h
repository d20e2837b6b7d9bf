// Speech detection and on-device recognition: 16 kHz mono tracks in, timed words out.
//
//   auto samples = TRY(asr::read_wav_range("mic.wav", done));   // new audio since sample `done`
//   auto chunks = asr::speech_chunks(samples);                  // only speech reaches the model
//   auto engine = TRY(asr::Engine::load(model_path));           // once per recording
//   auto words = TRY(engine.words(samples, chunks, done / 16000.0));
//
//   auto words = TRY(asr::transcribe(model_path, "system.wav")); // whole file, model loaded per call
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

struct whisper_context;
struct whisper_full_params;

namespace vornic_desktop::pipeline::asr {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLogTarget = "vornic_desktop::pipeline::asr";

// One recognised word; times are seconds from the first sample of the track file.
struct Word {
  std::string text;  // as the recogniser returned it, usually with a leading space
  double start = 0;
  double end = 0;

  bool operator==(const Word&) const = default;
};

// A stretch of speech: sample indices [start, end) into the samples given to the detector.
struct Chunk {
  uint64_t start = 0;
  uint64_t end = 0;

  bool operator==(const Chunk&) const = default;
};

// Samples (value / 32768) from sample `from` up to the count the header declares; empty when `from`
// is at or past it. Only 16 kHz mono files: otherwise "ожидается WAV 16 кГц моно".
Result<std::vector<float>> read_wav_range(const stdfs::path& path, uint64_t from);
// The whole file, as read_wav_range(path, 0).
Result<std::vector<float>> read_wav_f32(const stdfs::path& path);

// Energy detector over 30 ms frames; chunks in increasing order of start, neighbours may overlap by up to
// 3 frames. Digital silence -> {}.
std::vector<Chunk> speech_chunks(std::span<const float> samples);

// The number of processors available to this process, or 4 when it cannot tell.
int thread_count();

// A loaded model: one whisper.cpp context shared by every copy, freed with the last one. Holds no decoding
// state, so copies may be used from different threads, each call creating its own.
class Engine {
 public:
  // "путь к модели" for a path that is not UTF-8; "загрузка модели whisper: \"…\"" for a file that cannot be
  // loaded (checked before whisper.cpp sees it, since a malformed file aborts the process there).
  static Result<Engine> load(const stdfs::path& model_path);

  // Recognises each chunk of `samples` in order; `offset` is the position in seconds of samples[0] within
  // its track file. No chunks: {} without creating a decoding state.
  Result<std::vector<Word>> words(std::span<const float> samples, std::span<const Chunk> chunks, double offset) const;

 private:
  // A chunk's samples, from wherever they are held.
  using ChunkSamples = std::function<Result<std::span<const float>>(const Chunk&)>;

  explicit Engine(std::shared_ptr<whisper_context> ctx) : ctx_(std::move(ctx)) {}
  // One decoding state for all the chunks, each chunk's samples asked for in turn.
  Result<std::vector<Word>> recognise(std::span<const Chunk> chunks, double offset,
                                      const ChunkSamples& samples_of) const;
  friend Result<std::vector<Word>> transcribe(const stdfs::path&, const stdfs::path&);

  std::shared_ptr<whisper_context> ctx_;
};

// Reads the whole track, detects speech and, only when there is some, loads the model for this call and
// recognises every chunk (offset 0). The track is read in pieces: the memory beside the model is one
// chunk's samples, whatever the track's length.
Result<std::vector<Word>> transcribe(const stdfs::path& model_path, const stdfs::path& track_path);

// Refuses a file whisper.cpp would abort on or load half-initialised: bad magic, implausible
// hyper-parameters, an unsupported ftype, a vocabulary without " ", a tensor table that is not complete
// or does not end exactly at the end of the file. The error says what is wrong.
Status check_model_file(const stdfs::path& model_path);

namespace detail {
// The chunks transcribe finds in a track file, read in pieces: speech_chunks(read_wav_f32(path)).
Result<std::vector<Chunk>> track_speech_chunks(const stdfs::path& track_path);
// The decoding parameters of every chunk (greedy, best of 1, language "auto", one word per segment, token
// timestamps, no context, no printing, thread_count() threads). Include <whisper.h> to use them.
whisper_full_params recognition_params();
// One result segment as a word: t0/t1 in 10 ms units from the chunk's start, clamped to the chunk's length
// (whisper pads its window to 30 s); none for an empty or white-space text; ill-formed UTF-8 is replaced
// by U+FFFD rather than failing the chunk. (" Да", 12, 40, 31.0, 100) -> {" Да", 31.12, 31.4}
std::optional<Word> segment_word(std::string_view text, int64_t t0, int64_t t1, double chunk_offset,
                                 int64_t chunk_length_cs);
}  // namespace detail

}  // namespace vornic_desktop::pipeline::asr
