// Recording orchestration over a scripted recorder and the fake service, in fake time.
#include <gtest/gtest.h>

#include <thread>

#include "main/commands/recording_commands.h"
#include "main/os_services.h"
#include "recording_support.h"

namespace vornic_desktop::testing {
namespace {

constexpr std::string_view kSummarySoon = "✓ Итог готовится — придёт через минуту";
constexpr std::string_view kOffline = "⚠ Нет связи с сервером — итог отправлю, как появится интернет";

class RecordingTest : public Orchestration {
 protected:
  // Starts a recording and waits for its first live tick to have created the meeting.
  stdfs::path start_and_tick() {
    EXPECT_TRUE(start_recording(app));
    const RecorderStatus st = status();
    const auto* r = std::get_if<Recording>(&st);
    EXPECT_NE(r, nullptr);
    const stdfs::path dir = r ? r->dir : stdfs::path();
    EXPECT_TRUE(eventually([&] {
      auto s = pipeline::live::State::load(dir);
      return s && s->meeting_id && waits->count() >= 1;
    }));
    return dir;
  }
  std::optional<pipeline::Meta> meta(const stdfs::path& dir) {
    auto m = pipeline::Meta::load(dir);
    return m ? std::optional(*m) : std::nullopt;
  }
  void write_folder(const stdfs::path& dir, const std::string& client, pipeline::Stage stage) {
    ASSERT_TRUE(fs::create_dirs(dir));
    pipeline::Meta m;
    m.client_id = client;
    m.started_at = rfc3339::parse("2026-03-01T09:00:00Z").value();
    m.stopped_at = rfc3339::parse("2026-03-01T09:10:00Z").value();
    m.stage = stage;
    ASSERT_TRUE(m.save(dir));
    ASSERT_TRUE(fs::write_file(dir / "transcript.json", R"([{"speaker":"Я","start":0,"end":1,"text":"привет"}])"));
  }
};

TEST_F(RecordingTest, StartTickStopFinishAndAnnounce) {
  serve_meeting({{"status", "done"}, {"result", {{"title", "Планёрка"}, {"action_items", {1, 2}}}}});
  {
    std::lock_guard lock(state->note_mutex);
    state->note = "старая заметка";
  }
  const stdfs::path dir = start_and_tick();
  EXPECT_TRUE(recording());
  EXPECT_TRUE(awake());
  EXPECT_EQ(note_text(), "");
  EXPECT_EQ(fs::read_file(dir / "window.txt").value_or(""), "auto");
  EXPECT_EQ(meta(dir)->stage, pipeline::Stage::Recording);
  EXPECT_EQ(dir.parent_path(), pipeline::recordings_root());
  EXPECT_EQ(dir.filename().string().size(), 32u);
  EXPECT_EQ(current_meeting_id(*state), "m1");
  EXPECT_EQ(waits->first(), 30s);
  // A second start while recording does nothing.
  EXPECT_TRUE(start_recording(app));
  EXPECT_EQ(recorder->starts.load(), 1);

  ASSERT_TRUE(stop_recording(app, false));
  EXPECT_EQ(current_meeting_id(*state), std::nullopt);
  ASSERT_TRUE(eventually([&] { return !notifier->copy().empty() && busy() == 0; }));
  ASSERT_TRUE(eventually([&] { return running() == 0; }));

  const auto posted = notifier->copy();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, "Итог готов");
  EXPECT_EQ(posted[0].second, "Планёрка · задач: 2. Откройте Vornic — итог там.");
  const auto events = shell->events_copy();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "summary-ready");
  EXPECT_EQ(events[0].second, "m1");
  EXPECT_EQ(shell->ready_at_emit.at(0), "m1");  // stored before the event
  EXPECT_EQ(time.sleeps_of(20s), 1u);

  EXPECT_TRUE(idle());
  EXPECT_FALSE(awake());
  EXPECT_EQ(note_text(), kSummarySoon);
  const auto m = meta(dir);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->stage, pipeline::Stage::Uploaded);
  EXPECT_EQ(rfc3339::format(m->started_at, rfc3339::Offset::Z), "2026-03-01T09:00:00Z");
  EXPECT_EQ(rfc3339::format(m->stopped_at, rfc3339::Offset::Z), "2026-03-01T09:01:01Z");
  EXPECT_FALSE(m->has_system);
  EXPECT_FALSE(stdfs::exists(dir / "mic.wav"));
  EXPECT_FALSE(stdfs::exists(dir / "window.txt"));
  const auto finish = svc.requests("POST", "/meetings/m1/finish");
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0].json()["duration_sec"], 61);
}

TEST_F(RecordingTest, LiveThreadTicksAgainAfterEachWaitAndKeepsGoingAfterAFailedStep) {
  // No meeting can be created: each step logs the failure and the next one tries again.
  svc.fallback("POST", "/meetings", fake::Reply::json(503, {{"detail", "down"}}));
  waits->extra_ticks = 2;
  ASSERT_TRUE(start_recording(app));
  ASSERT_TRUE(eventually([&] { return waits->count() == 3; }));
  EXPECT_EQ(svc.requests("POST", "/meetings").size(), 3u);
  const auto dir = std::get<Recording>(status()).dir;
  EXPECT_EQ(pipeline::live::State::load(dir)->next_seq, 3u);
  ASSERT_TRUE(stop_recording(app, true));
}

TEST_F(RecordingTest, SecondStartDuringAStartCreatesNoSecondFolder) {
  serve_meeting();
  recorder->start_gate = gate();
  std::thread first([&] { EXPECT_TRUE(start_recording(app)); });
  ASSERT_TRUE(recorder->start_gate->wait_arrived(1));
  EXPECT_TRUE(STARTING.load());
  EXPECT_TRUE(start_recording(app));
  const auto answer = commands::start_recording_cmd(app);
  EXPECT_TRUE(answer.has_value());
  EXPECT_EQ(folders().size(), 1u);
  recorder->start_gate->open();
  first.join();
  EXPECT_FALSE(STARTING.load());
  EXPECT_EQ(recorder->starts.load(), 1);
  EXPECT_TRUE(recording());
  ASSERT_TRUE(stop_recording(app, true));
}

TEST_F(RecordingTest, StartFailures) {
  struct Case {
    const char* what;
    bool signed_in;
    std::string recorder_error;
    bool from_tray;
    std::string command_error;  // start_recording_cmd's text (page) or the note (tray)
    int windows_opened;
  };
  const std::string sign_in = "сначала войдите через Telegram в окне приложения — иначе итог некуда отправить";
  const Case cases[] = {
      {"signed out, page", false, "", false, "Запись не началась: " + sign_in, 1},
      {"signed out, tray", false, "", true, "⚠ Запись не началась: " + sign_in, 1},
      {"recorder fails, page", true, "нет микрофона", false, "Запись не началась: нет микрофона", 0},
      {"recorder fails, tray", true, "нет микрофона", true, "⚠ Запись не началась: нет микрофона", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.signed_in) ASSERT_TRUE(api->store(api::Tokens{"access", "refresh"}));
    else api->logout();
    recorder->start_error = c.recorder_error;
    shell->opened = 0;
    set_status(*state, Processing{});
    if (c.from_tray) {
      toggle_recording(app);
      EXPECT_EQ(note_text(), c.command_error);
    } else {
      auto answer = commands::start_recording_cmd(app);
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), c.command_error);
    }
    EXPECT_TRUE(idle());
    EXPECT_EQ(shell->opened.load(), c.windows_opened);
    EXPECT_TRUE(folders().empty());
    EXPECT_FALSE(awake());
  }
  // The tray's note is cut to 150 characters.
  recorder->start_error = std::string(200, 'x');
  toggle_recording(app);
  EXPECT_EQ(utf8::length(note_text()), 150u);
  EXPECT_TRUE(logged("ERROR vornic_desktop " + std::string(100, 'x')));
}

TEST_F(RecordingTest, FailedMetaSaveAtStartLeavesTheFolderButNothingPending) {
  std::optional<Status> result;
  std::unique_lock hold(state->window_choice_mutex);  // the start waits at window.txt, its folder made
  std::thread starter([&] { result = start_recording(app); });
  stdfs::path dir;
  ASSERT_TRUE(eventually([&] {
    auto f = folders();
    if (f.empty()) return false;
    dir = f[0];
    return true;
  }));
  stdfs::create_directories(dir / "meta.json");  // a folder in its place: the save cannot rename over it
  hold.unlock();
  starter.join();
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  EXPECT_TRUE(stdfs::exists(dir / "window.txt"));
  EXPECT_TRUE(pipeline::pending().empty());
  EXPECT_EQ(recorder->starts.load(), 0);
  EXPECT_TRUE(idle());
}

TEST_F(RecordingTest, DiscardDeletesTheServerMeetingWhenThereIsOneAndAlwaysTheFolder) {
  for (const bool with_meeting : {true, false}) {
    SCOPED_TRACE(with_meeting ? "with a meeting" : "without a meeting");
    svc.clear();
    serve_meeting();
    if (!with_meeting) svc.fallback("POST", "/meetings", fake::Reply::json(503, {{"detail", "down"}}));
    ASSERT_TRUE(start_recording(app));
    const auto dir = std::get<Recording>(status()).dir;
    ASSERT_TRUE(
        eventually([&] { return stdfs::exists(dir / "live.json") && !svc.requests("POST", "/meetings").empty(); }));
    ASSERT_TRUE(stop_recording(app, true));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(awake());
    ASSERT_TRUE(eventually([&] { return !stdfs::exists(dir) && running() == 0; }));
    EXPECT_EQ(svc.requests("DELETE", "/meetings/m1").size(), with_meeting ? 1u : 0u);
    EXPECT_TRUE(svc.requests("POST", "/meetings/m1/finish").empty());
    EXPECT_EQ(busy(), 0u);
  }
}

TEST_F(RecordingTest, ACrashRightAfterTheDiscardClickLeavesNothingPending) {
  serve_meeting();
  const auto dir = start_and_tick();
  ASSERT_EQ(pipeline::pending().size(), 1u);
  recorder->stop_gate = gate();
  std::thread discard([&] { EXPECT_TRUE(stop_recording(app, true)); });
  ASSERT_TRUE(recorder->stop_gate->wait_arrived(1));
  // The program dies here, the recorder still stopping: nothing would be sent at the next start.
  EXPECT_TRUE(pipeline::pending().empty());
  recorder->stop_gate->open();
  discard.join();
  ASSERT_TRUE(eventually([&] { return !stdfs::exists(dir) && running() == 0; }));
}

TEST_F(RecordingTest, AFailedDiscardStopStillSendsNothing) {
  serve_meeting();
  const auto dir = start_and_tick();
  recorder->stop_error = "capture did not stop";
  auto st = stop_recording(app, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "capture did not stop");
  EXPECT_TRUE(idle());
  ASSERT_TRUE(eventually([&] { return !stdfs::exists(dir) && running() == 0; }));
  EXPECT_EQ(svc.requests("DELETE", "/meetings/m1").size(), 1u);
}

TEST_F(RecordingTest, AFailedStopKeepsTheRecordingPending) {
  serve_meeting();
  const auto dir = start_and_tick();
  recorder->stop_error = "capture did not stop";
  toggle_recording(app);
  EXPECT_TRUE(idle());
  EXPECT_FALSE(awake());
  EXPECT_EQ(note_text(), "⚠ Ошибка при остановке — запись сохранена и будет отправлена");
  EXPECT_TRUE(logged("ERROR vornic_desktop capture did not stop"));
  EXPECT_EQ(meta(dir)->stage, pipeline::Stage::Recording);
  EXPECT_EQ(pipeline::pending(), std::vector<stdfs::path>{dir});
  EXPECT_EQ(busy(), 0u);
}

TEST_F(RecordingTest, ServerOutageThroughSixtyAttempts) {
  svc.fallback("POST", "/meetings", fake::Reply::json(503, {{"detail", "down"}}));
  std::atomic<int> idle_at_second{-1}, attempts_logged{0};
  diag::log::set_hook([&](diag::log::Level level, std::string_view target, std::string_view message) {
    if (level == diag::log::Level::Warn && target == "vornic_desktop" && message.find("(попытка 2)") != message.npos)
      idle_at_second = idle() ? 1 : 0;
    if (level == diag::log::Level::Warn && target == "vornic_desktop" && message.starts_with("Встреча "))
      attempts_logged.fetch_add(1);
  });
  ASSERT_TRUE(start_recording(app));
  const auto dir = std::get<Recording>(status()).dir;
  ASSERT_TRUE(stop_recording(app, false));
  EXPECT_TRUE(processing());
  ASSERT_TRUE(eventually([&] { return busy() == 0 && running() == 0; }, 300s));
  EXPECT_EQ(attempts_logged.load(), 60);
  EXPECT_EQ(idle_at_second.load(), 1);
  EXPECT_EQ(time.sleeps_of(60s), 60u);
  EXPECT_GE(time.elapsed(), 60min);
  EXPECT_TRUE(idle());
  EXPECT_EQ(note_text(), kOffline);  // never the success note
  EXPECT_TRUE(notifier->copy().empty());
  EXPECT_FALSE(awake());
  EXPECT_EQ(meta(dir)->stage, pipeline::Stage::Recorded);
  EXPECT_EQ(pipeline::pending(), std::vector<stdfs::path>{dir});
}

TEST_F(RecordingTest, StartWhileProcessingKeepsTheNewRecordingAwake) {
  serve_meeting();
  auto finish_gate = gate();
  svc.handle("POST", "/meetings/m1/finish", [finish_gate](const fake::Recorded&) {
    finish_gate->pass();
    return fake::Reply::json(200, json::Value::object());
  });
  start_and_tick();
  ASSERT_TRUE(stop_recording(app, false));
  ASSERT_TRUE(finish_gate->wait_arrived(1));
  EXPECT_TRUE(processing());
  waits->reset();
  const auto second = start_and_tick();
  EXPECT_TRUE(recording());
  finish_gate->open();
  ASSERT_TRUE(eventually([&] { return busy() == 0 && running() == 0; }));
  EXPECT_TRUE(recording());  // the finished recording does not reset the status of the new one
  EXPECT_TRUE(awake());
  EXPECT_EQ(folders().size(), 2u);
  ASSERT_TRUE(stop_recording(app, false));
  ASSERT_TRUE(eventually([&] { return busy() == 0 && running() == 0; }));
  EXPECT_FALSE(awake());
  EXPECT_TRUE(idle());
}

TEST_F(RecordingTest, AFinishingJobEndsIdleOnlyWhenNoOtherIsInFlight) {
  serve_meeting();
  auto first_finish = gate();
  auto finishes = std::make_shared<std::atomic<int>>(0);
  svc.handle("POST", "/meetings/m1/finish", [first_finish, finishes](const fake::Recorded&) {
    if (finishes->fetch_add(1) == 0) first_finish->pass();
    return fake::Reply::json(200, json::Value::object());
  });
  start_and_tick();
  ASSERT_TRUE(stop_recording(app, false));
  ASSERT_TRUE(first_finish->wait_arrived(1));
  waits->reset();
  start_and_tick();
  ASSERT_TRUE(stop_recording(app, false));
  ASSERT_TRUE(eventually([&] { return busy() == 1 && notifier->copy().size() == 1; }));
  EXPECT_TRUE(processing());  // the first recording is still being finished
  first_finish->open();
  ASSERT_TRUE(eventually([&] { return busy() == 0 && running() == 0; }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(note_text(), kSummarySoon);
}

TEST_F(RecordingTest, TwoStopsAtOnceGiveOneFinishingJob) {
  serve_meeting();
  start_and_tick();
  recorder->stop_gate = gate();
  std::thread tray([&] { EXPECT_TRUE(stop_recording(app, false)); });
  ASSERT_TRUE(recorder->stop_gate->wait_arrived(1));
  std::thread page([&] { EXPECT_TRUE(commands::stop_recording_cmd(app).has_value()); });
  std::this_thread::sleep_for(50ms);  // the page's stop waits behind the tray's
  recorder->stop_gate->open();
  tray.join();
  page.join();
  ASSERT_TRUE(eventually([&] { return busy() == 0 && running() == 0; }));
  EXPECT_EQ(recorder->stops.load(), 1);
  EXPECT_EQ(svc.requests("POST", "/meetings/m1/finish").size(), 1u);
}

TEST_F(RecordingTest, StopCommandWhileNotRecordingChangesNothing) {
  for (RecorderStatus st : {RecorderStatus(Idle{}), RecorderStatus(Processing{})}) {
    set_status(*state, st);
    auto answer = commands::stop_recording_cmd(app);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(status().index(), st.index());
  }
  EXPECT_EQ(recorder->stops.load(), 0);
}

TEST_F(RecordingTest, ThreadsThatCannotStartLeaveTheRecordingPendingAndTheStatusIdle) {
  serve_meeting();
  const auto dir = start_and_tick();
  fail_threads(true);
  ASSERT_TRUE(stop_recording(app, false));
  EXPECT_EQ(busy(), 0u);
  EXPECT_TRUE(idle());
  EXPECT_FALSE(awake());
  EXPECT_TRUE(logged("ERROR vornic_desktop Поток завершения записи"));
  EXPECT_EQ(meta(dir)->stage, pipeline::Stage::Recorded);
  EXPECT_EQ(pipeline::pending(), std::vector<stdfs::path>{dir});
  // A sign-in's processing run that cannot start does not leave the status at Processing.
  send_pending(app);
  EXPECT_TRUE(idle());
  EXPECT_TRUE(logged("ERROR vornic_desktop Поток обработки записей не запустился"));
  fail_threads(false);
}

TEST_F(RecordingTest, SummaryWatcher) {
  struct Case {
    const char* lang;
    json::Value reply;
    const char* title;
    const char* body;
  };
  const Case cases[] = {
      {"ru",
       {{"status", "done"}, {"result", {{"title", "Итоги"}, {"action_items", {1, 2, 3}}}}, {"title", "T"}},
       "Итог готов",
       "Итоги · задач: 3. Откройте Vornic — итог там."},
      {"ru",
       {{"status", "done"}, {"result", {{"title", ""}}}, {"title", "T"}},
       "Итог готов",
       " · задач: 0. Откройте Vornic — итог там."},
      {"ru",
       {{"status", "done"}, {"result", {{"summary", "x"}}}, {"title", "T"}},
       "Итог готов",
       "T · задач: 0. Откройте Vornic — итог там."},
      {"ru",
       {{"status", "done"}, {"result", {{"title", 5}, {"action_items", "1"}}}},
       "Итог готов",
       "Встреча · задач: 0. Откройте Vornic — итог там."},
      {"ru",
       {{"status", "done"}, {"result", nullptr}},
       "Итог готов",
       "Встреча · задач: 0. Откройте Vornic — итог там."},
      {"en",
       {{"status", "done"}, {"title", "Sync"}, {"result", {{"action_items", json::Value::array()}}}},
       "Summary is ready",
       "Sync · tasks: 0. Open Vornic to read it."},
      {"EN", {{"status", "done"}, {"title", "Sync"}}, "Итог готов", "Sync · задач: 0. Откройте Vornic — итог там."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(json::dump(c.reply) + " " + c.lang);
    const std::string id = "w" + std::to_string(n++);
    {
      std::lock_guard lock(state->settings_mutex);
      state->settings.ui_lang = c.lang;
    }
    // Two polls that do not count (still working, then an outage) before the answer.
    svc.reply("GET", "/meetings/" + id, fake::Reply::json(200, {{"status", "processing"}}));
    svc.reply("GET", "/meetings/" + id, fake::Reply::json(502, {{"detail", "gateway"}}));
    svc.fallback("GET", "/meetings/" + id, fake::Reply::json(200, c.reply));
    notifier->posted.clear();
    watch_summary(app, id);
    ASSERT_TRUE(eventually([&] { return running() == 0; }));
    const auto posted = notifier->copy();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, c.title);
    EXPECT_EQ(posted[0].second, c.body);
    EXPECT_EQ(svc.requests("GET", "/meetings/" + id).size(), 3u);
    EXPECT_EQ(take_ready(*state), id);
  }
  EXPECT_EQ(time.sleeps_of(20s), 3 * std::size(cases));

  // "failed" ends the watch at once; a meeting that never finishes is given up after 90 polls, silently.
  notifier->posted.clear();
  svc.fallback("GET", "/meetings/failed", fake::Reply::json(200, {{"status", "failed"}}));
  svc.fallback("GET", "/meetings/slow", fake::Reply::json(200, {{"status", "processing"}}));
  watch_summary(app, "failed");
  watch_summary(app, "slow");
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_EQ(svc.requests("GET", "/meetings/failed").size(), 1u);
  EXPECT_EQ(svc.requests("GET", "/meetings/slow").size(), 90u);
  EXPECT_TRUE(notifier->copy().empty());
  EXPECT_EQ(shell->events_copy().size(), std::size(cases));
}

TEST_F(RecordingTest, ProcessingThreeFoldersWhereTheSecondFailsEndsWithItsNote) {
  const auto root = pipeline::recordings_root();
  const std::vector<stdfs::path> dirs = {root / "a", root / "b", root / "c"};
  write_folder(dirs[0], "aaaa", pipeline::Stage::Transcribed);
  write_folder(dirs[1], "bbbb", pipeline::Stage::Transcribed);
  write_folder(dirs[2], "cccc", pipeline::Stage::Transcribed);
  svc.handle("POST", "/meetings", [](const fake::Recorded& r) {
    const std::string client = r.json()["client_id"];
    if (client == "bbbb") return fake::Reply::json(422, {{"detail", "bad"}});
    return fake::Reply::json(200, {{"id", "m-" + client}});
  });
  svc.fallback("POST", "/meetings/m-aaaa/transcript", fake::Reply::json(200, json::Value::object()));
  svc.fallback("POST", "/meetings/m-cccc/transcript", fake::Reply::json(200, json::Value::object()));
  set_status(*state, Processing{});
  spawn_processing(app, dirs);
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(meta(dirs[0])->stage, pipeline::Stage::Uploaded);
  EXPECT_EQ(meta(dirs[1])->stage, pipeline::Stage::Transcribed);
  EXPECT_EQ(meta(dirs[2])->stage, pipeline::Stage::Uploaded);
  EXPECT_TRUE(note_text().starts_with("⚠ Не отправлено: HTTP status client error (422"));
  EXPECT_LE(utf8::length(note_text()), 120u);
  EXPECT_TRUE(logged("ERROR vornic_desktop Обработка " + dirs[1].string() + ": "));
  EXPECT_EQ(busy(), 0u);

  // All three fine now: the success note. Started by the 600-second loop (status Idle), no note at all.
  set_status(*state, Processing{});
  spawn_processing(app, {dirs[0]});
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_EQ(note_text(), kSummarySoon);
  note(*state, "");
  spawn_processing(app, {dirs[1]});
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_EQ(note_text(), "");
  EXPECT_TRUE(idle());
}

TEST_F(RecordingTest, SendPendingOnlyWhileIdle) {
  const auto root = pipeline::recordings_root();
  write_folder(root / "a", "aaaa", pipeline::Stage::Transcribed);
  write_folder(root / "b", "bbbb", pipeline::Stage::Transcribed);
  svc.fallback("POST", "/meetings", fake::Reply::json(200, {{"id", "m"}}));
  svc.fallback("POST", "/meetings/m/transcript", fake::Reply::json(200, json::Value::object()));
  set_status(*state, Processing{});
  send_pending(app);
  EXPECT_EQ(running(), 0);
  set_status(*state, Idle{});
  send_pending(app);
  EXPECT_TRUE(logged("INFO vornic_desktop После входа отправляю необработанные записи: 2"));
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_TRUE(pipeline::pending().empty());
  EXPECT_TRUE(idle());
  EXPECT_EQ(note_text(), kSummarySoon);
  send_pending(app);  // nothing pending: nothing happens
  EXPECT_EQ(running(), 0);
  EXPECT_EQ(count_lines("INFO vornic_desktop После входа"), 1u);
}

TEST_F(RecordingTest, ProcessingLeavesTheRunningAndTheStartingRecordingAlone) {
  serve_meeting();
  // Running: its folder is in the pending list (stage "recording", live.json written) but must not be finished.
  const auto running_dir = start_and_tick();
  spawn_processing(app, pipeline::pending());
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_TRUE(svc.requests("POST", "/meetings/m1/finish").empty());
  EXPECT_EQ(meta(running_dir)->stage, pipeline::Stage::Recording);
  ASSERT_TRUE(stop_recording(app, true));
  ASSERT_TRUE(eventually([&] { return running() == 0; }));

  // Starting: the recorder still starting, the new folder already pending; a crash recovery would remove it.
  recorder->start_gate = gate();
  std::thread starter([&] { EXPECT_TRUE(start_recording(app)); });
  ASSERT_TRUE(recorder->start_gate->wait_arrived(1));
  const auto pending = pipeline::pending();
  ASSERT_EQ(pending.size(), 1u);
  spawn_processing(app, pending);
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_TRUE(stdfs::exists(pending[0] / "meta.json"));
  recorder->start_gate->open();
  starter.join();
  EXPECT_TRUE(recording());
  ASSERT_TRUE(stop_recording(app, true));
}

TEST_F(RecordingTest, TwoProcessingRunsNeverShareAFolder) {
  const auto dir = pipeline::recordings_root() / "a";
  write_folder(dir, "aaaa", pipeline::Stage::Transcribed);
  auto door = gate();
  svc.handle("POST", "/meetings", [door](const fake::Recorded&) {
    door->pass();
    return fake::Reply::json(200, {{"id", "m"}});
  });
  svc.fallback("POST", "/meetings/m/transcript", fake::Reply::json(200, json::Value::object()));
  spawn_processing(app, {dir});
  ASSERT_TRUE(door->wait_arrived(1));
  spawn_processing(app, {dir});  // the 600-second loop again, while the first run still sends
  ASSERT_TRUE(eventually([&] { return running() == 1; }));
  door->open();
  ASSERT_TRUE(eventually([&] { return running() == 0; }));
  EXPECT_EQ(svc.requests("POST", "/meetings").size(), 1u);
  EXPECT_EQ(svc.requests("POST", "/meetings/m/transcript").size(), 1u);
}

TEST_F(RecordingTest, ChooseWindowWritesTheRunningRecordingsChoice) {
  choose_window(*state, 4711);  // idle: only stored
  EXPECT_EQ(state->window_choice, 4711u);
  EXPECT_TRUE(folders().empty());
  serve_meeting();
  const auto dir = start_and_tick();
  EXPECT_EQ(fs::read_file(dir / "window.txt").value_or(""), "4711");
  choose_window(*state, std::nullopt);
  EXPECT_EQ(fs::read_file(dir / "window.txt").value_or(""), "auto");
  choose_window(*state, 4711);
  EXPECT_EQ(fs::read_file(dir / "window.txt").value_or(""), "4711");
  EXPECT_FALSE(stdfs::exists(dir / "window.txt.tmp"));
  ASSERT_TRUE(stop_recording(app, true));
}

}  // namespace
}  // namespace vornic_desktop::testing
