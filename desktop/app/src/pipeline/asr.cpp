#include "pipeline/asr.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include <whisper.h>

#include "audio/wav_file.h"
#include "diag/log.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop::pipeline::asr {

namespace {

namespace log = diag::log;
namespace wav = audio::wav;

// --- Track files -------------------------------------------------------------------------------------

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

Result<File> open_file(const stdfs::path& path) {
  File f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return failf("{}: {}", path.string(), fs::errno_text(errno));
  return f;
}

// A track file, refused unless it is 16 kHz mono; the bit depth is the reader's business.
Result<wav::Reader> open_track(const stdfs::path& path) {
  wav::Reader track = TRY(wav::Reader::open(path));
  if (track.header().sample_rate != wav::kRate || track.header().channels != 1)
    return fail("ожидается WAV 16 кГц моно");
  return track;
}

// `count` samples from sample `from` as value / 32768, appended to `out`; fewer where the file ends early,
// none where the reader has no 16-bit value for them.
Status append_samples(wav::Reader& track, uint64_t from, uint64_t count, std::vector<float>& out) {
  std::vector<int16_t> block(std::min<uint64_t>(count, uint64_t{1} << 16));
  while (count > 0) {
    const std::span<int16_t> want(block.data(), static_cast<size_t>(std::min<uint64_t>(count, block.size())));
    const size_t got = TRY(track.read(from, want));
    for (size_t i = 0; i < got; i++) out.push_back(static_cast<float>(block[i]) / 32768.0f);
    if (got < want.size()) break;
    from += got, count -= got;
  }
  return {};
}

// append_samples into `out`, emptied first, with room for all `count` made beforehand. A long track on a
// machine short of memory is an error to report, not an exception for the caller.
Status read_samples(wav::Reader& track, const stdfs::path& path, uint64_t from, uint64_t count,
                    std::vector<float>& out) {
  out.clear();
  try {
    out.reserve(count);
    return append_samples(track, from, count, out);
  } catch (const std::bad_alloc&) {
    return failf("{}: not enough memory for {} samples", path.string(), count);
  }
}

// --- Model files -------------------------------------------------------------------------------------

constexpr uint32_t kModelMagic = 0x67676d6c;  // "ggml"
constexpr int32_t kQuantVersionFactor = 1000;
constexpr int32_t kFilterBins = 201;  // n_fft / 2 + 1 for whisper's 400-point FFT
constexpr uint32_t kLongestToken = 1024;
constexpr uint32_t kLongestTensorName = 1024;

// Weight types whisper.cpp loads for whole models (ggml_ftype); all-f32 (0) aborts it.
// clang-format off
constexpr int32_t kModelFtypes[] = {
    1,   // mostly f16
    2,   // q4_0
    3,   // q4_1
    7,   // q8_0
    8,   // q5_0
    9,   // q5_1
    10,  // q2_k
    11,  // q3_k
    12,  // q4_k
    13,  // q5_k
    14,  // q6_k
};
// clang-format on

struct ModelShape {
  int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state, n_text_head,
      n_text_layer, n_mels, ftype;
};

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

Status check_shape(const ModelShape& m) {
  const bool plausible =
      in_range(m.n_vocab, 50258, 60000) && in_range(m.n_audio_ctx, 1, 1500) && in_range(m.n_audio_state, 1, 8192) &&
      in_range(m.n_audio_head, 1, 256) && m.n_audio_state % m.n_audio_head == 0 && in_range(m.n_audio_layer, 1, 128) &&
      in_range(m.n_text_ctx, 1, 448) && m.n_text_state == m.n_audio_state && in_range(m.n_text_head, 1, 256) &&
      m.n_text_state % m.n_text_head == 0 && in_range(m.n_text_layer, 1, 128) && (m.n_mels == 80 || m.n_mels == 128);
  if (!plausible) return fail("not a whisper model: implausible hyper-parameters");
  const int32_t ftype = m.ftype % kQuantVersionFactor;
  if (m.ftype < 0 || std::ranges::find(kModelFtypes, ftype) == std::end(kModelFtypes))
    return failf("unsupported model weight type (ftype {})", m.ftype);
  return {};
}

// Bounded reads over the model file: every length is checked against what is left before it is used.
class ModelReader {
 public:
  ModelReader(std::FILE* f, uint64_t size) : f_(f), left_(size) {}

  uint64_t left() const { return left_; }

  Status read(void* out, size_t n, std::string_view what) {
    if (n > left_ || std::fread(out, 1, n, f_) != n) return failf("model file is truncated ({})", what);
    left_ -= n;
    return {};
  }
  Result<int32_t> i32(std::string_view what) {
    int32_t v = 0;
    TRY(read(&v, sizeof v, what));
    return v;
  }
  Status skip(uint64_t n, std::string_view what) {
    if (n > left_) return failf("model file is truncated ({})", what);
    if (fseeko(f_, static_cast<off_t>(n), SEEK_CUR) != 0) return failf("model file: {}", fs::errno_text(errno));
    left_ -= n;
    return {};
  }

 private:
  std::FILE* f_;
  uint64_t left_;
};

Status check_vocabulary(ModelReader& r, const ModelShape& m) {
  const int32_t count = TRY(r.i32("vocabulary"));
  if (!in_range(count, 1, m.n_vocab)) return failf("model vocabulary has {} tokens for {}", count, m.n_vocab);
  bool has_space = false;
  std::string token;
  for (int32_t i = 0; i < count; i++) {
    uint32_t len = 0;
    TRY(r.read(&len, sizeof len, "vocabulary"));
    if (len > kLongestToken) return failf("model vocabulary token {} is {} bytes long", i, len);
    token.resize(len);
    TRY(r.read(token.data(), len, "vocabulary"));
    has_space = has_space || token == " ";
  }
  // whisper.cpp looks the token up unconditionally while decoding.
  if (!has_space) return fail("model vocabulary has no \" \" token");
  return {};
}

Status check_tensor(ModelReader& r, std::set<std::string>& names) {
  int32_t head[3];
  TRY(r.read(head, sizeof head, "tensor header"));
  const auto [n_dims, name_len, type] = head;
  if (!in_range(n_dims, 1, 4)) return failf("model tensor with {} dimensions", n_dims);
  if (!in_range(name_len, 1, kLongestTensorName)) return failf("model tensor name of {} bytes", name_len);
  if (!in_range(type, 0, GGML_TYPE_COUNT - 1) || ggml_blck_size(ggml_type(type)) <= 0 ||
      ggml_type_size(ggml_type(type)) == 0)
    return failf("model tensor of unknown type {}", type);
  uint64_t elements = 1;
  for (int32_t i = 0; i < n_dims; i++) {
    const int32_t ne = TRY(r.i32("tensor shape"));
    if (!in_range(ne, 1, 1 << 24)) return failf("model tensor dimension {}", ne);
    elements *= static_cast<uint64_t>(ne);
    if (elements > (uint64_t{1} << 31)) return fail("model tensor too large");
  }
  std::string name(static_cast<size_t>(name_len), '\0');
  TRY(r.read(name.data(), name.size(), "tensor name"));
  if (!names.insert(name).second) return failf("model tensor {} appears twice", name);
  const auto block = static_cast<uint64_t>(ggml_blck_size(ggml_type(type)));
  if (elements % block != 0) return failf("model tensor {} does not fill its blocks", name);
  return r.skip(elements / block * ggml_type_size(ggml_type(type)), "tensor " + name);
}

// Whisper's layout: 7 + 15 per layer in the encoder, 4 + 24 per layer in the decoder.
size_t expected_tensors(const ModelShape& m) {
  return 11 + 15 * static_cast<size_t>(m.n_audio_layer) + 24 * static_cast<size_t>(m.n_text_layer);
}

// --- whisper.cpp -------------------------------------------------------------------------------------

// whisper.cpp reports its failures only as log lines; the last error line of this thread names the reason.
thread_local std::string t_last_whisper_error;

void whisper_log(ggml_log_level level, const char* text, void*) {
  std::string_view line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return;
  if (level == GGML_LOG_LEVEL_ERROR) t_last_whisper_error = line;
  log::debug(kLogTarget, "whisper.cpp: {}", line);
}

void route_whisper_logs() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(&whisper_log, nullptr); });
}

std::string library_failure(std::string_view fallback) {
  return t_last_whisper_error.empty() ? std::string(fallback) : t_last_whisper_error;
}

using State = std::unique_ptr<whisper_state, void (*)(whisper_state*)>;

// The words of one chunk's samples, appended to `out`; `chunk_offset` is the chunk's start in seconds.
Status recognise_chunk(whisper_context* ctx, whisper_state* state, const whisper_full_params& params,
                       std::span<const float> samples, double chunk_offset, std::vector<Word>& out) {
  const auto n = static_cast<int>(samples.size());
  if (n == 0) return {};
  t_last_whisper_error.clear();
  const int rc = whisper_full_with_state(ctx, state, params, samples.data(), n);
  if (rc != 0) return failf("whisper: {}", debug_quote(library_failure(fmt::format("decoding failed ({})", rc))));
  const int64_t length_cs = static_cast<int64_t>(n) * 100 / wav::kRate;
  const int segments = whisper_full_n_segments_from_state(state);
  for (int i = 0; i < segments; i++) {
    const char* text = whisper_full_get_segment_text_from_state(state, i);
    if (!text) return fail(debug_quote(fmt::format("segment {} has no text", i)));
    auto word = detail::segment_word(text, whisper_full_get_segment_t0_from_state(state, i),
                                     whisper_full_get_segment_t1_from_state(state, i), chunk_offset, length_cs);
    if (word) out.push_back(std::move(*word));
  }
  return {};
}

}  // namespace

// --- Track files -------------------------------------------------------------------------------------

Result<std::vector<float>> read_wav_range(const stdfs::path& path, uint64_t from) {
  wav::Reader track = TRY(open_track(path));
  const uint64_t count = track.header().samples();
  std::vector<float> out;
  if (from >= count) return out;
  TRY(read_samples(track, path, from, count - from, out));
  return out;
}

Result<std::vector<float>> read_wav_f32(const stdfs::path& path) { return read_wav_range(path, 0); }

// --- Speech detection --------------------------------------------------------------------------------

namespace {

constexpr size_t kFrame = 480;
constexpr float kThresholdFactor = 3.0f;
constexpr float kMinThreshold = 0.01f;
constexpr size_t kQuietFramesInRun = 10;  // the 11th quiet frame in a row ends a run
constexpr size_t kShortestRun = 8;
constexpr size_t kMargin = 7;
constexpr size_t kSpanLimit = 934;
constexpr size_t kGapLimit = 66;

struct Run {
  size_t first, end;  // frame indices, end exclusive
};

// Frame energies over samples given in pieces of any size: the same figures as over the whole list at once,
// so a file read in blocks is detected exactly as the list it holds.
class FrameEnergies {
 public:
  void add(std::span<const float> samples) {
    count_ += samples.size();
    while (!samples.empty()) {
      const size_t take = std::min(kFrame - in_frame_, samples.size());
      for (float s : samples.first(take)) sum_ += s * s;
      in_frame_ += take;
      samples = samples.subspan(take);
      if (in_frame_ == kFrame) close_frame();
    }
  }
  // The energies of every frame, the last one over its own length.
  std::vector<float> finish() && {
    if (in_frame_ > 0) close_frame();
    return std::move(energies_);
  }
  uint64_t samples() const { return count_; }

 private:
  void close_frame() {
    energies_.push_back(std::sqrt(sum_ / static_cast<float>(in_frame_)));
    sum_ = 0;
    in_frame_ = 0;
  }
  std::vector<float> energies_;
  float sum_ = 0;
  size_t in_frame_ = 0;
  uint64_t count_ = 0;
};

float threshold(const std::vector<float>& energies) {
  std::vector<float> sorted = energies;
  const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 5);
  std::nth_element(sorted.begin(), nth, sorted.end());
  return std::max(kThresholdFactor * *nth, kMinThreshold);
}

std::vector<Run> speech_runs(const std::vector<float>& energies, float thr) {
  std::vector<Run> runs;
  bool in_run = false;
  size_t first = 0, quiet = 0;
  for (size_t i = 0; i < energies.size(); i++) {
    if (energies[i] > thr) {
      if (!in_run) {
        in_run = true;
        first = i;
      }
      quiet = 0;
    } else if (in_run) {
      if (quiet + 1 > kQuietFramesInRun) {
        const size_t end = i - kQuietFramesInRun;
        if (end - first >= kShortestRun) runs.push_back({first, end});
        in_run = false;
        quiet = 0;
      } else {
        quiet++;
      }
    }
  }
  if (in_run) runs.push_back({first, energies.size()});
  return runs;
}

std::vector<Run> widen_and_merge(const std::vector<Run>& runs, size_t frames) {
  std::vector<Run> merged;
  for (const Run& r : runs) {
    const size_t start = r.first > kMargin ? r.first - kMargin : 0;
    const size_t end = std::min(r.end + kMargin, frames);
    if (!merged.empty() && end - merged.back().first < kSpanLimit && start <= merged.back().end + kGapLimit)
      merged.back().end = end;
    else merged.push_back({start, end});
  }
  return merged;
}

std::vector<Chunk> chunks_of(const std::vector<float>& energies, uint64_t sample_count) {
  if (energies.empty()) return {};
  const auto runs = widen_and_merge(speech_runs(energies, threshold(energies)), energies.size());
  std::vector<Chunk> chunks;
  chunks.reserve(runs.size());
  for (const Run& r : runs)
    chunks.push_back({uint64_t{r.first} * kFrame, std::min<uint64_t>(uint64_t{r.end} * kFrame, sample_count)});
  return chunks;
}

// The speech chunks of a whole track, read in blocks: of the audio only the frame energies are kept.
Result<std::vector<Chunk>> track_chunks(wav::Reader& track) {
  constexpr uint64_t kBlock = kFrame * 256;
  const uint64_t count = track.header().samples();
  FrameEnergies energies;
  std::vector<float> block;
  block.reserve(kBlock);
  while (energies.samples() < count) {
    const uint64_t at = energies.samples();
    block.clear();
    TRY(append_samples(track, at, std::min(kBlock, count - at), block));
    if (block.empty()) break;
    energies.add(block);
  }
  const uint64_t read = energies.samples();
  return chunks_of(std::move(energies).finish(), read);
}

}  // namespace

std::vector<Chunk> speech_chunks(std::span<const float> samples) {
  FrameEnergies energies;
  energies.add(samples);
  return chunks_of(std::move(energies).finish(), samples.size());
}

// --- Recognition -------------------------------------------------------------------------------------

int thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 4;
}

Status check_model_file(const stdfs::path& model_path) {
  std::error_code ec;
  const uint64_t size = stdfs::file_size(model_path, ec);
  if (ec) return failf("cannot open {}: {}", model_path.string(), ec.message());
  auto f = open_file(model_path);
  if (!f) return fail(f.error().message());
  ModelReader r(f->get(), size);
  uint32_t magic = 0;
  TRY(r.read(&magic, sizeof magic, "header"));
  if (magic != kModelMagic) return fail("not a whisper model file (bad magic)");
  ModelShape shape{};
  TRY(r.read(&shape, sizeof shape, "hyper-parameters"));
  TRY(check_shape(shape));
  const int32_t n_mel = TRY(r.i32("mel filters"));
  const int32_t n_fft = TRY(r.i32("mel filters"));
  if (n_mel != shape.n_mels || n_fft != kFilterBins) return failf("model mel filters are {}×{}", n_mel, n_fft);
  TRY(r.skip(uint64_t{sizeof(float)} * static_cast<uint64_t>(n_mel) * static_cast<uint64_t>(n_fft), "mel filters"));
  TRY(check_vocabulary(r, shape));
  std::set<std::string> names;
  while (r.left() > 0) TRY(check_tensor(r, names));
  if (names.size() != expected_tensors(shape))
    return failf("model file has {} tensors, expected {}", names.size(), expected_tensors(shape));
  return {};
}

Result<Engine> Engine::load(const stdfs::path& model_path) {
  if (!utf8::valid(model_path.native())) return fail("путь к модели");
  if (auto checked = check_model_file(model_path); !checked)
    return failf("загрузка модели whisper: {}", debug_quote(checked.error().message()));
  route_whisper_logs();
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.gpu_device = 0;
  cp.flash_attn = false;
  cp.dtw_token_timestamps = false;
  t_last_whisper_error.clear();
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(model_path.c_str(), cp);
  if (!ctx)
    return failf("загрузка модели whisper: {}",
                 debug_quote(library_failure("failed to load the model from " + model_path.string())));
  log::debug(kLogTarget, "model loaded from {}", model_path.string());
  return Engine(std::shared_ptr<whisper_context>(ctx, &whisper_free));
}

Result<std::vector<Word>> Engine::words(std::span<const float> samples, std::span<const Chunk> chunks,
                                        double offset) const {
  for (const Chunk& c : chunks)
    if (c.start > c.end || c.end > samples.size() || c.end - c.start > uint64_t{INT32_MAX})
      return failf("speech chunk {}..{} lies outside the {} samples given", c.start, c.end, samples.size());
  return recognise(chunks, offset, [&](const Chunk& c) -> Result<std::span<const float>> {
    return samples.subspan(c.start, c.end - c.start);
  });
}

Result<std::vector<Word>> Engine::recognise(std::span<const Chunk> chunks, double offset,
                                            const ChunkSamples& samples_of) const {
  std::vector<Word> out;
  if (chunks.empty()) return out;
  t_last_whisper_error.clear();
  State state(whisper_init_state(ctx_.get()), &whisper_free_state);
  if (!state) return fail(debug_quote(library_failure("failed to create a decoding state")));
  const whisper_full_params params = detail::recognition_params();
  for (const Chunk& c : chunks) {
    const std::span<const float> samples = TRY(samples_of(c));
    TRY(recognise_chunk(ctx_.get(), state.get(), params, samples, static_cast<double>(c.start) / wav::kRate + offset,
                        out));
  }
  return out;
}

// The track is read in pieces, once for the frame energies and then chunk by chunk, so what it takes beside
// the model is one chunk of samples and the energies, whatever the recording's length.
Result<std::vector<Word>> transcribe(const stdfs::path& model_path, const stdfs::path& track_path) {
  wav::Reader track = TRY(open_track(track_path));
  const std::vector<Chunk> chunks = TRY(track_chunks(track));
  if (chunks.empty()) return std::vector<Word>{};
  const Engine engine = TRY(Engine::load(model_path));
  std::vector<float> chunk;
  return engine.recognise(chunks, 0.0, [&](const Chunk& c) -> Result<std::span<const float>> {
    const uint64_t length = c.end - c.start;
    TRY(read_samples(track, track_path, c.start, length, chunk));
    if (chunk.size() != length)
      return failf("{}: the file ends inside samples {}..{}", track_path.string(), c.start, c.end);
    return std::span<const float>(chunk);
  });
}

namespace detail {

Result<std::vector<Chunk>> track_speech_chunks(const stdfs::path& track_path) {
  wav::Reader track = TRY(open_track(track_path));
  return track_chunks(track);
}

whisper_full_params recognition_params() {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.language = "auto";
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.no_context = true;
  p.token_timestamps = true;
  p.max_len = 1;
  p.split_on_word = true;
  p.suppress_blank = true;
  p.n_threads = thread_count();
  return p;
}

std::optional<Word> segment_word(std::string_view text, int64_t t0, int64_t t1, double chunk_offset,
                                 int64_t chunk_length_cs) {
  std::string word = utf8::valid(text) ? std::string(text) : utf8::lossy(text);
  if (utf8::trim(word).empty()) return std::nullopt;
  const auto seconds = [&](int64_t t) {
    return static_cast<double>(std::clamp<int64_t>(t, 0, chunk_length_cs)) / 100.0 + chunk_offset;
  };
  return Word{std::move(word), seconds(t0), seconds(t1)};
}

}  // namespace detail

}  // namespace vornic_desktop::pipeline::asr
