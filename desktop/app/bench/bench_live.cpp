// vornic-bench-live: the live tick on a two-hour recording, ticked every 30 s of audio. Prints the tick
// time at the start and at the end of the recording and the peak memory; a tick's cost should follow the
// new audio, not the length of what came before.
//
//   vornic-bench-live --model PATH [--minutes 120] [--speech-seconds 6] [--dir PATH]
//
// The tracks grow by 30 s between ticks, as the recorders write them; speaker marks and roster lines
// grow too. There is no meeting on the service, so no chunk leaves the folder (no network is used).
#include <sys/resource.h>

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

#include "api/api.h"
#include "audio/wav.h"
#include "pipeline/live.h"
#include "pipeline/recording.h"
#include "platform/secrets.h"

namespace {

namespace live = vornic_desktop::pipeline::live;
namespace pipeline = vornic_desktop::pipeline;
namespace api = vornic_desktop::api;
namespace audio = vornic_desktop::audio;
namespace http = vornic_desktop::http;
namespace secrets = vornic_desktop::secrets;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = audio::wav::kRate;
constexpr uint32_t kTick = 30;

// A 16 kHz mono track that grows like the recorders' files: samples appended, then the header rewritten.
class GrowingTrack {
 public:
  explicit GrowingTrack(const stdfs::path& path) : path_(path) {
    std::ofstream(path_, std::ios::binary) << audio::wav::header(0);
  }
  void append(const std::vector<int16_t>& samples) {
    std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0, std::ios::end);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    bytes_ += samples.size() * 2;
    f.seekp(0);
    f << audio::wav::header(bytes_);
  }

 private:
  stdfs::path path_;
  uint64_t bytes_ = 0;
};

// 30 s of a track: `speech` seconds of a voice-like buzz starting at `at`, silence around it.
std::vector<int16_t> tick_audio(double at, double speech, double pitch) {
  std::vector<int16_t> out(kTick * kRate, 0);
  const size_t from = static_cast<size_t>(at * kRate), to = std::min(out.size(), from + size_t(speech * kRate));
  for (size_t i = from; i < to; ++i) {
    const double x = static_cast<double>(i) / kRate;
    double v = 0;
    for (int h = 1; h <= 6; h++) v += std::sin(2 * M_PI * pitch * h * x) / h;
    out[i] = static_cast<int16_t>(0.3 * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * x)) * v / 2.5 * 32767);
  }
  return out;
}

double mean(const std::vector<double>& v, size_t from, size_t n) {
  double s = 0;
  for (size_t i = from; i < from + n; ++i) s += v[i];
  return s / static_cast<double>(n);
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path model, dir = stdfs::temp_directory_path() / "vornic-bench-live";
  int minutes = 120;
  double speech = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--model") model = value;
    else if (key == "--minutes") minutes = std::stoi(value);
    else if (key == "--speech-seconds") speech = std::stod(value);
    else if (key == "--dir") dir = value;
  }
  if (model.empty() || !stdfs::exists(model)) {
    std::fprintf(stderr, "usage: vornic-bench-live --model PATH [--minutes 120] [--speech-seconds 6] [--dir PATH]\n");
    return 2;
  }
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  stdfs::create_directories(dir);

  // Nothing listens here, and without meta.json no meeting is ever asked for.
  auto client = http::make_client({});
  if (!client) return 1;
  auto service =
      std::make_shared<api::Api>("http://127.0.0.1:9", std::move(*client), std::make_shared<secrets::MemoryStore>());
  auto created = live::Live::create(dir, pipeline::Config{model, "Я", false}, service);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().full().c_str());
    return 1;
  }
  live::Live recorder = std::move(*created);
  GrowingTrack mic(dir / "mic.wav"), sys(dir / "system.wav");
  std::ofstream marks(dir / "speakers.jsonl"), roster(dir / "roster.jsonl");

  const int ticks = minutes * 60 / static_cast<int>(kTick);
  std::vector<double> times;
  for (int t = 0; t < ticks; ++t) {
    mic.append(tick_audio(3, speech, 150));
    sys.append(tick_audio(16, speech, 210));
    for (int s = 0; s < static_cast<int>(kTick); s += 2) {
      const double at = t * kTick + s;
      if (s % 6 == 0) marks << fmt::format("{{\"t\":{:.2f},\"name\":\"Анна\"}}\n", at);
      roster << fmt::format("{{\"t\":{:.2f},\"names\":[\"Анна\",\"Борис\"]}}\n", at);
    }
    marks.flush();
    roster.flush();
    const auto t0 = Clock::now();
    auto st = recorder.tick(false);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!st) std::fprintf(stderr, "tick %d: %s\n", t, st.error().full().c_str());
  }
  const size_t n = std::min<size_t>(5, times.size());
  const auto& state = recorder.state();
  std::printf("live tick, %d min recording, %d ticks of 30 s, %.0f s speech per track per tick (tiny model)\n", minutes,
              ticks, speech);
  std::printf("  first %zu ticks: %.1f ms per tick (first alone %.1f ms, loads the model)\n", n, mean(times, 0, n),
              times[0]);
  if (times.size() > n) std::printf("  ticks 2..%zu:     %.1f ms per tick\n", n + 1, mean(times, 1, n));
  std::printf("  last %zu ticks:  %.1f ms per tick\n", n, mean(times, times.size() - n, n));
  std::printf("  max tick:       %.1f ms\n", *std::max_element(times.begin(), times.end()));
  std::printf("  consumed: mic %.0f s, system %.0f s; chunks %u\n", state.offsets[0] / double(kRate),
              state.offsets[1] / double(kRate), state.next_seq);
  std::printf("  peak memory (ru_maxrss): %.1f MiB\n", peak_rss_kib() / 1024.0);
  stdfs::remove_all(dir, ec);
  return 0;
}
