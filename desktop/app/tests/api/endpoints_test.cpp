// Meeting, account and chat endpoints: exact requests, result shaping, and the meeting data passing through.
#include <functional>

#include "api_fixture.h"

namespace vornic_desktop::api_test {
namespace {

class EndpointTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    sign_in();
  }
};

TEST_F(EndpointTest, EveryOperationSendsItsMethodPathAndBody) {
  struct Case {
    const char* name;
    std::function<bool(Api&)> call;
    const char* method;
    const char* path;
    const char* query;
    const char* body;
  };
  const std::vector<Segment> segments = {{"Анна", 0.5, 2.25, "Привет"}, {"Борис", 3, 4, "Да"}};
  const std::vector<SpeakerMark> marks = {{1.5, "B"}, {2, "A"}, {3, "B"}, {4, "A"}};
  const std::vector<Case> cases = {
      {"create_meeting",
       [](Api& a) { return a.create_meeting("c0ffee", std::nullopt, "2025-03-01T09:05:07.123+00:00", 61).has_value(); },
       "POST", "/meetings", "",
       R"({"client_id":"c0ffee","duration_sec":61,"started_at":"2025-03-01T09:05:07.123+00:00","title":null})"},
      {"create_meeting titled",
       [](Api& a) {
         return a.create_meeting("c1", std::string("Планёрка"), "2025-03-01T09:05:07+00:00", 1).has_value();
       },
       "POST", "/meetings", "",
       R"({"client_id":"c1","duration_sec":1,"started_at":"2025-03-01T09:05:07+00:00","title":"Планёрка"})"},
      {"create_live_meeting",
       [](Api& a) { return a.create_live_meeting("c2", "2025-03-01T09:05:07+00:00").has_value(); }, "POST", "/meetings",
       "", R"({"client_id":"c2","duration_sec":0,"live":true,"started_at":"2025-03-01T09:05:07+00:00"})"},
      {"upload_chunk",
       [](Api& a) {
         return a.upload_chunk("m1", json::Value{{"seq", 3}, {"segments", json::Value::array()}, {"room", nullptr}})
             .has_value();
       },
       "POST", "/meetings/m1/chunks", "", R"({"room":null,"segments":[],"seq":3})"},
      {"finish_meeting", [](Api& a) { return a.finish_meeting("m1", 3600).has_value(); }, "POST", "/meetings/m1/finish",
       "", R"({"duration_sec":3600})"},
      {"upload_transcript", [&](Api& a) { return a.upload_transcript("m1", segments, marks).has_value(); }, "POST",
       "/meetings/m1/transcript", "",
       R"({"screen_names":["A","B"],"segments":[{"end":2.25,"speaker":"Анна","start":0.5,"text":"Привет"},)"
       R"({"end":4.0,"speaker":"Борис","start":3.0,"text":"Да"}],"speaker_marks":[{"name":"B","t":1.5},)"
       R"({"name":"A","t":2.0},{"name":"B","t":3.0},{"name":"A","t":4.0}]})"},
      {"upload_transcript empty", [](Api& a) { return a.upload_transcript("m1", {}, {}).has_value(); }, "POST",
       "/meetings/m1/transcript", "", R"({"screen_names":[],"segments":[],"speaker_marks":[]})"},
      {"link_previous", [](Api& a) { return a.link_previous("m1", std::nullopt).has_value(); }, "POST",
       "/meetings/m1/link", "", R"({"previous_id":null})"},
      {"link_previous id", [](Api& a) { return a.link_previous("m1", std::string("m0")).has_value(); }, "POST",
       "/meetings/m1/link", "", R"({"previous_id":"m0"})"},
      {"rename_speakers",
       [](Api& a) {
         return a.rename_speakers("m1", json::Value{{"Спикер 1", "Анна"}}).has_value();
       },
       "PATCH", "/meetings/m1/speakers", "", R"({"mapping":{"Спикер 1":"Анна"}})"},
      {"share",
       [](Api& a) {
         return a.share("m1", {-100123, 5}).has_value();
       },
       "POST", "/meetings/m1/share", "", R"({"chat_ids":[-100123,5]})"},
      {"transcript 0", [](Api& a) { return a.transcript("m1", 0).has_value(); }, "GET", "/meetings/m1/transcript",
       "offset=0&limit=150", ""},
      {"transcript 300", [](Api& a) { return a.transcript("m1", 300).has_value(); }, "GET", "/meetings/m1/transcript",
       "offset=300&limit=150", ""},
      {"delete_meeting", [](Api& a) { return a.delete_meeting("m1").has_value(); }, "DELETE", "/meetings/m1", "", ""},
      {"set_ui_lang", [](Api& a) { return a.set_ui_lang("en").has_value(); }, "PATCH", "/me", "",
       R"({"ui_lang":"en"})"},
      {"update_name", [](Api& a) { return a.update_name("Анна").has_value(); }, "PATCH", "/me", "",
       R"({"name":"Анна"})"},
      {"chats", [](Api& a) { return a.chats().has_value(); }, "GET", "/me/chats", "", ""},
      {"update_chat", [](Api& a) { return a.update_chat(-1001, "*").has_value(); }, "PATCH", "/me/chats/-1001", "",
       R"({"auto_keywords":"*"})"},
      {"remove_chat", [](Api& a) { return a.remove_chat(-42).has_value(); }, "DELETE", "/me/chats/-42", "", ""},
  };
  for (const auto& c : cases) {
    svc.clear();
    // One reply that satisfies every operation's reading: an id for creations, an array for chats.
    svc.handle_any([](const fake::Recorded& r) {
      return r.path == "/me/chats" ? Reply::json(200, json::Value::array()) : Reply::json(200, {{"id", "new"}});
    });
    EXPECT_TRUE(c.call(*api)) << c.name;
    const auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].method, c.method) << c.name;
    EXPECT_EQ(reqs[0].path, c.path) << c.name;
    EXPECT_EQ(reqs[0].query, c.query) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer acc-1") << c.name;
    if (*c.body) {
      EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
    }
  }
}

TEST_F(EndpointTest, NewMeetingIdMustBeAString) {
  struct Case {
    Reply reply;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {Reply::json(201, {{"id", "m-9"}, {"extra", 1}}), "m-9"},
      {Reply::json(200, {{"id", ""}}), ""},
      {Reply::json(200, {{"id", 17}}), std::nullopt},
      {Reply::json(200, {{"id", nullptr}}), std::nullopt},
      {Reply::json(200, json::Value::array({"m"})), std::nullopt},
      {Reply::json(200, {{"ID", "m"}}), std::nullopt},
      {Reply::text(204, "{\"id\":\"m\"}"), std::nullopt},
  };
  for (const auto& c : cases) {
    svc.reply("POST", "/meetings", c.reply);
    svc.reply("POST", "/meetings", c.reply);
    auto a = api->create_meeting("c", std::nullopt, "t", 1);
    auto b = api->create_live_meeting("c", "t");
    for (auto* r : {&a, &b}) {
      if (c.id) {
        EXPECT_EQ(r->value(), *c.id);
      } else {
        ASSERT_FALSE(*r) << c.reply.body;
        EXPECT_EQ(r->error().full(), "нет id встречи");
      }
    }
  }
}

TEST_F(EndpointTest, ConflictRules) {
  svc.reply("POST", "/meetings/m1/chunks", Reply::json(409, {}));
  svc.reply("POST", "/meetings/m1/chunks", Reply::json(422, {}));
  svc.reply("POST", "/meetings/m1/chunks", Reply::text(200, "stored"));
  EXPECT_EQ(api->upload_chunk("m1", json::Value::object()).value(), false);
  auto rejected = api->upload_chunk("m1", json::Value::object());
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(has_status(rejected.error(), 422));
  // A success whose body is not JSON is still a decode error: `send` reads every reply.
  EXPECT_FALSE(api->upload_chunk("m1", json::Value::object()));

  svc.reply("POST", "/meetings/m1/transcript", Reply::json(409, {}));
  svc.reply("POST", "/meetings/m1/transcript", Reply::json(413, {}));
  EXPECT_TRUE(api->upload_transcript("m1", {}, {}));
  EXPECT_TRUE(has_status(api->upload_transcript("m1", {}, {}).error(), 413));

  svc.reply("POST", "/meetings/m1/finish", Reply::json(409, {}));
  EXPECT_TRUE(has_status(api->finish_meeting("m1", 5).error(), 409));
  svc.reply("DELETE", "/meetings/m1", Reply::json(404, {}));
  EXPECT_TRUE(has_status(api->delete_meeting("m1").error(), 404));
}

TEST_F(EndpointTest, SuccessfulRepliesOfNothingOperationsAreIgnored) {
  svc.handle_any([](const fake::Recorded&) { return Reply::json(200, {{"whatever", json::Value::array({1, 2})}}); });
  EXPECT_TRUE(api->delete_meeting("m"));
  EXPECT_TRUE(api->finish_meeting("m", 1));
  EXPECT_TRUE(api->set_ui_lang("ru"));
  EXPECT_TRUE(api->update_name("x"));
  EXPECT_TRUE(api->update_chat(1, "a"));
  EXPECT_TRUE(api->remove_chat(1));
  EXPECT_TRUE(api->link_previous("m", std::nullopt));
  svc.clear();
  svc.handle_any([](const fake::Recorded&) { return Reply::empty(204); });
  EXPECT_TRUE(api->delete_meeting("m"));
  EXPECT_TRUE(api->rename_speakers("m", json::Value::object()).value().is_null());
}

TEST_F(EndpointTest, ChatsAreReadStrictly) {
  const json::Value chat{{"id", -100200300}, {"title", "Команда"}, {"kind", "supergroup"}, {"auto_keywords", "*"}};
  svc.reply("GET", "/me/chats", Reply::json(200, json::Value::array({chat, chat})));
  auto list = api->chats();
  ASSERT_TRUE(list) << list.error().full();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, -100200300);
  EXPECT_EQ((*list)[0].title, "Команда");

  struct Case {
    Reply reply;
    std::string error;
  };
  json::Value no_keywords = chat;
  no_keywords.erase("auto_keywords");
  json::Value fractional = chat;
  fractional["id"] = 12.5;
  const std::vector<Case> cases = {
      {Reply::json(200, json::Value::array()), ""},
      {Reply::empty(204), "invalid type: null, expected a sequence"},
      {Reply::json(200, json::Value::object()), "invalid type: map, expected a sequence"},
      {Reply::json(200, json::Value::array({chat, no_keywords})), "missing field `auto_keywords`"},
      {Reply::json(200, json::Value::array({fractional})), "invalid type"},
  };
  for (const auto& c : cases) {
    svc.reply("GET", "/me/chats", c.reply);
    auto r = api->chats();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().full();
      EXPECT_TRUE(r->empty());
    } else {
      ASSERT_FALSE(r) << c.reply.body;
      EXPECT_TRUE(r.error().full().starts_with(c.error)) << r.error().full();
    }
  }
}

TEST_F(EndpointTest, IdsGoIntoPathsAsOneEncodedSegment) {
  svc.handle_any([](const fake::Recorded&) { return Reply::json(200, {}); });
  ASSERT_TRUE(api->delete_meeting("a/b c?d#e"));
  ASSERT_TRUE(api->transcript("..", 150));
  ASSERT_TRUE(api->finish_meeting("Встреча", 2));
  const auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].path, "/meetings/a%2Fb%20c%3Fd%23e");
  EXPECT_EQ(reqs[1].path, "/meetings/%2E%2E/transcript");
  EXPECT_EQ(reqs[1].query, "offset=150&limit=150");
  EXPECT_EQ(reqs[2].path, "/meetings/%D0%92%D1%81%D1%82%D1%80%D0%B5%D1%87%D0%B0/finish");
  EXPECT_EQ(path_segment("0123abcdef-_~").value(), "0123abcdef-_~");
}

TEST_F(EndpointTest, AnEmptyIdFailsBeforeAnyRequest) {
  const std::vector<std::function<bool(Api&)>> calls = {
      [](Api& a) { return a.upload_chunk("", json::Value::object()).has_value(); },
      [](Api& a) { return a.finish_meeting("", 1).has_value(); },
      [](Api& a) { return a.upload_transcript("", {}, {}).has_value(); },
      [](Api& a) { return a.link_previous("", std::nullopt).has_value(); },
      [](Api& a) { return a.rename_speakers("", json::Value::object()).has_value(); },
      [](Api& a) { return a.share("", {}).has_value(); },
      [](Api& a) { return a.transcript("", 0).has_value(); },
      [](Api& a) { return a.delete_meeting("").has_value(); },
  };
  for (const auto& call : calls) EXPECT_FALSE(call(*api));
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_EQ(path_segment("").error().full(), "пустой id встречи");
}

TEST_F(EndpointTest, MeetingDataPassesThroughWithKeysSorted) {
  const std::string detail =
      R"({"status":"done","id":"m1","title":null,"result":{"title":"Итог","action_items":[{"task":"T",)"
      R"("verified":false,"zz_new":{"b":1,"a":2}}],"participants":[]},"web_url":"https://x","extra":[1,{"y":2,"x":1}]})";
  svc.reply("GET", "/meetings/m1", Reply::text(200, detail, "application/json"));
  auto r = api->send(http::Method::Get, "/meetings/" + path_segment("m1").value());
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(json::dump(*r),
            R"({"extra":[1,{"x":1,"y":2}],"id":"m1","result":{"action_items":[{"task":"T","verified":false,)"
            R"("zz_new":{"a":2,"b":1}}],"participants":[],"title":"Итог"},"status":"done","title":null,)"
            R"("web_url":"https://x"})");

  svc.reply("GET", "/meetings/m1/transcript", Reply::json(200, {{"total", 320}, {"segments", json::Value::array()}}));
  auto page = api->transcript("m1", 300);
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["total"], 320);
}

}  // namespace
}  // namespace vornic_desktop::api_test
