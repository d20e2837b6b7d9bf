#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "diag/identity.h"
#include "diag/log.h"
#include "diag/log_file.h"
#include "diag/reporter.h"
#include "diag/sender.h"
#include "diag/session.h"
#include "support/test_dir.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace vornic_desktop::diag {
namespace {

namespace stdfs = std::filesystem;

struct FixedClock : Clock {
  SystemTime t = *rfc3339::parse("2025-03-01T09:05:07.5Z");
  SystemTime now() const override { return t; }
  MonoTime monotonic() const override { return {}; }
};

// A private home with its own data and state folders.
class DiagHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::fresh_test_dir("diag");
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override {
    log::set_hook(nullptr);
    log::set_output(2);
    stdfs::remove_all(root_);
  }
  stdfs::path data() const { return root_ / "data" / "vornic"; }
  stdfs::path logs() const { return root_ / "state" / "vornic"; }
  stdfs::path root_;
};

void make_file(const stdfs::path& p, uintmax_t size, char fill = 0) {
  stdfs::create_directories(p.parent_path());
  if (fill == 0) {
    ASSERT_TRUE(fs::write_file(p, ""));
    stdfs::resize_file(p, size);  // sparse: no 20 MB written
  } else {
    ASSERT_TRUE(fs::write_file(p, std::string(size, fill)));
  }
}

TEST_F(DiagHome, LogFileRotatesOnlyAboveTwentyMillionBytes) {
  for (uintmax_t size : {kRotateAbove, kRotateAbove + 1}) {
    stdfs::remove_all(logs());
    make_file(logs() / "app.log", size);
    ASSERT_TRUE(fs::write_file(logs() / "app.old.log", "older"));
    auto f = log_file();
    ASSERT_TRUE(f);
    const bool rotated = size > kRotateAbove;
    EXPECT_EQ(stdfs::file_size(logs() / "app.log"), rotated ? 0 : size);
    EXPECT_EQ(stdfs::file_size(logs() / "app.old.log"), rotated ? size : 5);
  }
}

TEST_F(DiagHome, LogFileAppendsAndIsNoneWhenTheFolderCannotBeMade) {
  make_file(logs() / "app.log", 3, 'x');
  {
    auto f = log_file();
    ASSERT_TRUE(f);
    ASSERT_EQ(::write(f->get(), "yz", 2), 2);
  }
  EXPECT_EQ(*fs::read_file(logs() / "app.log"), "xxxyz");
  ASSERT_TRUE(fs::write_file(root_ / "file", ""));
  EXPECT_FALSE(open_log_file(root_ / "file" / "logs"));
}

TEST_F(DiagHome, CrashMarkerWarnsAfterAnUnorderlyEndAndIsGoneAfterAnOrderlyOne) {
  FixedClock clock;
  EventQueue queue;
  install_queue_hook(clock, queue);
  auto out = log_file();
  ASSERT_TRUE(out);
  log::set_output(out->get());

  start_session(clock);
  EXPECT_EQ(*fs::read_file(marker()), "2025-03-01T09:05:07.500+00:00");
  EXPECT_EQ(marker(), data() / "running");
  EXPECT_EQ(queue.size(), 0u);

  start_session(clock);  // the first run never quit in order
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.snapshot()[0]["message"],
            "Прошлый запуск завершился неожиданно (вылет, принудительное закрытие или выключение компьютера без "
            "выхода)");
  EXPECT_NE(fs::read_file(logs() / "app.log")->find("WARN  vornic_desktop::diag] Прошлый запуск"), std::string::npos);

  end_session();
  EXPECT_FALSE(stdfs::exists(marker()));
  start_session(clock);
  EXPECT_EQ(queue.size(), 1u);
  end_session();
  end_session();  // nothing left to remove: ignored
}

TEST_F(DiagHome, FatalSignalIsLoggedThenPassedOnToThePreviousHandler) {
  auto out = log_file();
  ASSERT_TRUE(out);
  EXPECT_EXIT(
      {
        log::set_output(out->get());
        install_fault_handler();
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto text = *fs::read_file(logs() / "app.log");
  EXPECT_NE(text.find(" ERROR vornic_desktop::diag] Внутренняя ошибка (паника) в 0x"), std::string::npos) << text;
  EXPECT_NE(text.find(": SIGSEGV\n"), std::string::npos);
}

TEST_F(DiagHome, UncaughtExceptionIsLoggedThenAborts) {
  auto out = log_file();
  ASSERT_TRUE(out);
  EXPECT_EXIT(
      {
        log::set_output(out->get());
        install_fault_handler();
        std::thread([] { throw std::runtime_error("сломалось"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const auto text = *fs::read_file(logs() / "app.log");
  EXPECT_NE(text.find("Внутренняя ошибка (паника) в std::terminate: сломалось\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("SIGABRT"), std::string::npos) << "one fault, one line";
}

TEST_F(DiagHome, DeviceIdIsKeptOnlyWhenLongerThanSevenBytes) {
  const auto file = data() / "device_id";
  const std::string fresh = device_id();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*fs::read_file(file), fresh);
  EXPECT_EQ(device_id(), fresh);

  ASSERT_TRUE(fs::write_file(file, "  1234567\n"));
  const std::string replaced = device_id();
  EXPECT_EQ(replaced.size(), 32u);
  EXPECT_EQ(*fs::read_file(file), replaced);

  ASSERT_TRUE(fs::write_file(file, "12345678\xff"));
  const std::string not_text = device_id();
  EXPECT_EQ(not_text.size(), 32u) << "bytes that are not UTF-8 text count as unreadable";
  EXPECT_EQ(*fs::read_file(file), not_text);

  ASSERT_TRUE(fs::write_file(file, " 12345678\n"));
  EXPECT_EQ(device_id(), "12345678");
}

TEST_F(DiagHome, OsNameFromOsRelease) {
  ASSERT_TRUE(fs::write_file(root_ / "os-release",
                             "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"));
  EXPECT_EQ(os_name_from(root_ / "os-release"), "Debian GNU/Linux 12 (bookworm) x86_64");
  ASSERT_TRUE(fs::write_file(root_ / "os-release", "PRETTY_NAME=Plain\n"));
  EXPECT_EQ(os_name_from(root_ / "os-release"), "Plain x86_64");
  EXPECT_EQ(os_name_from(root_ / "missing"), "Linux x86_64");
}

TEST(EventQueue, LimitsAndPutBack) {
  EventQueue q;
  const SystemTime t{};
  for (int i = 0; i < 301; ++i) q.push(t, log::Level::Error, std::to_string(i));
  ASSERT_EQ(q.size(), 300u);
  EXPECT_EQ(q.snapshot().front()["message"], "1");
  EXPECT_EQ(q.snapshot().front()["level"], "error");

  q.clear();
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += "я";
  q.push(t, log::Level::Warn, long_text);
  EXPECT_EQ(utf8::length(q.snapshot()[0]["message"].get<std::string>()), 2000u);

  // 100 taken, 280 newer arrive meanwhile: only the 20 newest of the 100 fit back, ahead of the newer.
  q.clear();
  for (int i = 0; i < 100; ++i) q.push(t, log::Level::Warn, "old" + std::to_string(i));
  auto batch = q.take(100);
  for (int i = 0; i < 280; ++i) q.push(t, log::Level::Warn, "new" + std::to_string(i));
  q.put_back(std::move(batch));
  const auto all = q.snapshot();
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(all[0]["message"], "old80");
  EXPECT_EQ(all[19]["message"], "old99");
  EXPECT_EQ(all[20]["message"], "new0");
}

struct FakeSink : DiagnosticsSink {
  std::vector<std::pair<std::string, json::Value>> posts;
  std::optional<Error> error;
  json::Value reply = json::Value::object();
  Result<json::Value> post_diag(std::string_view path, const json::Value& body) override {
    posts.emplace_back(std::string(path), body);
    if (error) return fail(*error);
    return reply;
  }
};

const Identity kId{"dev0123456789", "Debian x86_64", "0.1.0"};

TEST(Sender, SendsAtMostOneHundredOldestFirstAndNothingWhenEmpty) {
  EventQueue q;
  FakeSink sink;
  send_events_once(sink, kId, q);
  EXPECT_TRUE(sink.posts.empty());

  for (int i = 0; i < 250; ++i) q.push(SystemTime{}, log::Level::Warn, std::to_string(i));
  for (int i = 0; i < 3; ++i) send_events_once(sink, kId, q);
  ASSERT_EQ(sink.posts.size(), 3u);
  EXPECT_EQ(sink.posts[0].second["events"].size(), 100u);
  EXPECT_EQ(sink.posts[1].second["events"].size(), 100u);
  EXPECT_EQ(sink.posts[2].second["events"].size(), 50u);
  EXPECT_EQ(sink.posts[1].second["events"][0]["message"], "100");
  EXPECT_EQ(sink.posts[0].first, "/client/events");
  const auto& body = sink.posts[0].second;
  EXPECT_EQ(json::dump(json::Value{
                {"app_version", body["app_version"]}, {"device_id", body["device_id"]}, {"os", body["os"]}}),
            R"({"app_version":"0.1.0","device_id":"dev0123456789","os":"Debian x86_64"})");
  EXPECT_EQ(body.size(), 4u);
  EXPECT_EQ(q.size(), 0u);
}

TEST(Sender, FailedUploadPutsEventsBackAheadOfNewerOnes) {
  EventQueue q;
  FakeSink sink;
  sink.error = Error("refused").context("POST /client/events");
  for (int i = 0; i < 3; ++i) q.push(SystemTime{}, log::Level::Warn, "old" + std::to_string(i));
  send_events_once(sink, kId, q);
  q.push(SystemTime{}, log::Level::Warn, "new");
  const auto all = q.snapshot();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["message"], "old0");
  EXPECT_EQ(all[3]["message"], "new");
}

TEST_F(DiagHome, LogUploadTakesTheTailsAndTheCutNote) {
  FakeSink sink;
  sink.reply = {{"id", 42}, {"other", true}};
  make_file(logs() / "app.old.log", 1'500'000, 'o');
  make_file(logs() / "app.log", 999'999, 'n');
  std::string note;
  for (int i = 0; i < 3000; ++i) note += "н";
  auto id = send_log_from(sink, note, logs(), kId);
  ASSERT_TRUE(id) << id.error().full();
  EXPECT_EQ(*id, 42);
  const auto& [path, body] = sink.posts.back();
  EXPECT_EQ(path, "/client/logs");
  const auto log = body["log"].get<std::string>();
  EXPECT_EQ(log, std::string(1'000'000, 'o') + std::string(999'999, 'n'));
  EXPECT_EQ(utf8::length(body["note"].get<std::string>()), 2000u);
  EXPECT_EQ(body["device_id"], "dev0123456789");
  EXPECT_EQ(body["app_version"], "0.1.0");
  EXPECT_EQ(body["os"], "Debian x86_64");

  make_file(logs() / "app.log", 1'000'000, 'n');
  sink.reply = {{"id", "7"}};
  EXPECT_EQ(*send_log_from(sink, "", logs(), kId), 0);
  EXPECT_EQ(sink.posts.back().second["log"], std::string(1'000'000, 'n'));
  EXPECT_EQ(sink.posts.back().second["note"], "");

  make_file(logs() / "app.log", 2'500'000, 'n');
  EXPECT_EQ(sink.posts.back().second["log"].get<std::string>().size(), 1'000'000u);
  (void)send_log_from(sink, "", logs(), kId);
  EXPECT_EQ(sink.posts.back().second["log"].get<std::string>().size(), 2'000'000u);
}

TEST_F(DiagHome, LogUploadEdgeCases) {
  FakeSink sink;
  // Unreadable logs count as empty; a tail cut through "я" (2 bytes) gives one replacement character.
  EXPECT_TRUE(send_log_from(sink, "n", logs(), kId));
  EXPECT_EQ(sink.posts.back().second["log"], "");
  std::string text = "я" + std::string(kLogTail - 1, 'a');
  stdfs::create_directories(logs());
  ASSERT_TRUE(fs::write_file(logs() / "app.log", text));
  (void)send_log_from(sink, "", logs(), kId);
  EXPECT_EQ(sink.posts.back().second["log"].get<std::string>().substr(0, 4),
            "\xEF\xBF\xBD"
            "a");

  sink.error = Error("connection refused").context("POST /client/logs");
  auto r = send_log_from(sink, "", logs(), kId);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "POST /client/logs: connection refused");

  sink.error.reset();
  sink.reply = {{"id", 18446744073709551615ull}};
  EXPECT_EQ(*send_log_from(sink, "", logs(), kId), 0);
}

}  // namespace
}  // namespace vornic_desktop::diag
