#include "page_commands_fixture.h"
#include "pipeline/live.h"
#include "util/utf8.h"

namespace vornic_desktop::commands::page_test {
namespace {

class MeetingCommandsTest : public PageCommandsTest {
 protected:
  MeetingCommandsTest() { sign_in(); }

  // A running recording whose live.json holds this server meeting id (none: not created yet).
  void record(std::optional<std::string> meeting_id, bool with_live_json = true) {
    const stdfs::path dir = tmp.root() / "rec";
    stdfs::create_directories(dir);
    if (with_live_json) {
      pipeline::live::State live;
      live.meeting_id = std::move(meeting_id);
      ASSERT_TRUE(live.save(dir));
    }
    set_status(*state, Recording{dir, clock.monotonic(), true, true});
  }

  // Every request answers this body; the one request of each call is checked afterwards.
  void answer_all(fake::Reply reply) {
    svc.handle_any([reply](const fake::Recorded&) { return reply; });
  }
  // The one request since the last look.
  fake::Recorded only_request() {
    const auto all = svc.requests();
    EXPECT_EQ(all.size(), seen_ + 1);
    const size_t at = seen_;
    seen_ = all.size();
    return at < all.size() ? all[at] : fake::Recorded{};
  }

 private:
  size_t seen_ = 0;
};

TEST_F(MeetingCommandsTest, ReadCommandsRequestTheirPaths) {
  answer_all(fake::Reply::text(200, R"({"z":1,"a":[{"y":2,"b":null}]})", "application/json"));
  struct Case {
    const char* command;
    const char* args;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"recent_meetings", "{}", "/meetings", "limit=8"},
      {"meetings_list", R"({"limit":0})", "/meetings", "limit=1"},
      {"meetings_list", R"({"limit":1})", "/meetings", "limit=1"},
      {"meetings_list", R"({"limit":37})", "/meetings", "limit=37"},
      {"meetings_list", R"({"limit":100})", "/meetings", "limit=100"},
      {"meetings_list", R"({"limit":101})", "/meetings", "limit=100"},
      {"meetings_list", R"({"limit":4294967295})", "/meetings", "limit=100"},
      {"meeting_detail", R"({"id":"abc"})", "/meetings/abc", ""},
      {"meeting_transcript", R"({"id":"abc","offset":300})", "/meetings/abc/transcript", "offset=300&limit=150"},
      {"all_tasks", "{}", "/meetings/tasks", ""},
      {"topics", "{}", "/series", ""},
  };
  for (const Case& c : cases) {
    // Passed on as the service sent it, keys sorted.
    EXPECT_EQ(call(c.command, c.args), R"(ok:{"a":[{"b":null,"y":2}],"z":1})") << c.command << " " << c.args;
    const fake::Recorded r = only_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, c.path) << c.command << " " << c.args;
    EXPECT_EQ(r.query, c.query) << c.command << " " << c.args;
    EXPECT_EQ(r.header("Authorization"), "Bearer acc-1");
  }
}

TEST_F(MeetingCommandsTest, RepliesOfAnyShapeAndNoContent) {
  const std::pair<fake::Reply, std::string> cases[] = {
      {fake::Reply::text(200, "[3,1]", "application/json"), "ok:[3,1]"},
      {fake::Reply::text(200, "\"x\"", "application/json"), "ok:\"x\""},
      {fake::Reply::text(200, "7", "application/json"), "ok:7"},
      {fake::Reply::empty(204), "ok:null"},
  };
  for (const auto& [reply, answer] : cases) {
    svc.reply("GET", "/meetings/m1", reply);
    EXPECT_EQ(call("meeting_detail", R"({"id":"m1"})"), answer);
  }
}

TEST_F(MeetingCommandsTest, FailuresAreTextNeverJson) {
  // A service error status with a JSON body is still an error.
  EXPECT_EQ(call("meeting_detail", R"({"id":"gone"})"),
            "err:HTTP status client error (404 Not Found) for url (" + svc.base() + "/meetings/gone)");

  api->set_base(fake::refused_base());
  for (const char* c : {"recent_meetings", "all_tasks", "topics"})
    EXPECT_TRUE(call(c).starts_with("err:error sending request for url (" + fake::refused_base())) << c;
  EXPECT_TRUE(call("meetings_list", R"({"limit":5})").starts_with("err:error sending request")) << "meetings_list";
  EXPECT_TRUE(call("meeting_transcript", R"({"id":"m","offset":0})").starts_with("err:error sending request"));
  EXPECT_TRUE(call("meetings_list", R"({"limit":-1})").starts_with("err:invalid args `limit`"));
}

TEST_F(MeetingCommandsTest, HostileIdsStayOneSegment) {
  answer_all(fake::Reply::json(200, {{"ok", true}}));
  record("../me");  // a running meeting id is just as foreign
  const std::pair<std::string, std::string> ids[] = {
      {"../me", "%2E%2E%2Fme"}, {"a?b", "a%3Fb"}, {"a/b#c", "a%2Fb%23c"}, {"..", "%2E%2E"}, {"%2e", "%252e"}};
  for (const auto& [id, segment] : ids) {
    const std::string m = "/meetings/" + segment;
    const struct {
      std::string command;
      json::Value args;
      std::string path;
      std::string query;
    } cases[] = {
        {"meeting_detail", {{"id", id}}, m, ""},
        {"meeting_transcript", {{"id", id}, {"offset", 0}}, m + "/transcript", "offset=0&limit=150"},
        {"rename_speaker", {{"id", id}, {"from", "A"}, {"to", "B"}}, m + "/speakers", ""},
        {"share_meeting", {{"id", id}, {"chatIds", json::Value::array()}}, m + "/share", ""},
        {"set_topic", {{"meetingId", id}}, m + "/series", ""},
    };
    for (const auto& c : cases) {
      EXPECT_TRUE(call(c.command, c.args).starts_with("ok:")) << c.command << " " << id;
      const fake::Recorded r = only_request();
      EXPECT_EQ(r.path, c.path) << c.command << " " << id;
      EXPECT_EQ(r.query, c.query) << c.command << " " << id;
    }
  }
  EXPECT_EQ(call("followups"), R"(ok:{"ok":true})");
  EXPECT_EQ(only_request().path, "/meetings/%2E%2E%2Fme/followups");
  EXPECT_EQ(call("unlink_previous"), "ok:null");
  EXPECT_EQ(only_request().path, "/meetings/%2E%2E%2Fme/link");

  EXPECT_EQ(call("meeting_detail", R"({"id":""})"), "err:пустой id встречи");
  EXPECT_EQ(svc.requests().size(), 27u);
}

TEST_F(MeetingCommandsTest, NoRunningServerMeeting) {
  const std::function<void()> situations[] = {
      [] {},                                                       // idle
      [this] { set_status(*state, Processing{}); },                // finishing
      [this] { record(std::nullopt); },                            // live meeting not created yet
      [this] { record(std::nullopt, /*with_live_json=*/false); },  // live.json not written
  };
  for (size_t i = 0; i < std::size(situations); ++i) {
    situations[i]();
    EXPECT_EQ(call("followups"), R"(ok:{"items":[],"previous":null})") << i;
    EXPECT_EQ(call("unlink_previous"), "err:запись не идёт") << i;
    EXPECT_EQ(call("set_topic", R"({"seriesId":"s1","newName":null,"meetingId":null})"), "err:запись не идёт") << i;
    EXPECT_EQ(call("set_topic", "{}"), "err:запись не идёт") << i;
    EXPECT_TRUE(svc.requests().empty()) << i;
  }
}

TEST_F(MeetingCommandsTest, RunningMeetingCommands) {
  record("m-7");
  svc.reply("GET", "/meetings/m-7/followups",
            fake::Reply::json(200, {{"previous", {{"title", "Планёрка"}, {"id", "m-6"}}}, {"items", {"a"}}}));
  EXPECT_EQ(call("followups"), R"(ok:{"items":["a"],"previous":{"id":"m-6","title":"Планёрка"}})");

  svc.reply("POST", "/meetings/m-7/link", fake::Reply::json(200, {{"linked", false}}));
  EXPECT_EQ(call("unlink_previous"), "ok:null");
  EXPECT_EQ(svc.requests("POST", "/meetings/m-7/link").at(0).json(), (json::Value{{"previous_id", nullptr}}));

  EXPECT_TRUE(call("followups").starts_with("err:HTTP status client error (404 Not Found)"));
  EXPECT_TRUE(call("unlink_previous").starts_with("err:HTTP status client error (404 Not Found)"));
}

TEST_F(MeetingCommandsTest, SetTopicBodies) {
  svc.fallback("POST", "/meetings/past-1/series", fake::Reply::json(200, {{"series", {{"id", "s9"}}}}));
  svc.fallback("POST", "/meetings/m-7/series", fake::Reply::empty(204));
  struct Case {
    const char* args;
    const char* path;
    json::Value body;
  };
  const Case cases[] = {
      {R"({"seriesId":"s1","newName":"Новая","meetingId":"past-1"})", "/meetings/past-1/series", {{"series_id", "s1"}}},
      {R"({"seriesId":null,"newName":"Новая","meetingId":"past-1"})",
       "/meetings/past-1/series",
       {{"new_name", "Новая"}}},
      {R"({"seriesId":"","newName":"Новая","meetingId":"past-1"})", "/meetings/past-1/series", {{"series_id", ""}}},
      {R"({"newName":"","meetingId":"past-1"})", "/meetings/past-1/series", {{"new_name", ""}}},
      {R"({"seriesId":null,"newName":null,"meetingId":"past-1"})", "/meetings/past-1/series", json::Value::object()},
      {R"({"seriesId":"s2","newName":null,"meetingId":null})", "/meetings/m-7/series", {{"series_id", "s2"}}},
  };
  for (const Case& c : cases) {
    // A past meeting's topic is set whether or not a recording runs.
    if (std::string(c.path) == "/meetings/m-7/series") record("m-7");
    EXPECT_EQ(call("set_topic", c.args), "ok:null") << c.args;
    const fake::Recorded r = only_request();
    EXPECT_EQ(r.path, c.path) << c.args;
    EXPECT_EQ(r.body, json::dump(c.body)) << c.args;
  }
  EXPECT_TRUE(call("set_topic", R"({"meetingId":"gone"})").starts_with("err:HTTP status client error (404 Not Found)"));
}

TEST_F(MeetingCommandsTest, RenameSpeaker) {
  svc.fallback("PATCH", "/meetings/m1/speakers", fake::Reply::json(200, {{"renamed", 2}, {"a", nullptr}}));
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += i < 100 ? "ж" : "ы";
  struct Case {
    std::string to;
    std::string sent;
  };
  const Case cases[] = {
      {"Анна", "Анна"},
      {"\u00a0 Анна Петрова\u3000\n", "Анна Петрова"},
      {long_name, std::string(utf8::cut(long_name, 100))},
      {"  " + long_name, std::string(utf8::cut(long_name, 100))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("rename_speaker", json::Value{{"id", "m1"}, {"from", " Спикер 1 "}, {"to", c.to}}),
              R"(ok:{"a":null,"renamed":2})");
    const fake::Recorded r = only_request();
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.json(), (json::Value{{"mapping", {{" Спикер 1 ", c.sent}}}}));
  }
  for (const char* blank : {"", "   ", "\u2003\t"})
    EXPECT_EQ(call("rename_speaker", json::Value{{"id", "m1"}, {"from", "A"}, {"to", blank}}), "err:пустое имя");
  EXPECT_EQ(svc.requests().size(), std::size(cases));
  EXPECT_TRUE(call("rename_speaker", R"({"id":"m1","from":"A"})").starts_with("err:invalid args `to`"));
}

TEST_F(MeetingCommandsTest, ShareMeeting) {
  svc.fallback("POST", "/meetings/m1/share", fake::Reply::json(200, {{"sent", 2}, {"failed", json::Value::array()}}));
  EXPECT_EQ(call("share_meeting", R"({"id":"m1","chatIds":[-1001,5]})"), R"(ok:{"failed":[],"sent":2})");
  EXPECT_EQ(only_request().body, R"({"chat_ids":[-1001,5]})");
  EXPECT_EQ(call("share_meeting", R"({"id":"m1","chatIds":[]})"), R"(ok:{"failed":[],"sent":2})");
  EXPECT_EQ(only_request().body, R"({"chat_ids":[]})");
  EXPECT_TRUE(call("share_meeting", R"({"id":"m1","chatIds":[1.5]})").starts_with("err:invalid args `chatIds`"));
}

TEST_F(MeetingCommandsTest, PageCallsEveryCommandByName) {
  for (const char* name : {"login",           "verify",
                           "password_auth",   "telegram_login",
                           "telegram_link",   "me",
                           "logout",          "chats",
                           "update_chat",     "remove_chat",
                           "recent_meetings", "meetings_list",
                           "meeting_detail",  "meeting_transcript",
                           "all_tasks",       "followups",
                           "unlink_previous", "topics",
                           "set_topic",       "rename_speaker",
                           "share_meeting"}) {
    EXPECT_TRUE(reg.has(name)) << name;
    EXPECT_EQ(reg.is_async(name), std::string_view(name) != "logout") << name;
  }
}

}  // namespace
}  // namespace vornic_desktop::commands::page_test
