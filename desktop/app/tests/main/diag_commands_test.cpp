// send_log over the real registry against the fake service: the note and the log tail go out, the report's
// number comes back, a failure is its full text.
#include <gtest/gtest.h>

#include <memory>

#include "api/api.h"
#include "main/commands/diag_commands.h"
#include "reply_collector.h"
#include "support/fake_service.h"
#include "test_support.h"
#include "util/fs.h"

namespace vornic_desktop::commands {
namespace {

class SendLog : public ::testing::Test {
 protected:
  SendLog() {
    ::setenv("XDG_STATE_HOME", (data.root() / "state").c_str(), 1);
    stdfs::create_directories(data.root() / "state" / "vornic");
    (void)fs::write_file(data.root() / "state" / "vornic" / "app.log", "[t INFO  vornic_desktop] строка журнала\n");
    api = std::make_shared<api::Api>(svc.base(), std::move(http::make_client({}).value()),
                                     std::make_shared<secrets::MemoryStore>());
    state = std::make_shared<AppState>(Settings::defaults(), api, nullptr, std::make_shared<testing::FakeTray>());
    add_diag_commands(reg);
  }
  ~SendLog() override { ::unsetenv("XDG_STATE_HOME"); }

  std::string call(const std::string& args) {
    auto collector = std::make_shared<testing::Collector>();
    Context ctx{*state, shell};
    EXPECT_TRUE(
        reg.dispatch(ctx, webview::Call{"send_log", args, "settings", std::make_shared<webview::Reply>(collector)}));
    return collector->wait();
  }

  testing::TempData data;
  fake::FakeService svc;
  std::shared_ptr<api::Api> api;
  std::shared_ptr<AppState> state;
  testing::NoShell shell;
  Registry reg;
};

TEST_F(SendLog, TheNoteAndTheLogGoOutAndTheReportNumberComesBack) {
  EXPECT_TRUE(reg.is_async("send_log"));
  svc.reply("POST", "/client/logs", fake::Reply::json(200, {{"id", 42}}));
  EXPECT_EQ(call(R"({"note":"не пишет звук"})"), "ok:42");
  const auto sent = svc.requests("POST", "/client/logs");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["note"], "не пишет звук");
  EXPECT_NE(sent[0].json()["log"].get<std::string>().find("строка журнала"), std::string::npos);

  svc.reply("POST", "/client/logs", fake::Reply::json(200, json::Value::object()));
  EXPECT_EQ(call(R"({"note":""})"), "ok:0");
  svc.reply("POST", "/client/logs", fake::Reply::json(500, {{"detail", "x"}}));
  EXPECT_EQ(call(R"({"note":"x"})").rfind("err:HTTP status server error (500", 0), 0u);
  EXPECT_EQ(call("{}"), "err:" + invalid_args_text("note", "send_log", missing_key_text("send_log", "note")));
}

}  // namespace
}  // namespace vornic_desktop::commands
