// The live path against the fake service, with the tiny random-weight model: its words are noise, so the
// tests check structure (numbers, order, keys, offsets), not text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "live_support.h"
#include "pipeline/asr.h"
#include "pipeline/live.h"

namespace vornic_desktop::pipeline::live {
namespace {

using namespace pipeline::testing;
using asr::testing::buzz;
using fake::Reply;

constexpr uint64_t kRate = 16000;

std::string read(const stdfs::path& p) { return fs::read_file(p).value_or("<unreadable>"); }

void write_lines(const stdfs::path& p, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  ASSERT_TRUE(fs::write_file(p, text));
}

// Everything a chunk carries, checked against the file format: compact, keys sorted (so the parsed value
// dumps back to the same bytes), seq as named, segments ordered by start.
void expect_chunk_form(const std::string& body, uint32_t seq) {
  auto v = json::parse(body);
  ASSERT_TRUE(v) << body;
  EXPECT_EQ(json::dump(*v), body);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"participants", "room", "segments", "seq", "speaker_marks"}));
  EXPECT_EQ((*v)["seq"], seq);
  double last = -1;
  for (const auto& s : (*v)["segments"]) {
    EXPECT_EQ(s.size(), 4u);
    EXPECT_GE(s["start"].get<double>(), last);
    EXPECT_LE(s["start"].get<double>(), s["end"].get<double>());
    last = s["start"].get<double>();
  }
}

class LiveTest : public RecordingFixture {
 protected:
  stdfs::path chunk(uint32_t seq) const { return dir / "chunks" / chunk_name(seq); }
  Live make_live() {
    auto live = Live::create(dir, config, api);
    EXPECT_TRUE(live) << live.error().full();
    return std::move(*live);
  }
  void preset(State s) { ASSERT_TRUE(s.save(dir)); }
  std::vector<uint32_t> seqs_sent() const {
    std::vector<uint32_t> out;
    for (const auto& c : chunks_sent()) out.push_back(c["seq"].get<uint32_t>());
    return out;
  }
};

TEST_F(LiveTest, StateFileFormatAndReading) {
  auto live = make_live();
  EXPECT_EQ(read(dir / "live.json"),
            "{\n  \"meeting_id\": null,\n  \"offsets\": [\n    0,\n    0\n  ],\n  \"next_seq\": 0,\n"
            "  \"marks_sent\": 0,\n  \"finished\": false\n}");
  EXPECT_TRUE(exists("chunks"));
  EXPECT_FALSE(exists("live.json.tmp"));

  ASSERT_TRUE(
      fs::write_file(dir / "live.json", R"({"offsets":[5,6],"next_seq":3,"marks_sent":2,"finished":true,"extra":1})"));
  const auto loaded = State::load(dir);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (State{std::nullopt, {5, 6}, 3, 2, true}));
  for (const char* bad : {R"({"offsets":[5,6],"next_seq":3,"marks_sent":2})", R"({"offsets":[5],"next_seq":3,
                          "marks_sent":2,"finished":true})",
                          "{", R"({"meeting_id":"a","meeting_id":"b",
                          "offsets":[0,0],"next_seq":0,"marks_sent":0,"finished":false})"}) {
    ASSERT_TRUE(fs::write_file(dir / "live.json", bad));
    EXPECT_FALSE(State::load(dir)) << bad;
  }
  EXPECT_FALSE(State::load(dir / "missing"));
  EXPECT_EQ(chunk_name(7), "000007.json");
  EXPECT_EQ(chunk_name(1234567), "1234567.json");
}

TEST_F(LiveTest, PendingChunksAreTheJsonFilesInByteOrder) {
  auto live = make_live();
  for (const char* name : {"000002.json", "000000.json", "000001.rejected", "000003.json.tmp", "1000000.json"})
    ASSERT_TRUE(fs::write_file(dir / "chunks" / name, "{}"));
  const auto got = Live::pending_chunks(dir);
  const std::vector<stdfs::path> want = {chunk(0), chunk(2), dir / "chunks" / "1000000.json"};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(Live::pending_chunks(dir / "nowhere").empty());
}

// The whole road of one recording: ticks while the tracks grow, a meeting that comes late, an outage,
// then the completion.
TEST_F(LiveTest, ARecordingGoesThroughTicksAndCompletion) {
  const auto s1 = espeak(root.path(), "Hello, this is the first part of our weekly meeting.");
  const auto s2 = espeak(root.path(), "Thank you, and here is the answer from the other side.");
  if (!s1 || !s2) GTEST_SKIP() << "espeak-ng or sox is missing";
  std::vector<float> mic = silence(2), sys = silence(10);
  mic += *s1;
  mic += silence(40.0 - mic.size() / 16000.0);
  mic += *s1;
  sys += *s2;
  sys += silence(55.0 - sys.size() / 16000.0);
  sys += *s2;
  mic = head(mic += silence(80), 75);
  sys = head(sys += silence(80), 75);
  write_lines(dir / "speakers.jsonl", {R"({"t":12.5,"name":"Анна"})", R"({"t":57.0,"name":"Борис"})"});
  write_lines(dir / "roster.jsonl", {R"({"t":1.0,"names":["Анна","Борис","Вера"]})"});
  ASSERT_TRUE(fs::write_file(dir / "room.txt", "  Weekly sync \n"));
  save_meta(meta_at(Stage::Recording));

  svc.reply("POST", "/meetings", Reply::json(503, {{"detail", "later"}}));
  serve_meeting();
  auto live = make_live();

  // Tick 1: the meeting cannot be created yet, so chunk 0 waits on disk.
  write_track(dir / "mic.wav", head(mic, 30));
  write_track(dir / "system.wav", head(sys, 30));
  ASSERT_TRUE(live.tick(false));
  EXPECT_TRUE(logged("WARN Не удалось создать встречу на сервере (повторю): "));
  ASSERT_TRUE(exists("chunks/000000.json"));
  const std::string first = read(chunk(0));
  expect_chunk_form(first, 0);
  EXPECT_LE(live.state().offsets[0], 30 * kRate - kHoldBack);
  EXPECT_TRUE(chunks_sent().empty());

  // Tick 2: the meeting is created and both chunks go out in order, chunk 0 byte for byte.
  write_track(dir / "mic.wav", head(mic, 60));
  write_track(dir / "system.wav", head(sys, 60));
  ASSERT_TRUE(live.tick(false));
  EXPECT_EQ(live.state().meeting_id, "m1");
  ASSERT_EQ(svc.requests("POST", "/meetings/m1/chunks").size(), 2u);
  EXPECT_EQ(svc.requests("POST", "/meetings/m1/chunks")[0].body, first);
  const auto created = svc.requests("POST", "/meetings").back().json();
  EXPECT_EQ(
      created,
      (json::Value{
          {"client_id", kClientId}, {"duration_sec", 0}, {"live", true}, {"started_at", "2026-03-01T09:00:00+00:00"}}));

  // Tick 3: no connection; the chunk stays for later.
  write_track(dir / "mic.wav", mic);
  write_track(dir / "system.wav", sys);
  api->set_base(fake::refused_base());
  ASSERT_TRUE(live.tick(false));
  EXPECT_TRUE(logged("WARN Кусок " + chunk(2).string() + " не отправлен (повторю): "));
  EXPECT_TRUE(exists("chunks/000002.json"));
  api->set_base(svc.base());

  // Completion with the live thread's engine: the final pass, the rest of the chunks, one finish.
  Meta stopped = meta_at(Stage::Recorded, "2026-03-01T09:00:00Z", "2026-03-01T09:01:15.700Z");
  save_meta(stopped);
  auto id = complete(dir, config, api, std::move(live).into_engine());
  ASSERT_TRUE(id) << id.error().full();
  EXPECT_EQ(*id, "m1");

  const auto requests = svc.requests("POST", "/meetings/m1/chunks");
  ASSERT_EQ(requests.size(), 4u);
  std::vector<api::SpeakerMark> marks_seen;
  std::map<std::string, double> last_end;  // per track: mic under the user's name, the rest system
  size_t segments = 0;
  for (uint32_t i = 0; i < requests.size(); ++i) {
    expect_chunk_form(requests[i].body, i);
    const auto v = requests[i].json();
    EXPECT_EQ(v["room"], "Weekly sync");
    EXPECT_EQ(v["participants"], (json::Value{"Анна", "Борис"}));
    for (const auto& m : v["speaker_marks"]) marks_seen.push_back(json::read_value<api::SpeakerMark>(m).value());
    // Consumed ranges never overlap, so no stretch of audio is sent twice.
    std::map<std::string, double> chunk_end;
    for (const auto& s : v["segments"]) {
      const std::string track = s["speaker"] == kUser ? "mic" : "system";
      EXPECT_GE(s["start"].get<double>(), last_end[track] - 1e-6) << requests[i].body;
      chunk_end[track] = std::max(chunk_end[track], s["end"].get<double>());
      const std::set<std::string> speakers = {std::string(kUser), "Анна", "Борис", "Спикер 2"};
      EXPECT_TRUE(speakers.contains(s["speaker"].get<std::string>()));
      ++segments;
    }
    for (const auto& [track, end] : chunk_end) last_end[track] = end;
  }
  EXPECT_GT(segments, 0u) << "the tiny model yields some words of noise on speech";
  ASSERT_EQ(marks_seen.size(), 2u);
  EXPECT_EQ(marks_seen[0].name, "Анна");
  EXPECT_EQ(marks_seen[1].name, "Борис");

  const auto finish = svc.requests("POST", "/meetings/m1/finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0].json(), (json::Value{{"duration_sec", 75}}));
  const auto state = State::load(dir).value();
  EXPECT_EQ(state, (State{"m1", {75 * kRate, 75 * kRate}, 4, 2, true}));
  EXPECT_TRUE(Live::pending_chunks(dir).empty());

  // A finished folder answers at once, without the network.
  svc.clear();
  EXPECT_EQ(complete(dir, config, api, std::nullopt).value(), "m1");
  EXPECT_TRUE(svc.requests().empty());
}

// A crash between writing chunk 1 and saving the state that counts it: the Live made again from disk
// repeats the same ranges under the same number, and the service stores every chunk exactly once.
TEST_F(LiveTest, ALiveMadeAgainAfterACrashResumesWithoutLossOrRepeat) {
  std::vector<float> mic = silence(1);
  mic += buzz(3 * kRate);
  mic += silence(33);
  mic += buzz(2 * kRate);
  mic += silence(30);
  save_meta(meta_at(Stage::Recording, "2026-03-01T09:00:00Z", "2026-03-01T09:01:09Z"));
  serve_meeting();
  std::vector<std::string> stored;
  bool fail_next = false;
  svc.handle("POST", "/meetings/m1/chunks", [&](const fake::Recorded& r) {
    if (std::exchange(fail_next, false)) return Reply::json(503, {{"detail", "busy"}});
    stored.push_back(r.body);
    return Reply::json(200, json::Value::object());
  });

  std::string lost_body;
  {
    auto a = make_live();
    write_track(dir / "mic.wav", head(mic, 30));
    ASSERT_TRUE(a.tick(false));
    const std::string before = read(dir / "live.json");
    write_track(dir / "mic.wav", head(mic, 60));
    fail_next = true;
    ASSERT_TRUE(a.tick(false));
    lost_body = read(chunk(1));
    // The crash: chunk 1 is on disk, but live.json still holds the state before it.
    ASSERT_TRUE(fs::write_file(dir / "live.json", before));
  }
  auto b = make_live();
  EXPECT_EQ(b.state().next_seq, 1u);
  ASSERT_TRUE(b.tick(false));
  EXPECT_EQ(read(chunk(1)), "<unreadable>");  // uploaded and deleted
  write_track(dir / "mic.wav", mic);
  auto id = complete(dir, config, api, std::move(b).into_engine());
  ASSERT_TRUE(id) << id.error().full();

  ASSERT_EQ(stored.size(), 3u);
  for (uint32_t i = 0; i < stored.size(); ++i) expect_chunk_form(stored[i], i);
  EXPECT_EQ(stored[1], lost_body);
  const auto state = State::load(dir).value();
  EXPECT_EQ(state.offsets[0], mic.size());
  EXPECT_EQ(state.next_seq, 3u);
}

TEST_F(LiveTest, FlushAnswersDecideEachChunksFate) {
  for (const int rejected : {400, 413, 422}) {
    SCOPED_TRACE(rejected);
    std::error_code ec;
    stdfs::remove_all(dir / "chunks", ec);
    svc.clear();
    preset(State{"m1", {0, 0}, 7, 0, false});
    auto live = make_live();
    for (uint32_t seq : {3u, 4u, 5u, 6u})
      ASSERT_TRUE(fs::write_file(chunk(seq), json::dump(json::Value{{"seq", seq}})));
    svc.handle("POST", "/meetings/m1/chunks", [&](const fake::Recorded& r) {
      const auto seq = r.json()["seq"].get<int>();
      if (seq == 3) return Reply::json(409, {{"detail", "have it"}});
      if (seq == 4) return Reply::json(rejected, {{"detail", "bad"}});
      return Reply::json(503, {{"detail", "down"}});
    });
    live.flush();
    EXPECT_EQ(seqs_sent(), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_FALSE(exists("chunks/000003.json"));
    EXPECT_TRUE(exists("chunks/000004.rejected"));
    EXPECT_FALSE(exists("chunks/000004.json"));
    EXPECT_TRUE(exists("chunks/000005.json"));
    EXPECT_TRUE(exists("chunks/000006.json"));
    EXPECT_TRUE(logged("ERROR Кусок " + chunk(4).string() + " отклонён сервером ("));
    EXPECT_TRUE(logged("WARN Кусок " + chunk(5).string() + " не отправлен (повторю): "));
  }
}

TEST_F(LiveTest, ABrokenChunkIsDroppedAnUnreadableOneWaits) {
  preset(State{"m1", {0, 0}, 3, 0, false});
  auto live = make_live();
  serve_meeting();
  ASSERT_TRUE(fs::write_file(chunk(0), "{\"seq\":"));
  ASSERT_TRUE(fs::create_dirs(chunk(1)));  // cannot be read as a file
  ASSERT_TRUE(fs::write_file(chunk(2), R"({"seq":2})"));
  live.flush();
  EXPECT_FALSE(exists("chunks/000000.json"));
  EXPECT_TRUE(logged("WARN Кусок " + chunk(0).string() + " испорчен — удаляю"));
  EXPECT_TRUE(exists("chunks/000001.json"));
  EXPECT_TRUE(logged("WARN Кусок " + chunk(1).string() + " не прочитан (повторю)"));
  EXPECT_TRUE(chunks_sent().empty());  // chunk 2 waits behind chunk 1, keeping the order

  stdfs::remove(chunk(1));
  ASSERT_TRUE(fs::write_file(chunk(1), R"({"seq":1})"));
  live.flush();
  EXPECT_EQ(seqs_sent(), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(Live::pending_chunks(dir).empty());
}

TEST_F(LiveTest, AMeetingGoneOnTheServiceEndsTheLivePath) {
  save_meta(meta_at(Stage::Recording));
  preset(State{"m1", {0, 0}, 2, 0, false});
  auto live = make_live();
  write_track(dir / "mic.wav", buzz(10 * kRate));
  ASSERT_TRUE(fs::write_file(chunk(0), R"({"seq":0})"));
  ASSERT_TRUE(fs::write_file(chunk(1), R"({"seq":1})"));
  svc.fallback("POST", "/meetings/m1/chunks", Reply::json(404, {{"detail", "gone"}}));
  live.flush();
  EXPECT_EQ(seqs_sent(), (std::vector<uint32_t>{0}));
  EXPECT_FALSE(exists("chunks"));
  EXPECT_TRUE(logged("WARN Встреча m1 удалена на сервере — куски больше не шлю"));
  const State gone{"m1", {0, 0}, 2, 0, true};
  EXPECT_EQ(State::load(dir), gone);

  // Later ticks do nothing: no recognition, no chunk, no request.
  svc.clear();
  ASSERT_TRUE(live.tick(false));
  ASSERT_TRUE(live.tick(true));
  EXPECT_EQ(live.state(), gone);
  EXPECT_FALSE(exists("chunks"));
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_EQ(complete(dir, config, api, std::nullopt).value(), "m1");
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(LiveTest, WithoutTheModelChunksCarryMarksAndTheBacklogWaits) {
  save_meta(meta_at(Stage::Recording));
  serve_meeting();
  config.model_path = root.path() / "not-downloaded.bin";
  std::vector<float> mic = buzz(3 * kRate);
  mic += silence(27);
  write_track(dir / "mic.wav", mic);
  write_lines(dir / "speakers.jsonl", {R"({"t":1.0,"name":"Анна"})", R"({"name":"Борис","t":2.5})"});
  auto live = make_live();
  ASSERT_TRUE(live.tick(false));
  EXPECT_TRUE(logged("INFO Модель ещё не готова — расшифрую, когда скачается"));
  write_lines(dir / "speakers.jsonl",
              {R"({"t":1.0,"name":"Анна"})", R"({"name":"Борис","t":2.5})", R"({"t":3.0,"name":"Вера"})"});
  ASSERT_TRUE(live.tick(false));
  write_lines(dir / "speakers.jsonl", {R"({"t":1.0,"name":"Анна"})"});  // fewer marks than already sent
  ASSERT_TRUE(live.tick(false));
  const auto sent = chunks_sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["segments"], json::Value::array());
  EXPECT_EQ(sent[0]["speaker_marks"], (json::Value{{{"name", "Анна"}, {"t", 1.0}}, {{"name", "Борис"}, {"t", 2.5}}}));
  EXPECT_EQ(sent[1]["speaker_marks"], (json::Value{{{"name", "Вера"}, {"t", 3.0}}}));
  EXPECT_EQ(sent[2]["speaker_marks"], json::Value::array());
  EXPECT_EQ(live.state().offsets, (std::array<uint64_t, 2>{0, 0}));
  EXPECT_EQ(live.state().marks_sent, 1u);

  // The final pass cannot do without the model, nor can the completion when the download fails.
  EXPECT_EQ(live.tick(true).error().full(), "модель распознавания недоступна: модель распознавания ещё скачивается");
  auto done = complete(dir, config, api, std::nullopt, [] { return Result<stdfs::path>(fail("нет сети")); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().full(), "модель распознавания недоступна: нет сети");

  // Once the model is there, the first tick recognises the whole backlog.
  config.model_path = kModel;
  auto later = make_live();
  ASSERT_TRUE(later.tick(false));
  EXPECT_GT(later.state().offsets[0], 0u);
}

TEST_F(LiveTest, ANormalTickHoldsBackWhatMayStillBeSpeech) {
  struct Case {
    const char* name;
    std::vector<float> mic;
  };
  std::vector<float> short_speech = silence(0.2);
  short_speech += buzz(kRate * 8 / 10);  // 1 s in all, fewer than 24,000 samples
  std::vector<float> open_speech = silence(10);
  open_speech += buzz(20 * kRate);  // still going at the end of the range
  std::vector<float> finished_speech = silence(2);
  finished_speech += buzz(3 * kRate);
  finished_speech += silence(25);
  const std::vector<Case> cases = {
      {"silence", silence(30)}, {"short", short_speech}, {"open", open_speech}, {"finished", finished_speech}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
    ASSERT_TRUE(fs::create_dirs(dir));
    write_track(dir / "mic.wav", c.mic);  // no system.wav: the capture program did not run
    const auto spans = asr::speech_chunks(c.mic);
    const uint64_t limit = c.mic.size() > kHoldBack ? c.mic.size() - kHoldBack : 0;
    uint64_t expected = limit;
    for (const auto& s : spans)
      if (s.end > limit) {
        expected = s.start;
        break;
      }
    auto live = make_live();
    ASSERT_TRUE(live.tick(false));
    EXPECT_EQ(live.state().offsets, (std::array<uint64_t, 2>{expected, 0}));
    if (std::string_view(c.name) == "silence") {
      EXPECT_EQ(expected, 30 * kRate - kHoldBack);
      EXPECT_EQ(json::parse(read(chunk(0))).value()["segments"], json::Value::array());
    }
    if (std::string_view(c.name) == "open") {
      EXPECT_NEAR(double(expected), 10.0 * kRate - 7 * 480, 480);
    }
    ASSERT_TRUE(live.tick(true));
    EXPECT_EQ(live.state().offsets, (std::array<uint64_t, 2>{c.mic.size(), 0}));
    EXPECT_EQ(live.state().next_seq, 2u);
  }
}

TEST_F(LiveTest, TheRoomIsTrimmedCutOrNull) {
  const std::string long_title(400, 'r');
  const std::vector<std::pair<std::optional<std::string>, json::Value>> cases = {
      {"  Планёрка  \n", "Планёрка"}, {" \n\t ", ""}, {long_title, std::string(300, 'r')}, {std::nullopt, nullptr}};
  config.model_path = root.path() / "none.bin";
  auto live = make_live();
  uint32_t seq = 0;
  for (const auto& [text, want] : cases) {
    std::error_code ec;
    stdfs::remove(dir / "room.txt", ec);
    if (text) {
      ASSERT_TRUE(fs::write_file(dir / "room.txt", *text));
    }
    ASSERT_TRUE(live.transcribe_ready(false));
    EXPECT_EQ(json::parse(read(chunk(seq++))).value()["room"], want);
  }
}

TEST_F(LiveTest, CompletionRefusesASecondFinisherOfTheSameFolder) {
  save_meta(meta_at(Stage::Recorded));
  auto held = Busy::enter(dir);
  ASSERT_TRUE(held);
  auto second = complete(dir, config, api, std::nullopt);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().full(), "запись уже обрабатывается");
  EXPECT_TRUE(svc.requests().empty());
  // The same folder under another spelling is the same folder.
  EXPECT_FALSE(Busy::enter(root.path() / "." / "rec" / ""));
  EXPECT_TRUE(Busy::enter(root.path() / "other"));
}

TEST_F(LiveTest, DurationComesFromTheInstantsElseTheLongestTrack) {
  struct Case {
    const char* stopped;
    double mic_s, sys_s;  // < 0: no such file
    int64_t want;
  };
  const std::vector<Case> cases = {{"2026-03-01T09:00:00Z", 7, 9.9, 9},
                                   {"2026-03-01T09:00:00Z", -1, -1, 1},
                                   {"2026-03-01T09:00:00.400Z", -1, -1, 1},
                                   {"2026-03-01T09:02:03.999Z", 1, 1, 123}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
    ASSERT_TRUE(fs::create_dirs(dir));
    svc.clear();
    serve_meeting();
    save_meta(meta_at(Stage::Recorded, "2026-03-01T09:00:00Z", c.stopped));
    if (c.mic_s >= 0) write_track(dir / "mic.wav", silence(c.mic_s));
    if (c.sys_s >= 0) write_track(dir / "system.wav", silence(c.sys_s));
    auto id = complete(dir, config, api, std::nullopt);
    ASSERT_TRUE(id) << id.error().full();
    const auto finish = svc.requests("POST", "/meetings/m1/finish");
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(finish[0].json(), (json::Value{{"duration_sec", c.want}}));
  }
}

TEST_F(LiveTest, CompletionEdgeCases) {
  save_meta(meta_at(Stage::Recorded, "2026-03-01T09:00:00Z", "2026-03-01T09:00:10Z"));
  write_track(dir / "mic.wav", silence(10));

  // A finish answered 404 counts as done.
  serve_meeting();
  svc.reply("POST", "/meetings/m1/finish", Reply::json(404, {{"detail", "gone"}}));
  EXPECT_EQ(complete(dir, config, api, std::nullopt).value(), "m1");
  EXPECT_TRUE(logged("WARN Встреча m1 удалена на сервере — закрывать нечего"));
  EXPECT_TRUE(State::load(dir)->finished);

  // No meeting can be created: the creation error, and the folder stays unfinished.
  ASSERT_TRUE(State{}.save(dir));
  svc.clear();
  svc.fallback("POST", "/meetings", Reply::json(500, {{"detail", "down"}}));
  auto failed = complete(dir, config, api, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(api::has_status(failed.error(), 500)) << failed.error().full();
  EXPECT_FALSE(State::load(dir)->finished);

  // Chunks that do not get through keep the meeting open.
  svc.clear();
  serve_meeting();
  svc.fallback("POST", "/meetings/m1/chunks", Reply::json(502, {{"detail", "down"}}));
  auto open = complete(dir, config, api, std::nullopt);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().full(), "не все куски отправлены (нет сети?)");
  EXPECT_TRUE(svc.requests("POST", "/meetings/m1/finish").empty());
}

}  // namespace
}  // namespace vornic_desktop::pipeline::live
