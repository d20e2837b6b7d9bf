// One whole recording with the real recorder on the test desktop: PulseAudio with its two null sinks, the
// real vornic-capture, speech from espeak-ng played into the microphone and the system audio; finished
// against the fake service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "audio/backend.h"
#include "audio/capture_helper.h"
#include "diag/log_file.h"
#include "platform/process.h"
#include "recording_support.h"

namespace vornic_desktop::testing {
namespace {

bool pulse_reachable() {
  if (!std::getenv("PULSE_SERVER")) return false;
  auto r = process::run({"pactl", "info"}, 5000ms);
  return r && r->status.success();
}

class RealRecorder : public Orchestration {
 protected:
  void SetUp() override {
    if (!pulse_reachable()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset or pactl info fails)";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for the capture program";
    if (!stdfs::exists(kCapture)) GTEST_SKIP() << "vornic-capture is not built at " << kCapture;
    if (process::find_in_path("espeak-ng").empty()) GTEST_SKIP() << "espeak-ng is missing";
    Orchestration::SetUp();
  }
  std::shared_ptr<audio::AudioBackend> make_backend() override {
    audio::capture::HelperOptions options;
    options.find = [] { return std::optional<stdfs::path>(kCapture); };
    options.log_file = [logs = data.root() / "logs"] { return diag::open_log_file(logs); };
    return std::make_shared<audio::DualTrackBackend>(std::make_unique<audio::capture::Helper>(options));
  }
  // The tracks stay for the checks below.
  void adjust(Settings& s) override { s.keep_audio = true; }

  static inline const stdfs::path kCapture = VORNIC_TEST_CAPTURE_BIN;
};

TEST_F(RealRecorder, StartSpeechStopFinishesTheMeetingWithEveryChunkOnce) {
  serve_meeting();
  const stdfs::path speech = data.root() / "speech.wav";
  auto made =
      process::run({"espeak-ng", "-w", speech.string(), "Good morning. Let us plan the release for Friday."}, 30000ms);
  ASSERT_TRUE(made && made->status.success());
  // Live steps a second apart (real time), so the recording is cut into several chunks.
  app.wait_stop = [](StopChannel& c, std::chrono::nanoseconds) { return c.wait_for(1s); };

  ASSERT_TRUE(start_recording(app));
  const auto st = status();
  ASSERT_TRUE(std::holds_alternative<Recording>(st));
  const auto& rec = std::get<Recording>(st);
  EXPECT_TRUE(rec.mic_ok);
  EXPECT_TRUE(rec.system_ok);
  for (const char* sink : {"mic_feed", "sys_out"}) {
    auto played = process::run({"paplay", "-d", sink, speech.string()}, 30000ms);
    ASSERT_TRUE(played && played->status.success()) << (played ? played->err : played.error().full());
  }
  ASSERT_TRUE(eventually([&] { return !svc.requests("POST", "/meetings/m1/chunks").empty(); }));
  ASSERT_TRUE(stop_recording(app, false));
  ASSERT_TRUE(eventually([&] { return busy() == 0 && running() == 0; }, 300s));

  const auto live = pipeline::live::State::load(rec.dir);
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->finished);
  std::multiset<uint32_t> seqs;
  for (const auto& r : svc.requests("POST", "/meetings/m1/chunks")) seqs.insert(r.json()["seq"].get<uint32_t>());
  ASSERT_EQ(seqs.size(), live->next_seq);
  for (uint32_t i = 0; i < live->next_seq; ++i) EXPECT_EQ(seqs.count(i), 1u) << "chunk " << i;
  EXPECT_GE(live->next_seq, 2u);
  EXPECT_TRUE(pipeline::live::Live::pending_chunks(rec.dir).empty());
  EXPECT_EQ(svc.requests("POST", "/meetings/m1/finish").size(), 1u);

  const auto meta = pipeline::Meta::load(rec.dir);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->stage, pipeline::Stage::Uploaded);
  EXPECT_TRUE(meta->has_system);
  EXPECT_GT(meta->stopped_at, meta->started_at);
  EXPECT_GT(stdfs::file_size(rec.dir / "mic.wav"), 44u + 2 * 16000);
  EXPECT_GT(stdfs::file_size(rec.dir / "system.wav"), 44u + 2 * 16000);
  EXPECT_EQ(notifier->copy().size(), 1u);
  EXPECT_TRUE(idle());
}

}  // namespace
}  // namespace vornic_desktop::testing
