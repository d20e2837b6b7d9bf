// vornic-bench: prints the speed of speech detection, transcript assembly and recognition.
//
//   vornic-bench [--model PATH] [--gen-model PATH] [--speech-seconds 60] [--rounds 2] [--skip-recognition]
//
// Recognition runs on a random-weight model of the production shape (large-v3-turbo, q5_0), written by
// vornic-gen-model to --model when that file is missing. Its words are noise; the work per second of
// speech is the real one. Beside our Engine::words it runs whisper_full directly on the same chunks with
// the same parameters in this process: the ratio of the two is the engine's own overhead.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <whisper.h>

#include "audio/wav_file.h"
#include "pipeline/asr.h"
#include "pipeline/transcript.h"
#include "platform/process.h"

namespace {

namespace asr = vornic_desktop::pipeline::asr;
namespace pipeline = vornic_desktop::pipeline;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = static_cast<int>(vornic_desktop::audio::wav::kRate);

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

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
  double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) / 9007199254740992.0; }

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
  Conversation c{Track(static_cast<size_t>(kLength * kRate), seed), Track(static_cast<size_t>(kLength * kRate), seed + 1),
                 {}, {}};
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
  const char* vocabulary[] = {" бюджет", " квартал", " да", " нет", " давайте", " обсудим", " Привет", " отлично",
                              " договорились", " следующий", " неделя", " задача", " проект", " срок", " понятно"};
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
  const auto r = vornic_desktop::process::run({gen, model.string(), "--n-state", "1280", "--n-head", "20", "--enc-layers", "32", "--dec-layers",
                   "4", "--n-mels", "128", "--n-vocab", "51866", "--ftype", "q5_0"});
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
  const auto samples = std::vector<float>(track.samples().begin(), track.samples().begin() + static_cast<long>(t * kRate));
  const auto chunks = asr::speech_chunks(samples);
  const double audio = static_cast<double>(samples.size()) / kRate, kept = kept_seconds(chunks);
  std::printf("   %.1f s of audio, speech detection kept %zu chunks, %.1f s (%.1f %%)\n", audio, chunks.size(), kept,
              100 * kept / audio);
  std::printf("   threads: %d (processors available to the process)\n", asr::thread_count());
  std::fflush(stdout);

  auto t0 = Clock::now();
  auto engine = asr::Engine::load(model);
  if (!engine) {
    std::printf("   load failed: %s\n", engine.error().full().c_str());
    return;
  }
  std::printf("   Engine::load (file check + whisper.cpp): %.2f s\n", seconds_since(t0));
  std::fflush(stdout);
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  whisper_context* ctx = whisper_init_from_file_with_params_no_state(model.c_str(), cp);
  if (!ctx) {
    std::printf("   direct whisper.cpp load failed\n");
    return;
  }

  // Alternate the two, so a busy neighbour on the machine weighs on both alike; the best of each counts.
  double direct = 1e30, ours = 1e30;
  for (int round = 1; round <= rounds; round++) {
    size_t segments = 0;
    const double d = direct_run(ctx, samples, chunks, segments);
    std::printf("   round %d: whisper_full directly %.2f s (%zu segments)", round, d, segments);
    std::fflush(stdout);
    t0 = Clock::now();
    const auto words = engine->words(samples, chunks, 0.0);
    const double o = seconds_since(t0);
    if (!words) {
      std::printf("\n   Engine::words failed: %s\n", words.error().full().c_str());
      break;
    }
    std::printf(", Engine::words %.2f s (%zu words)\n", o, words->size());
    std::fflush(stdout);
    direct = std::min(direct, d);
    ours = std::min(ours, o);
  }
  std::printf("   seconds of recognition per second of speech: %.3f (Engine::words), %.3f (whisper_full)\n", ours / kept,
              direct / kept);
  std::printf("   overhead ratio Engine::words / whisper_full: %.3f\n", ours / direct);
  whisper_free(ctx);
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path model = stdfs::temp_directory_path() / "vornic-bench" / "ggml-large-v3-turbo-shape-q5_0.bin";
  std::string gen;
  double speech_seconds = 60;
  bool recognition = true;
  int rounds = 2;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--model" && i + 1 < argc) model = argv[++i];
    else if (a == "--gen-model" && i + 1 < argc) gen = argv[++i];
    else if (a == "--speech-seconds" && i + 1 < argc) speech_seconds = std::atof(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--skip-recognition") recognition = false;
    else {
      std::fprintf(stderr, "usage: %s [--model PATH] [--gen-model PATH] [--speech-seconds N] [--rounds N] [--skip-recognition]\n",
                   argv[0]);
      return 2;
    }
  }
  bench_detection();
  bench_assembly();
  if (recognition) bench_recognition(model, gen, speech_seconds, rounds);
  return 0;
}
