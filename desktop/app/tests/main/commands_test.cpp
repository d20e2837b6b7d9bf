#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "main/commands/core_commands.h"
#include "main/commands/registry.h"
#include "reply_collector.h"
#include "test_support.h"
#include "util/fs.h"

namespace vornic_desktop::commands {
namespace {

using testing::Collector;
using testing::NoShell;

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() : tray(std::make_shared<testing::FakeTray>()), state(Settings::defaults(), nullptr, nullptr, tray) {
    add_core_commands(reg);
    // Stand-ins with the argument shapes of the later command modules.
    reg.add_async("meetings_list", {"limit"}, [](Context&, uint32_t limit) -> Answer { return json::Ordered(limit); });
    reg.add_sync("choose_window", {"windowId"}, [](Context&, std::optional<uint32_t> id) -> Answer {
      return id ? json::Ordered(*id) : json::Ordered("auto");
    });
    reg.add_async("update_chat", {"id", "autoKeywords"}, [](Context&, int64_t id, std::string kw) -> Answer {
      return json::Ordered::array({id, kw});
    });
    reg.add_async("share_meeting", {"id", "chatIds"},
                  [](Context&, std::string id, std::vector<int64_t> chats) -> Answer {
                    return json::Ordered::array({id, chats.size()});
                  });
    reg.add_async("all_tasks", {}, [](Context&) -> Answer {
      return dynamic(json::Value{{"zeta", 1}, {"alpha", json::Value{{"b", 1}, {"a", 2}}}});
    });
    reg.add_async("meeting_detail", {"id"}, [](Context&, std::string) -> Answer {
      return reject("error sending request for url (http://x/meetings/1): connection refused");
    });
  }

  // The answer of one call, waiting for async commands.
  std::string call(const std::string& name, const std::string& args = "{}") {
    auto collector = std::make_shared<Collector>();
    webview::Call c{name, args, "settings", std::make_shared<webview::Reply>(collector)};
    if (!reg.dispatch(Context{state, shell}, std::move(c))) return "unhandled";
    return collector->wait();
  }

  testing::TempData tmp;
  std::shared_ptr<testing::FakeTray> tray;
  AppState state;
  NoShell shell;
  Registry reg;
};

TEST_F(CommandsTest, DecodingTable) {
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {"get_setting", "{}", "unhandled"},
      {"meetings_list", "{}",
       "err:invalid args `limit` for command `meetings_list`: command meetings_list missing required key limit"},
      {"meetings_list", R"({"limit":100})", "ok:100"},
      {"meetings_list", R"({"limit":-1})", "err:invalid args `limit` for command `meetings_list`: "},
      {"meetings_list", R"({"limit":2.5})", "err:invalid args `limit` for command `meetings_list`: "},
      {"meetings_list", R"({"limit":"100"})", "err:invalid args `limit` for command `meetings_list`: "},
      {"meetings_list", R"({"limit":4294967296})", "err:invalid args `limit` for command `meetings_list`: "},
      {"meetings_list", R"({"limit":null})", "err:invalid args `limit` for command `meetings_list`: "},
      {"choose_window", R"({"windowId":null})", "ok:\"auto\""},
      {"choose_window", "{}", "ok:\"auto\""},
      {"choose_window", R"({"windowId":12})", "ok:12"},
      {"choose_window", R"({"windowId":-12})", "err:invalid args `windowId` for command `choose_window`: "},
      {"update_chat", R"({"id":5,"auto_keywords":"a"})",
       "err:invalid args `autoKeywords` for command `update_chat`: command update_chat missing required key "
       "autoKeywords"},
      {"update_chat", R"({"id":-5,"autoKeywords":"a"})", "ok:[-5,\"a\"]"},
      {"update_chat", R"({"id":"5","autoKeywords":"a"})", "err:invalid args `id` for command `update_chat`: "},
      {"share_meeting", R"({"id":"m","chatIds":[1,2]})", "ok:[\"m\",2]"},
      {"share_meeting", R"({"id":"m","chatIds":[1,"2"]})", "err:invalid args `chatIds` for command `share_meeting`: "},
      {"all_tasks", R"({"id":"ignored"})", R"(ok:{"alpha":{"a":2,"b":1},"zeta":1})"},
      {"meeting_detail", R"({"id":"1"})",
       "err:error sending request for url (http://x/meetings/1): connection refused"},
      {"set_ui_lang", R"({"lang":5})", "err:invalid args `lang` for command `set_ui_lang`: "},
      {"save_settings", R"({"settings":{"server_url":"s","user_name":"u","model_path":""}})",
       "err:invalid args `settings` for command `save_settings`: missing field `keep_audio`"},
  };
  for (const Case& c : cases) {
    const std::string got = call(c.name, c.args);
    EXPECT_TRUE(got.starts_with(c.answer)) << c.name << " " << c.args << " -> " << got;
  }
}

// The readers' reasons in full: the arguments are an object from the page, so no text position follows.
TEST_F(CommandsTest, ArgumentErrorReasonsInFull) {
  struct Case {
    const char* name;
    const char* args;
    const char* reason;
  };
  const Case cases[] = {
      {"meetings_list", R"({"limit":-1})",
       "invalid args `limit` for command `meetings_list`: invalid value: integer `-1`, expected u32"},
      {"meetings_list", R"({"limit":2.5})",
       "invalid args `limit` for command `meetings_list`: invalid type: floating point `2.5`, expected u32"},
      {"meetings_list", R"({"limit":"100"})",
       R"(invalid args `limit` for command `meetings_list`: invalid type: string "100", expected u32)"},
      {"save_settings", R"({"settings":{"server_url":"s","user_name":"u","model_path":""}})",
       "invalid args `settings` for command `save_settings`: missing field `keep_audio`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(c.name, c.args), std::string("err:") + c.reason) << c.name << " " << c.args;
}

TEST_F(CommandsTest, RecordsKeepDeclaredOrder) {
  EXPECT_EQ(
      call("get_settings"),
      R"(ok:{"server_url":"https://api.vornic.example","user_name":"Я","model_path":"","keep_audio":false,"ui_lang":"ru"})");
  EXPECT_TRUE(call("recording_state").starts_with(R"(ok:{"state":"idle","seconds":0,)"));
  EXPECT_EQ(call("take_ready"), "ok:null");
  put_ready(state, "m-1");
  EXPECT_EQ(call("take_ready"), "ok:\"m-1\"");
  EXPECT_EQ(call("take_ready"), "ok:null");
  EXPECT_TRUE(call("model_ready") == "ok:false" || call("model_ready") == "ok:true");
}

TEST_F(CommandsTest, SyncAndAsyncSplit) {
  for (const char* name : {"get_settings", "model_ready", "recording_state", "take_ready"})
    EXPECT_FALSE(reg.is_async(name));
  for (const char* name : {"save_settings", "set_ui_lang"}) EXPECT_TRUE(reg.is_async(name));
}

TEST_F(CommandsTest, BlockedAsyncCommandDoesNotDelayPolls) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  reg.add_async("meeting_transcript", {"id", "offset"}, [gate](Context&, std::string, uint32_t) -> Answer {
    gate.wait();
    return null();
  });
  auto slow = std::make_shared<Collector>();
  ASSERT_TRUE(reg.dispatch(Context{state, shell}, {"meeting_transcript", R"({"id":"m","offset":0})", "settings",
                                                   std::make_shared<webview::Reply>(slow)}));
  // Sync commands are answered before dispatch returns, while the slow one is still blocked.
  for (int i = 0; i < 2; ++i) {
    auto poll = std::make_shared<Collector>();
    ASSERT_TRUE(reg.dispatch(Context{state, shell},
                             {"recording_state", "{}", "settings", std::make_shared<webview::Reply>(poll)}));
    EXPECT_EQ(poll->count(), 1);
  }
  EXPECT_EQ(slow->count(), 0);
  release.set_value();
  EXPECT_EQ(slow->wait(), "ok:null");
}

TEST_F(CommandsTest, ThrowingCommandIsAnsweredOnce) {
  reg.add_async("boom", {}, [](Context&) -> Answer { throw std::runtime_error("сломалось"); });
  reg.add_sync("boom_sync", {}, [](Context&) -> Answer { throw 42; });
  EXPECT_EQ(call("boom"), "err:команда boom упала: сломалось");
  EXPECT_EQ(call("boom_sync"), "err:команда boom_sync упала");
}

TEST(ReplyTest, ExactlyOnceAndNeverLost) {
  auto c = std::make_shared<Collector>();
  {
    webview::Reply r(c);
    EXPECT_TRUE(r.resolve("1"));
    EXPECT_FALSE(r.reject("x"));
  }
  EXPECT_EQ(c->count(), 1);
  auto lost = std::make_shared<Collector>();
  { webview::Reply r(lost); }
  EXPECT_EQ(lost->count(), 1);
  EXPECT_TRUE(lost->wait().starts_with("err:"));
}

TEST_F(CommandsTest, SaveSettingsWritesFileThenMemory) {
  const std::string args =
      R"({"settings":{"server_url":"https://x/","user_name":"Ann","model_path":"","keep_audio":true,"ui_lang":"de"}})";
  EXPECT_EQ(call("save_settings", args), "ok:null");
  EXPECT_EQ(state.settings_copy(), (Settings{"https://x/", "Ann", "", true, "de"}));
  EXPECT_EQ(load_settings(), state.settings_copy());
}

TEST_F(CommandsTest, SaveSettingsFailureChangesNothing) {
  // The data folder's place is taken by a file, so the folder cannot be made.
  ASSERT_TRUE(fs::write_file(tmp.data(), "x"));
  const std::string args =
      R"({"settings":{"server_url":"s","user_name":"Ann","model_path":"","keep_audio":true,"ui_lang":"en"}})";
  const std::string got = call("save_settings", args);
  EXPECT_TRUE(got.starts_with("err:") && got.find("(os error ") != std::string::npos) << got;
  EXPECT_EQ(state.settings_copy(), Settings::defaults());
}

TEST_F(CommandsTest, SetUiLang) {
  for (const auto& [lang, stored] :
       std::vector<std::pair<std::string, std::string>>{{"EN", "ru"}, {"de", "ru"}, {"", "ru"}, {"en", "en"}}) {
    EXPECT_EQ(call("set_ui_lang", json::dump(json::Value{{"lang", lang}})), "ok:null");
    EXPECT_EQ(state.settings_copy().ui_lang, stored) << lang;
    EXPECT_EQ(load_settings().ui_lang, stored);
  }
  // A failed write still changes the language in memory.
  stdfs::remove_all(tmp.data());
  ASSERT_TRUE(fs::write_file(tmp.data(), "x"));
  EXPECT_TRUE(call("set_ui_lang", R"({"lang":"ru"})").starts_with("err:"));
  EXPECT_EQ(call("get_settings").find(R"("ui_lang":"ru")") != std::string::npos, true);
}

}  // namespace
}  // namespace vornic_desktop::commands
