// vornic-bench: prints the speed of speech detection, transcript assembly and recognition, the memory of
// the after-recording path and the encoder's cost per window.
//
//   vornic-bench [--model PATH] [--gen-model PATH] [--only detection,assembly,memory,encoder,recognition]
//                [--speech-seconds 60] [--rounds 2] [--encoder-threads N] [--encoder-rounds 3]
//                [--memory-whole-file] [--skip-recognition]
//
// Recognition runs on a random-weight model of the production shape (large-v3-turbo, q5_0), written by
// vornic-gen-model to --model when that file is missing. Its words are noise; the work per second of
// speech is the real one. Beside our Engine::words it runs whisper_full directly on the same chunks with
// the same parameters in this process: the paired ratio of the two is the engine's own overhead.
// The memory figures come from asr::transcribe on a 20-minute and a 2-hour track, each in a child process
// of its own (--memory-whole-file adds the former whole-file path on the 2-hour track).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <whisper.h>

#include "audio/wav_file.h"
#include "pipeline/asr.h"
#include "pipeline/transcript.h"
#include "platform/process.h"

namespace {

namespace asr = vornic_desktop::pipeline::asr;
namespace pipeline = vornic_desktop::pipeline;
namespace stdfs = std::filesystem;
template <class T>
using Result = vornic_desktop::Result<T>;
using Clock = std::chrono::steady_clock;

constexpr int kRate = static_cast<int>(vornic_desktop::audio::wav::kRate);

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Processor time of every thread of this process so far.
double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Small, fast and reproducible.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) / 9007199254740992.0;
  }

 private:
  uint64_t s_;
};

// Two seconds of a voice-like buzz (150 Hz with harmonics under a syllable-rate envelope), tiled below.
const std::vector<float>& voice_table() {
  static const std::vector<float> table = [] {
    std::vector<float> t(2 * kRate);
    for (size_t i = 0; i < t.size(); i++) {
      const double x = static_cast<double>(i) / kRate;
      double v = 0;
      for (int h = 1; h <= 6; h++) v += std::sin(2 * M_PI * 150 * h * x) / h;
      t[i] = static_cast<float>((0.6 + 0.4 * std::sin(2 * M_PI * 4 * x)) * v / 2.5);
    }
    return t;
  }();
  return table;
}

// A track: a faint noise floor everywhere, and phrases (words of 0.2–0.9 s with short gaps) where asked.
class Track {
 public:
  Track(size_t samples, uint64_t seed) : s_(samples), rng_(seed) {
    for (float& x : s_) x = static_cast<float>(rng_.uniform(-0.002, 0.002));
  }
  void phrase(double from, double to) {
    const auto& voice = voice_table();
    double t = from;
    while (t < to) {
      const double word = std::min(rng_.uniform(0.2, 0.9), to - t);
      const float gain = static_cast<float>(rng_.uniform(0.15, 0.5));
      const auto a = static_cast<size_t>(t * kRate), b = std::min(static_cast<size_t>((t + word) * kRate), s_.size());
      for (size_t i = a; i < b; i++) s_[i] += gain * voice[i % voice.size()];
      t += word + rng_.uniform(0.05, 0.2);
    }
  }
  std::vector<float>& samples() { return s_; }

 private:
  std::vector<float> s_;
  Rng rng_;
};

struct Conversation {
  Track mic, system;
  std::vector<std::pair<double, double>> user_turns, other_turns;
};

// An hour of two people taking turns of 2–12 s, with pauses and now and then a minute of silence.
Conversation one_hour(uint64_t seed) {
  constexpr double kLength = 3600;
  Conversation c{
      Track(static_cast<size_t>(kLength * kRate), seed), Track(static_cast<size_t>(kLength * kRate), seed + 1), {}, {}};
  Rng rng(seed + 2);
  bool user = true;
  for (double t = 1; t < kLength - 15;) {
    const double turn = rng.uniform(2, 12);
    (user ? c.mic : c.system).phrase(t, t + turn);
    (user ? c.user_turns : c.other_turns).push_back({t, t + turn});
    t += turn + rng.uniform(0.3, 3.0);
    if (rng.uniform(0, 1) < 0.02) t += rng.uniform(30, 90);
    user = rng.uniform(0, 1) < 0.5 ? !user : user;
  }
  return c;
}

double kept_seconds(const std::vector<asr::Chunk>& chunks) {
  double s = 0;
  for (const auto& c : chunks) s += static_cast<double>(c.end - c.start) / kRate;
  return s;
}

void bench_detection() {
  std::printf("== speech detection: a generated one-hour two-track recording\n");
  Conversation c = one_hour(42);
  double total_time = 0, total_audio = 0;
  for (auto [name, track] : {std::pair{"mic", &c.mic}, std::pair{"system", &c.system}}) {
    const auto& samples = track->samples();
    double best = 1e9;
    std::vector<asr::Chunk> chunks;
    for (int round = 0; round < 3; round++) {
      const auto t0 = Clock::now();
      chunks = asr::speech_chunks(samples);
      best = std::min(best, seconds_since(t0));
    }
    const double audio = static_cast<double>(samples.size()) / kRate;
    std::printf("   %-6s %zu chunks, kept %.1f %% of the audio, %.3f s for %.0f s: %.0fx real time (one core)\n", name,
                chunks.size(), 100 * kept_seconds(chunks) / audio, best, audio, audio / best);
    total_time += best;
    total_audio += audio;
  }
  std::printf("   both tracks: %.0fx real time\n", total_audio / total_time);
}

// Words of 0.2–0.6 s spread over the turns; a share of the other side's words echo into the microphone.
void bench_assembly() {
  std::printf("== transcript assembly: 10,000 words\n");
  Rng rng(7);
  std::vector<asr::Word> mic, system;
  std::vector<vornic_desktop::api::SpeakerMark> marks;
  const char* vocabulary[] = {" бюджет",  " квартал", " да",      " нет",          " давайте",
                              " обсудим", " Привет",  " отлично", " договорились", " следующий",
                              " неделя",  " задача",  " проект",  " срок",         " понятно"};
  auto word = [&] { return std::string(vocabulary[rng.next() % std::size(vocabulary)]); };
  const char* names[] = {"Анна", "Борис", "Вера"};
  for (double t = 0; mic.size() + system.size() < 10000; t += rng.uniform(2, 8)) {
    const bool user = rng.uniform(0, 1) < 0.45;
    const char* name = names[rng.next() % std::size(names)];
    const int count = 3 + static_cast<int>(rng.next() % 12);
    const bool echo = !user && rng.uniform(0, 1) < 0.3;
    for (int i = 0; i < count && mic.size() + system.size() < 10000; i++, t += rng.uniform(0.25, 0.7)) {
      asr::Word w{word(), t, t + rng.uniform(0.2, 0.6)};
      if (!user) {
        if (i % 2 == 0) marks.push_back({t + rng.uniform(0, 1), name});
        if (echo && mic.size() + system.size() < 9999) mic.push_back({w.text, w.start + 0.2, w.end + 0.2});
      }
      (user ? mic : system).push_back(std::move(w));
    }
  }
  std::vector<double> runs;
  size_t segments = 0;
  for (int round = 0; round < 7; round++) {
    const auto t0 = Clock::now();
    segments = pipeline::assemble(mic, system, marks, "Я").size();
    runs.push_back(seconds_since(t0));
  }
  std::ranges::sort(runs);
  std::printf("   %zu microphone + %zu system words, %zu marks -> %zu segments: %.2f ms (median of 7)\n", mic.size(),
              system.size(), marks.size(), segments, 1000 * runs[runs.size() / 2]);
}

bool ensure_model(const stdfs::path& model, const std::string& gen) {
  if (stdfs::exists(model)) return true;
  if (gen.empty()) {
    std::printf("   %s is missing and no --gen-model was given\n", model.c_str());
    return false;
  }
  stdfs::create_directories(model.parent_path());
  std::printf("   writing %s with %s\n", model.c_str(), gen.c_str());
  std::fflush(stdout);
  const auto r =
      vornic_desktop::process::run({gen, model.string(), "--n-state", "1280", "--n-head", "20", "--enc-layers", "32",
                                    "--dec-layers", "4", "--n-mels", "128", "--n-vocab", "51866", "--ftype", "q5_0"});
  if (!r || !r->status.success()) {
    std::printf("   vornic-gen-model failed: %s\n", r ? r->err.c_str() : r.error().full().c_str());
    return false;
  }
  return true;
}

// whisper.cpp alone: one state, whisper_full on each chunk, segments read back.
double direct_run(whisper_context* ctx, const std::vector<float>& samples, const std::vector<asr::Chunk>& chunks,
                  size_t& segments) {
  const auto t0 = Clock::now();
  whisper_state* state = whisper_init_state(ctx);
  const whisper_full_params params = asr::detail::recognition_params();
  segments = 0;
  for (const auto& c : chunks) {
    if (whisper_full_with_state(ctx, state, params, samples.data() + c.start, static_cast<int>(c.end - c.start)) != 0)
      std::printf("   whisper_full_with_state failed\n");
    const int n = whisper_full_n_segments_from_state(state);
    for (int i = 0; i < n; i++) {
      volatile const char* text = whisper_full_get_segment_text_from_state(state, i);
      (void)text;
      (void)whisper_full_get_segment_t0_from_state(state, i);
      (void)whisper_full_get_segment_t1_from_state(state, i);
    }
    segments += static_cast<size_t>(n);
  }
  whisper_free_state(state);
  return seconds_since(t0);
}

// The context Engine::load creates, made directly.
whisper_context* load_direct(const stdfs::path& model) {
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.gpu_device = 0;
  cp.flash_attn = false;
  cp.dtw_token_timestamps = false;
  return whisper_init_from_file_with_params_no_state(model.c_str(), cp);
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A track as the recorder writes it: 16-bit samples through the WAV writer.
bool write_track(const stdfs::path& path, const std::vector<float>& samples) {
  auto w = vornic_desktop::audio::wav::Writer::create(path);
  if (!w) return false;
  for (float s : samples) (void)w->write_sample(static_cast<int16_t>(std::clamp(s, -1.0f, 32767.0f / 32768) * 32768));
  return w->finish().has_value();
}

void bench_recognition(const stdfs::path& model, const std::string& gen, double speech_seconds, int rounds) {
  std::printf("== recognition: production-shape model (large-v3-turbo, q5_0, random weights)\n");
  if (!ensure_model(model, gen)) return;
  std::printf("   model file %.0f MB\n", static_cast<double>(stdfs::file_size(model)) / 1e6);

  // Phrases of 6–18 s between pauses of 2.5–4 s, until the asked amount of speech.
  const double length = speech_seconds * 2 + 30;
  Track track(static_cast<size_t>(length * kRate), 99);
  Rng rng(5);
  double t = 1, spoken = 0;
  while (spoken < speech_seconds && t < length - 20) {
    const double phrase = std::min(rng.uniform(6, 18), speech_seconds - spoken + 0.5);
    track.phrase(t, t + phrase);
    spoken += phrase;
    t += phrase + rng.uniform(2.5, 4);
  }
  const auto samples =
      std::vector<float>(track.samples().begin(), track.samples().begin() + static_cast<long>(t * kRate));
  const auto chunks = asr::speech_chunks(samples);
  const double audio = static_cast<double>(samples.size()) / kRate, kept = kept_seconds(chunks);
  std::printf("   %.1f s of audio, speech detection kept %zu chunks, %.1f s (%.1f %%)\n", audio, chunks.size(), kept,
              100 * kept / audio);
  std::printf("   threads: %d (processors available to the process)\n", asr::thread_count());
  std::fflush(stdout);

  // What the real path pays outside whisper_full, each on its own line.
  const stdfs::path wav = model.parent_path() / "bench-recognition-track.wav";
  if (write_track(wav, samples)) {
    auto t0 = Clock::now();
    const auto read = asr::read_wav_f32(wav);
    const double reading = seconds_since(t0);
    t0 = Clock::now();
    const auto detected = asr::speech_chunks(read ? *read : std::vector<float>{});
    const double detection = seconds_since(t0);
    t0 = Clock::now();
    const auto in_pieces = asr::detail::track_speech_chunks(wav);
    std::printf(
        "   outside whisper_full: WAV reading %.1f ms, speech detection %.1f ms (%zu chunks); both in pieces "
        "as transcribe reads %.1f ms\n",
        1000 * reading, 1000 * detection, detected.size(), 1000 * seconds_since(t0));
    (void)in_pieces;
    std::error_code ec;
    stdfs::remove(wav, ec);
  }
  auto t0 = Clock::now();
  const auto checked = asr::check_model_file(model);
  std::printf("   outside whisper_full: model file check %.1f ms%s\n", 1000 * seconds_since(t0),
              checked ? "" : " (failed)");
  t0 = Clock::now();
  auto engine = asr::Engine::load(model);
  if (!engine) {
    std::printf("   load failed: %s\n", engine.error().full().c_str());
    return;
  }
  const double ours_load = seconds_since(t0);
  t0 = Clock::now();
  whisper_context* ctx = load_direct(model);
  if (!ctx) {
    std::printf("   direct whisper.cpp load failed\n");
    return;
  }
  std::printf(
      "   outside whisper_full: Engine::load (file check + whisper.cpp) %.2f s, whisper.cpp's load alone %.2f s\n",
      ours_load, seconds_since(t0));
  std::fflush(stdout);

  // The two alternate which goes first, so neither always runs on a warmer or a quieter machine; the ratio
  // is taken within each round and the median of those is the figure.
  std::vector<double> direct, ours, ratios;
  for (int round = 1; round <= rounds; round++) {
    const bool direct_first = round % 2 == 1;
    size_t segments = 0, words = 0;
    double d = 0, o = 0;
    for (int leg = 0; leg < 2; leg++) {
      if ((leg == 0) == direct_first) {
        d = direct_run(ctx, samples, chunks, segments);
        continue;
      }
      t0 = Clock::now();
      const auto w = engine->words(samples, chunks, 0.0);
      o = seconds_since(t0);
      if (!w) {
        std::printf("   Engine::words failed: %s\n", w.error().full().c_str());
        whisper_free(ctx);
        return;
      }
      words = w->size();
    }
    std::printf(
        "   round %d (%s first): whisper_full directly %.2f s (%zu segments), Engine::words %.2f s (%zu words), "
        "ratio %.3f\n",
        round, direct_first ? "direct" : "Engine::words", d, segments, o, words, o / d);
    std::fflush(stdout);
    direct.push_back(d);
    ours.push_back(o);
    ratios.push_back(o / d);
  }
  std::printf("   seconds of recognition per second of speech (median): %.3f (Engine::words), %.3f (whisper_full)\n",
              median(ours) / kept, median(direct) / kept);
  std::printf("   overhead ratio Engine::words / whisper_full, paired median of %d rounds: %.3f\n", rounds,
              median(ratios));
  whisper_free(ctx);
}

// Thirty seconds through whisper.cpp's encoder (the part BLAS serves), as in every chunk's decoding: wall
// time and the processor time of all threads, since the recording runs beside a video call.
void bench_encoder(const stdfs::path& model, const std::string& gen, int threads, int rounds) {
  std::printf("== encoder: one 30 s window, production-shape model, %d threads on %d processors\n", threads,
              asr::thread_count());
  if (!ensure_model(model, gen)) return;
  whisper_context* ctx = load_direct(model);
  whisper_state* state = ctx ? whisper_init_state(ctx) : nullptr;
  if (!state) {
    std::printf("   whisper.cpp load failed\n");
    if (ctx) whisper_free(ctx);
    return;
  }
  Track track(30 * kRate, 3);
  track.phrase(0.5, 29.5);
  const auto& pcm = track.samples();
  if (whisper_pcm_to_mel_with_state(ctx, state, pcm.data(), static_cast<int>(pcm.size()), threads) != 0) {
    std::printf("   mel failed\n");
  } else {
    std::vector<double> wall, cpu;
    for (int round = 0; round <= rounds; round++) {
      const auto t0 = Clock::now();
      const double c0 = process_cpu_seconds();
      if (whisper_encode_with_state(ctx, state, 0, threads) != 0) {
        std::printf("   encode failed\n");
        break;
      }
      const double w = seconds_since(t0), c = process_cpu_seconds() - c0;
      std::printf("   %s: %.2f s, processor time %.1f s\n", round == 0 ? "warm-up" : "encode", w, c);
      std::fflush(stdout);
      if (round == 0) continue;  // first use allocates and converts
      wall.push_back(w);
      cpu.push_back(c);
    }
    if (!wall.empty())
      std::printf("   encoder per window (median of %zu): %.2f s, processor time %.1f s\n", wall.size(), median(wall),
                  median(cpu));
  }
  whisper_free_state(state);
  whisper_free(ctx);
}

// Peak resident memory of the after-recording path (asr::transcribe) on one track, in a process of its own.
uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

int transcribe_once(const stdfs::path& model, const stdfs::path& track, bool whole_file) {
  Result<std::vector<asr::Word>> words = std::vector<asr::Word>{};
  if (whole_file) {  // the former path: the whole track in memory while it is recognised
    const auto samples = asr::read_wav_f32(track);
    auto engine = asr::Engine::load(model);
    if (!samples) words = std::unexpected(samples.error());
    else if (!engine) words = std::unexpected(engine.error());
    else words = engine->words(*samples, asr::speech_chunks(*samples), 0.0);
  } else {
    words = asr::transcribe(model, track);
  }
  if (!words) {
    std::fprintf(stderr, "%s\n", words.error().full().c_str());
    return 1;
  }
  std::printf("%zu %llu\n", words->size(), static_cast<unsigned long long>(peak_resident_kib()));
  return 0;
}

// A faint noise floor and one 3 s phrase at 60 s, whatever the length: only the length differs.
bool write_meeting_track(const stdfs::path& path, double minutes) {
  Track track(static_cast<size_t>(minutes * 60 * kRate), 11);
  track.phrase(60, 63);
  return write_track(path, track.samples());
}

void bench_memory(const stdfs::path& model, const std::string& gen, bool whole_file) {
  std::printf("== after-recording memory: asr::transcribe on one track with one 3 s phrase, peak resident memory\n");
  if (!ensure_model(model, gen)) return;
  const stdfs::path dir = model.parent_path() / "bench-memory-tracks";
  stdfs::create_directories(dir);
  std::vector<std::pair<double, bool>> runs = {{20, false}, {120, false}};
  if (whole_file) runs.push_back({120, true});
  std::vector<double> peaks;
  for (const auto& [minutes, whole] : runs) {
    const stdfs::path track = dir / fmt::format("{:.0f}-minutes.wav", minutes);
    if (!stdfs::exists(track) && !write_meeting_track(track, minutes)) {
      std::printf("   cannot write %s\n", track.c_str());
      break;
    }
    std::vector<std::string> argv = {"/proc/self/exe", "--transcribe-once", model.string(), track.string()};
    if (whole) argv.push_back("--whole-file");
    const auto t0 = Clock::now();
    const auto r = vornic_desktop::process::run(argv);
    size_t words = 0;
    unsigned long long kib = 0;
    if (!r || !r->status.success() || std::sscanf(r->out.c_str(), "%zu %llu", &words, &kib) != 2) {
      std::printf("   %.0f-minute track: failed %s\n", minutes, r ? r->err.c_str() : r.error().full().c_str());
      break;
    }
    std::printf("   %3.0f-minute track%s: peak %.0f MiB (%zu words, %.0f s)\n", minutes,
                whole ? ", whole file in memory (the former path)" : "", static_cast<double>(kib) / 1024, words,
                seconds_since(t0));
    std::fflush(stdout);
    if (!whole) peaks.push_back(static_cast<double>(kib) / 1024);
  }
  if (peaks.size() == 2) std::printf("   2 hours against 20 minutes: %+.1f MiB\n", peaks[1] - peaks[0]);
  std::error_code ec;
  stdfs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path model = stdfs::temp_directory_path() / "vornic-bench" / "ggml-large-v3-turbo-shape-q5_0.bin";
  std::string gen;
  double speech_seconds = 60;
  int rounds = 2, encoder_rounds = 3, encoder_threads = asr::thread_count();
  bool whole_file = false;
  std::string only = "detection,assembly,memory,encoder,recognition";
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--transcribe-once" && i + 2 < argc)
      return transcribe_once(argv[i + 1], argv[i + 2], i + 3 < argc && std::string(argv[i + 3]) == "--whole-file");
    if (a == "--model" && i + 1 < argc) model = argv[++i];
    else if (a == "--gen-model" && i + 1 < argc) gen = argv[++i];
    else if (a == "--speech-seconds" && i + 1 < argc) speech_seconds = std::atof(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--encoder-rounds" && i + 1 < argc) encoder_rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--encoder-threads" && i + 1 < argc) encoder_threads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--memory-whole-file") whole_file = true;
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--skip-recognition") only = "detection,assembly";
    else {
      std::fprintf(
          stderr,
          "usage: %s [--model PATH] [--gen-model PATH] [--only detection,assembly,memory,encoder,recognition]\n"
          "       [--speech-seconds N] [--rounds N] [--encoder-threads N] [--encoder-rounds N]\n"
          "       [--memory-whole-file] [--skip-recognition]\n",
          argv[0]);
      return 2;
    }
  }
  // whisper.cpp's own lines would bury the figures (Engine::load sends them to our log instead).
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  const auto wanted = [&](std::string_view section) {
    for (size_t at = 0; at <= only.size();) {
      const size_t comma = std::min(only.find(',', at), only.size());
      if (std::string_view(only).substr(at, comma - at) == section) return true;
      at = comma + 1;
    }
    return false;
  };
  if (wanted("detection")) bench_detection();
  if (wanted("assembly")) bench_assembly();
  if (wanted("memory")) bench_memory(model, gen, whole_file);
  if (wanted("encoder")) bench_encoder(model, gen, encoder_threads, encoder_rounds);
  if (wanted("recognition")) bench_recognition(model, gen, speech_seconds, rounds);
  return 0;
}
