// The offline road of a recording folder from each stage, against the fake service and the tiny model.
#include <gtest/gtest.h>

#include "live_support.h"
#include "pipeline/live.h"
#include "pipeline/process.h"

namespace vornic_desktop::pipeline {
namespace {

using namespace pipeline::testing;
using asr::testing::buzz;
using asr::testing::WavSpec;
using fake::Reply;

constexpr uint64_t kRate = 16000;

std::vector<float> speech(double seconds) {
  // Voice with a quiet tail, so the detector closes the run inside the file.
  std::vector<float> s = buzz(static_cast<size_t>((seconds - 1) * kRate));
  s += silence(1);
  return s;
}

class ProcessTest : public RecordingFixture {
 protected:
  Meta meta() const { return Meta::load(dir).value(); }
  Status run() { return process(dir, config, api); }
  bool folder_exists() const {
    std::error_code ec;
    return stdfs::exists(dir, ec);
  }
  void serve_offline(const std::string& id = "m1") {
    svc.fallback("POST", "/meetings", Reply::json(200, {{"id", id}}));
    svc.fallback("POST", "/meetings/" + id + "/transcript", Reply::json(200, json::Value::object()));
  }
  void write_transcript(const std::string& text) { ASSERT_TRUE(fs::write_file(dir / "transcript.json", text)); }
};

const char* kOneSegment = R"([{"speaker":"Я","start":1.0,"end":2.5,"text":"Привет"}])";

TEST_F(ProcessTest, AFinishedLiveFolderIsMarkedUploadedWithoutTheService) {
  Meta m = meta_at(Stage::Recorded);
  save_meta(m);
  ASSERT_TRUE((live::State{"m1", {16000, 0}, 3, 0, true}).save(dir));
  write_track(dir / "mic.wav", silence(1));
  ASSERT_TRUE(fs::write_file(dir / "room.txt", "x"));
  ASSERT_TRUE(run());
  EXPECT_EQ(meta().stage, Stage::Uploaded);
  EXPECT_EQ(meta().meeting_id, "m1");
  EXPECT_FALSE(exists("mic.wav"));
  EXPECT_FALSE(exists("room.txt"));
  EXPECT_TRUE(exists("live.json"));
  EXPECT_TRUE(svc.requests().empty());
  // A second call only repeats the clean-up.
  ASSERT_TRUE(run());
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(ProcessTest, ALiveFolderIsCompletedLiveWhateverItsStage) {
  save_meta(meta_at(Stage::Recording, "2026-03-01T09:00:00Z", "2026-03-01T09:00:00Z"));
  ASSERT_TRUE(live::State{}.save(dir));
  write_track(dir / "mic.wav", silence(6));

  // The service is down: complete fails and the folder stays where it was.
  svc.fallback("POST", "/meetings", Reply::json(503, {{"detail", "down"}}));
  EXPECT_FALSE(run());
  EXPECT_EQ(meta().stage, Stage::Recording);

  svc.clear();
  serve_meeting();
  ASSERT_TRUE(run());
  EXPECT_EQ(meta().stage, Stage::Uploaded);
  EXPECT_EQ(meta().meeting_id, "m1");
  EXPECT_FALSE(exists("transcript.json"));
  EXPECT_TRUE(svc.requests("POST", "/meetings/m1/transcript").empty());
  ASSERT_EQ(svc.requests("POST", "/meetings/m1/finish").size(), 1u);
  EXPECT_EQ(svc.requests("POST", "/meetings/m1/finish")[0].json(), (json::Value{{"duration_sec", 6}}));
  EXPECT_EQ(svc.requests("POST", "/meetings")[0].json()["live"], true);
}

TEST_F(ProcessTest, ACrashedRecordingIsRecoveredFromItsLongerTrackOrRemoved) {
  struct Case {
    const char* name;
    double mic_s, sys_s;           // -1: no file, -2: a broken header
    std::optional<uint64_t> kept;  // seconds when recovered, none when removed
    bool speech;                   // on the longer track; silence leaves nothing to send
  };
  const std::vector<Case> cases = {{"4 s", 4, -1, std::nullopt, true},
                                   {"5 s", 5, -1, 5, true},
                                   {"no mic.wav", -1, -1, std::nullopt, false},
                                   {"broken header", -2, -1, std::nullopt, false},
                                   {"system audio only", 1, 8, 8, true},
                                   {"system audio, no mic.wav", -1, 8, 8, true},
                                   {"system longer", 6, 9, 9, false}};
  config.keep_audio = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
    ASSERT_TRUE(fs::create_dirs(dir));
    svc.clear();
    serve_offline();
    Meta m = meta_at(Stage::Recording);
    m.has_system = false;
    save_meta(m);
    const bool mic_longer = c.mic_s > c.sys_s;
    if (c.mic_s >= 0) write_track(dir / "mic.wav", c.speech && mic_longer ? speech(c.mic_s) : silence(c.mic_s));
    if (c.mic_s == -2) {
      ASSERT_TRUE(fs::write_file(dir / "mic.wav", std::string("RIFF\x10\0\0\0WAVEfmt ", 16)));
    }
    if (c.sys_s >= 0) write_track(dir / "system.wav", c.speech && !mic_longer ? speech(c.sys_s) : silence(c.sys_s));
    auto st = run();
    ASSERT_TRUE(st) << st.error().full();
    if (!c.kept) {
      EXPECT_FALSE(folder_exists());
      EXPECT_TRUE(logged("WARN " + dir.string() + ": запись после сбоя пустая — удаляю"));
      continue;
    }
    EXPECT_TRUE(logged(fmt::format("INFO {}: восстановлена запись после сбоя, {} с", dir.string(), *c.kept)));
    const Meta after = meta();
    EXPECT_EQ(after.stopped_at, m.started_at + std::chrono::seconds(*c.kept));
    EXPECT_EQ(after.has_system, c.sys_s >= 0);
    EXPECT_EQ(after.stage, Stage::Uploaded);
    const auto created = svc.requests("POST", "/meetings");
    ASSERT_EQ(created.size(), c.speech ? 1u : 0u);
    if (c.speech) {
      EXPECT_EQ(created[0].json()["duration_sec"], *c.kept);
    }
  }
}

TEST_F(ProcessTest, ARecordedFolderIsTranscribedCreatedAndUploaded) {
  Meta m = meta_at(Stage::Recorded, "2026-03-01T09:00:00.250Z", "2026-03-01T09:00:12.900Z");
  m.title = "Планёрка";
  save_meta(m);
  write_track(dir / "mic.wav", speech(5));
  std::vector<float> sys = silence(6);
  sys += speech(6);
  write_track(dir / "system.wav", sys);
  ASSERT_TRUE(fs::write_file(
      dir / "speakers.jsonl",
      "{\"t\":7.0,\"name\":\"Борис\"}\n{\"t\":9.0,\"name\":\"Анна\"}\n{\"t\":10.0,\"name\":\"Борис\"}\n"));
  serve_offline();
  auto st = run();
  ASSERT_TRUE(st) << st.error().full();
  const Meta after = meta();
  EXPECT_EQ(after.stage, Stage::Uploaded);
  EXPECT_EQ(after.meeting_id, "m1");
  EXPECT_FALSE(exists("mic.wav"));
  EXPECT_FALSE(exists("speakers.jsonl"));

  const std::string text = fs::read_file(dir / "transcript.json").value();
  ASSERT_TRUE(text.starts_with(R"([{"speaker":")")) << text;
  auto segments = json::parse(text).value();
  ASSERT_FALSE(segments.empty()) << "the tiny model yields some words of noise on this signal";
  double last = -1;
  for (const auto& s : segments) {
    EXPECT_GE(s["start"].get<double>(), last);
    last = s["start"].get<double>();
  }
  EXPECT_TRUE(
      logged(fmt::format("INFO {}: расшифровано {} реплик (системный звук: true, отметок с экрана: 3, "
                         "имён: {{\"Анна\", \"Борис\"}})",
                         dir.string(), segments.size())));

  const auto created = svc.requests("POST", "/meetings");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json(), (json::Value{{"client_id", kClientId},
                                            {"duration_sec", 12},
                                            {"started_at", "2026-03-01T09:00:00.250+00:00"},
                                            {"title", "Планёрка"}}));
  const auto uploaded = svc.requests("POST", "/meetings/m1/transcript");
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded[0].json()["segments"].size(), segments.size());
  EXPECT_EQ(uploaded[0].json()["screen_names"], (json::Value{"Анна", "Борис"}));
  EXPECT_TRUE(logged("INFO " + dir.string() + ": отправлено на сервер, встреча m1"));
}

TEST_F(ProcessTest, AWrittenTranscriptIsDeliveredWithoutTranscribingAgain) {
  config.model_path = root.path() / "no-model.bin";  // any transcription would fail
  save_meta(meta_at(Stage::Transcribed, "2026-03-01T09:00:00Z", "2026-03-01T09:00:00.400Z"));
  write_transcript(kOneSegment);
  serve_offline();
  ASSERT_TRUE(run());
  const auto created = svc.requests("POST", "/meetings");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json()["duration_sec"], 1);
  EXPECT_EQ(created[0].json()["title"], nullptr);
  const auto uploaded = svc.requests("POST", "/meetings/m1/transcript");
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded[0].json()["segments"],
            (json::Value{{{"end", 2.5}, {"speaker", "Я"}, {"start", 1.0}, {"text", "Привет"}}}));
  EXPECT_EQ(meta().stage, Stage::Uploaded);
}

// Whether the meeting was made before or by the failed call, the retry uploads to it and creates none.
TEST_F(ProcessTest, AFailedUploadIsRetriedOnTheSameMeeting) {
  for (const bool created_before : {true, false}) {
    SCOPED_TRACE(created_before ? "meeting made earlier" : "meeting made by the failed call");
    svc.clear();
    Meta m = meta_at(Stage::Transcribed, "2026-03-01T09:00:00Z", "2026-03-01T09:00:30Z");
    if (created_before) m.meeting_id = "m7";
    save_meta(m);
    write_transcript(kOneSegment);
    svc.fallback("POST", "/meetings", Reply::json(200, {{"id", "m7"}}));
    svc.reply("POST", "/meetings/m7/transcript", Reply::json(500, {{"detail", "down"}}));
    svc.fallback("POST", "/meetings/m7/transcript", Reply::json(200, json::Value::object()));
    auto first = run();
    ASSERT_FALSE(first);
    EXPECT_TRUE(api::has_status(first.error(), 500));
    EXPECT_EQ(meta().stage, Stage::Transcribed);
    EXPECT_EQ(meta().meeting_id, "m7");
    ASSERT_TRUE(run());
    EXPECT_EQ(svc.requests("POST", "/meetings").size(), created_before ? 0u : 1u);
    EXPECT_EQ(svc.requests("POST", "/meetings/m7/transcript").size(), 2u);
    EXPECT_EQ(meta().stage, Stage::Uploaded);
  }
}

TEST_F(ProcessTest, AFailedCreationLeavesNoMeetingIdAndIsRepeated) {
  save_meta(meta_at(Stage::Transcribed, "2026-03-01T09:00:00Z", "2026-03-01T09:00:30Z"));
  write_transcript(kOneSegment);
  svc.reply("POST", "/meetings", Reply::json(502, {{"detail", "down"}}));
  serve_offline();
  EXPECT_FALSE(run());
  EXPECT_EQ(meta().meeting_id, std::nullopt);
  ASSERT_TRUE(run());
  EXPECT_EQ(svc.requests("POST", "/meetings").size(), 2u);
  EXPECT_EQ(meta().meeting_id, "m1");
}

TEST_F(ProcessTest, ARecordingWithoutSpeechTakesTheEmptyRoad) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
    ASSERT_TRUE(fs::create_dirs(dir));
    svc.clear();
    config.keep_audio = keep;
    Meta m = meta_at(Stage::Recorded);
    m.has_system = false;  // speech on the system track alone does not count then
    m.meeting_id = "gone";
    save_meta(m);
    write_track(dir / "mic.wav", silence(3));
    write_track(dir / "system.wav", speech(4));
    svc.fallback("DELETE", "/meetings/gone", Reply::json(404, {{"detail", "no such meeting"}}));
    ASSERT_TRUE(run());
    EXPECT_EQ(svc.requests("DELETE", "/meetings/gone").size(), 1u);
    EXPECT_TRUE(logged("WARN " + dir.string() + ": в записи не нашлось речи — не отправляю"));
    EXPECT_EQ(folder_exists(), keep);
    if (keep) {
      EXPECT_EQ(meta().stage, Stage::Uploaded);
      EXPECT_EQ(fs::read_file(dir / "transcript.json").value(), "[]");
      EXPECT_TRUE(exists("mic.wav"));
    }
  }
}

TEST_F(ProcessTest, AFailedDeletionOfAnEmptyRecordingsMeetingIsRetried) {
  Meta m = meta_at(Stage::Transcribed);
  m.meeting_id = "m3";
  save_meta(m);
  write_transcript("[]");
  svc.fallback("DELETE", "/meetings/m3", Reply::json(500, {{"detail", "down"}}));
  EXPECT_FALSE(run());
  EXPECT_EQ(meta().stage, Stage::Transcribed);
}

TEST_F(ProcessTest, TrackFailuresKeepTheStageAndNameTheTrack) {
  save_meta(meta_at(Stage::Recorded));
  write_track(dir / "mic.wav", silence(3));
  write_wav(dir / "system.wav", std::vector<int16_t>(48000, 0), WavSpec{.sample_rate = 48000});
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto st = run();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().full().starts_with("расшифровка системного звука: ")) << st.error().full();
    EXPECT_EQ(meta().stage, Stage::Recorded);
  }
  EXPECT_FALSE(exists("transcript.json"));

  write_transcript("not json");
  Meta t = meta_at(Stage::Transcribed);
  save_meta(t);
  EXPECT_FALSE(run());
  EXPECT_EQ(meta().stage, Stage::Transcribed);
  ASSERT_TRUE(fs::write_file(dir / "meta.json", "{"));
  EXPECT_FALSE(run());
  EXPECT_TRUE(svc.requests().empty());
}

TEST(TrackSeconds, CountsWhatTheHeaderDeclaresPerChannelUpToWhatTheFileHolds) {
  TempDir d;
  write_wav(d / "stereo.wav", std::vector<int16_t>(2 * 2 * 16000 + 10, 0), WavSpec{.channels = 2});
  EXPECT_EQ(live::track_seconds(d / "stereo.wav"), 2u);
  // A growing file's header lags its data.
  write_wav(d / "declared.wav", std::vector<int16_t>(6 * 16000, 0),
            WavSpec{.declared = 5 * 16000 - 1, .list_chunk = true});
  EXPECT_EQ(live::track_seconds(d / "declared.wav"), 4u);
  // A claim beyond the file (a streaming writer's 0xFFFFFFFF would be 134,217 s) counts what the file holds.
  write_wav(d / "claimed.wav", std::vector<int16_t>(3 * 16000 + 100, 0));
  asr::testing::claim_data_bytes(d / "claimed.wav", 0xFFFFFFFF);
  EXPECT_EQ(live::track_seconds(d / "claimed.wav"), 3u);
  ASSERT_TRUE(fs::write_file(d / "text.wav", "hello"));
  EXPECT_EQ(live::track_seconds(d / "text.wav"), std::nullopt);
  EXPECT_EQ(live::track_seconds(d / "missing.wav"), std::nullopt);
}

}  // namespace
}  // namespace vornic_desktop::pipeline
