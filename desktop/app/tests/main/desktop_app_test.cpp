// The real vornic-desktop under the test desktop: Xvfb with openbox, the session bus with a tray host of
// our own, PulseAudio, the keyring and the fake service as VORNIC_SERVER. Each test starts the program
// afresh with private XDG folders and keyring item, and drives it as a user would: its window through the
// window manager, its tray menu over D-Bus, a second launch from the command line.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include "pipeline/recording.h"
#include "platform/autostart.h"
#include "platform/process.h"
#include "platform/secrets.h"
#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/status_notifier_host.h"
#include "support/test_dir.h"
#include "support/x11_windows.h"
#include "util/fs.h"

namespace vornic_desktop {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace stdfs = std::filesystem;

constexpr auto kStartUp = 60s;  // a loaded machine starts WebKit slowly

// Polls until the condition holds or the deadline passes.
template <class F>
bool eventually(F&& f, milliseconds timeout = kStartUp) {
  return testing_support::eventually(std::forward<F>(f), timeout, 50ms);
}

// The text on a screen picture, read as a person would (light text on the dark page: inverted, doubled).
std::string screen_text(const stdfs::path& png) {
  Pix* pix = pixRead(png.c_str());
  if (pix == nullptr) return "";
  Pix* grey = pixConvertTo8(pix, 0);
  Pix* inverted = pixInvert(nullptr, grey);
  Pix* big = pixScale(inverted, 2.0f, 2.0f);
  tesseract::TessBaseAPI ocr;
  std::string text;
  if (ocr.Init(nullptr, "eng+rus", tesseract::OEM_LSTM_ONLY) == 0) {
    ocr.SetVariable("debug_file", "/dev/null");
    ocr.SetImage(big);
    if (char* t = ocr.GetUTF8Text()) {
      text = t;
      delete[] t;
    }
    ocr.End();
  }
  for (Pix* p : {pix, grey, inverted, big}) pixDestroy(&p);
  return text;
}

class DesktopApp : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"})
      if (std::getenv(var) == nullptr) GTEST_SKIP() << "no " << var << ": run under scripts/desktop-env.sh";
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(host.ok()) << "another tray host owns the watcher name";
    root = testing_support::fresh_test_dir("desktop_app");
    testing_support::private_xdg_home(root);
    ::setenv("VORNIC_KEYRING", ("vornic-app-test-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("VORNIC_SERVER", svc.base().c_str(), 1);
    ::setenv("VORNIC_MODEL_URLS", (svc.base() + "/models/test.bin").c_str(), 1);
    keyring = secrets::keyring_store();
    (void)keyring->remove();
  }

  void TearDown() override {
    if (app.running()) {
      (void)app.signal(SIGKILL);
      (void)app.wait();
    }
    if (keyring) (void)keyring->remove();
    if (!root.empty() && !HasFailure()) stdfs::remove_all(root);
  }

  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), VORNIC_DESKTOP_EXE);
    auto child = process::spawn(args);
    ASSERT_TRUE(child) << child.error().full();
    app = std::move(*child);
  }

  void sign_in() {
    ASSERT_TRUE(keyring->set("refresh-0"));
    svc.fallback("POST", "/auth/refresh",
                 fake::Reply::json(200, {{"access_token", "access-1"}, {"refresh_token", "refresh-0"}}));
    svc.fallback("GET", "/me", fake::Reply::json(200, {{"name", "Анна"}, {"telegram_linked", true}}));
  }

  std::optional<unsigned long> window() {
    auto w = x.windows_of(app.pid());
    if (w.empty()) return std::nullopt;
    return w[0];
  }
  bool window_shows() {
    return eventually([&] { return window().has_value(); });
  }

  stdfs::path data() const { return root / "data" / "vornic"; }
  std::string log() const { return fs::read_file(root / "state" / "vornic" / "app.log").value_or(""); }

  // The tray's menu has been served: the setup hook is over.
  void wait_for_tray() {
    ASSERT_TRUE(host.wait_for_item(kStartUp)) << log();
    ASSERT_TRUE(host.wait_for_label("Выход", kStartUp)) << log();
  }

  void quit_from_tray() {
    ASSERT_TRUE(host.click("Выход"));
    auto st = app.wait_for(kStartUp);
    ASSERT_TRUE(st) << "still running after the tray's quit\n" << log();
    EXPECT_TRUE(st->success()) << "exit code " << st->code << ", signal " << st->signal;
  }

  // A picture of the whole screen, kept in the build folder for a person to look at.
  stdfs::path screenshot(const std::string& name) {
    const stdfs::path shot = stdfs::path(VORNIC_TEST_SHOT_DIR) / ("desktop_app_" + name + ".png");
    auto r = process::run({"import", "-window", "root", shot.string()}, 60s);
    if (!r || !r->status.success()) ADD_FAILURE() << "no screenshot";
    return shot;
  }

  // settings.json with every key, the model at `model_path`.
  void write_settings(const stdfs::path& model_path) {
    stdfs::create_directories(data());
    const json::Value s{{"server_url", svc.base()},
                        {"user_name", "Анна"},
                        {"model_path", model_path.string()},
                        {"keep_audio", false},
                        {"ui_lang", "ru"}};
    ASSERT_TRUE(fs::write_file(data() / "settings.json", json::dump(s)));
  }

  testing_support::X11Windows x;
  testing_support::StatusNotifierHost host;
  fake::FakeService svc;
  stdfs::path root;
  std::unique_ptr<secrets::SecretStore> keyring;
  process::Child app;
};

TEST_F(DesktopApp, StartsWithWindowTrayAndLaunchAtLoginAndQuitsFromTheTray) {
  start();
  ASSERT_TRUE(window_shows()) << log();
  EXPECT_EQ(x.title(*window()), "Vornic");
  wait_for_tray();
  EXPECT_TRUE(stdfs::exists(data() / "running")) << "the crash marker while it runs";

  const auto menu = host.menu();
  std::vector<std::string> labels;
  for (const auto& e : menu) labels.push_back(e.separator ? "—" : e.label + (e.enabled ? "" : " (off)"));
  EXPECT_EQ(labels, (std::vector<std::string>{"Ожидание (off)", "—", "Записать сейчас", "Не записывать эту встречу",
                                              "—", "Открыть Vornic…", "Выход"}));
  EXPECT_EQ(host.text_property("Title"), "Vornic");
  EXPECT_EQ(host.text_property("IconName"), "vornic-idle");

  const stdfs::path entry = root / "config" / "autostart" / "vornic-desktop.desktop";
  auto exe = stdfs::canonical(VORNIC_DESKTOP_EXE);
  EXPECT_EQ(fs::read_file(entry).value_or(""), autostart::entry_text(exe, {"--autostart"}));
  EXPECT_NE(log().find("Vornic 0.1.0 · "), std::string::npos) << log();

  std::this_thread::sleep_for(2s);  // let the page paint before the picture
  screenshot("started");
  quit_from_tray();
  EXPECT_FALSE(stdfs::exists(data() / "running")) << "the quit removes the crash marker";
}

TEST_F(DesktopApp, AtLoginSignedOutTheWindowOpens) {
  start({"--autostart"});
  ASSERT_TRUE(window_shows()) << log();
  wait_for_tray();
  quit_from_tray();
}

TEST_F(DesktopApp, AtLoginSignedInOnlyTheTrayShows) {
  sign_in();
  start({"--autostart"});
  wait_for_tray();
  // The window would have been asked for before the menu was served; give the window manager a moment.
  EXPECT_FALSE(eventually([&] { return window().has_value(); }, 3s)) << "a window opened at login";
  ASSERT_TRUE(host.click("Открыть Vornic…"));
  EXPECT_TRUE(window_shows()) << "the tray opens the window";
  quit_from_tray();
}

TEST_F(DesktopApp, ClosingTheWindowKeepsItRunningAndASecondLaunchOpensItAgain) {
  start();
  ASSERT_TRUE(window_shows()) << log();
  wait_for_tray();
  x.close(*window());
  ASSERT_TRUE(eventually([&] { return !window().has_value(); })) << "the window did not close";
  EXPECT_FALSE(app.wait_for(2s)) << "closing the window ended the program";

  auto second = process::run({VORNIC_DESKTOP_EXE}, kStartUp);
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_TRUE(second->status.success()) << "second launch: exit " << second->status.code;
  EXPECT_TRUE(window_shows()) << "the first program's window did not open\n" << log();
  EXPECT_EQ(log().find("Прошлый запуск завершился неожиданно"), std::string::npos)
      << "the second launch touched the crash marker";
  quit_from_tray();
}

TEST_F(DesktopApp, ALeftoverRecordingAtStartReachesTheService) {
  sign_in();
  const stdfs::path model = root / "model.bin";  // only looked at, never loaded: the transcript is there
  ASSERT_TRUE(fs::write_file(model, "not a model"));
  write_settings(model);
  const stdfs::path dir = data() / "recordings" / "0123456789abcdef0123456789abcdef";
  stdfs::create_directories(dir);
  pipeline::Meta meta;
  meta.client_id = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(rfc3339::parse("2026-03-01T09:00:00Z").has_value());
  meta.started_at = *rfc3339::parse("2026-03-01T09:00:00Z");
  meta.stopped_at = *rfc3339::parse("2026-03-01T09:30:00Z");
  meta.stage = pipeline::Stage::Transcribed;
  ASSERT_TRUE(meta.save(dir));
  ASSERT_TRUE(fs::write_file(dir / "transcript.json", R"([{"speaker":"Анна","start":0.5,"end":2.0,"text":"Начнём"}])"));
  svc.fallback("POST", "/meetings", fake::Reply::json(201, {{"id", "m-left"}}));
  svc.fallback("POST", "/meetings/m-left/transcript", fake::Reply::json(200, json::Value::object()));

  start({"--autostart"});
  ASSERT_TRUE(eventually([&] { return !svc.requests("POST", "/meetings/m-left/transcript").empty(); }))
      << "the leftover recording never reached the service\n"
      << log();
  const auto created = svc.requests("POST", "/meetings");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].json()["client_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(created[0].json()["duration_sec"], 1800);
  EXPECT_NE(log().find("Необработанных записей: 1"), std::string::npos) << log();
  ASSERT_TRUE(eventually([&] {
    auto m = pipeline::Meta::load(dir);
    return m && m->stage == pipeline::Stage::Uploaded;
  }));
  wait_for_tray();
  quit_from_tray();
}

TEST_F(DesktopApp, AFailedModelDownloadReachesThePage) {
  sign_in();
  // The download fails only once the page is listening: its account request comes after it subscribes.
  svc.handle("GET", "/models/test.bin", [&](const fake::Recorded&) {
    (void)eventually([&] { return !svc.requests("GET", "/me").empty(); });
    return fake::Reply::json(404, {{"detail", "no model here"}});
  });
  start();
  ASSERT_TRUE(window_shows()) << log();
  ASSERT_TRUE(eventually([&] { return log().find("Скачивание модели: ") != std::string::npos; })) << log();
  EXPECT_FALSE(svc.requests("GET", "/models/test.bin").empty());
  std::string seen;
  EXPECT_TRUE(eventually([&] {
    seen = screen_text(screenshot("model_error"));
    return seen.find("Не удалось скачать модель") != std::string::npos;
  })) << "the page shows:\n"
      << seen;
  wait_for_tray();
  quit_from_tray();
}

TEST_F(DesktopApp, TheTrayRecordsCountsTheTimeAndDiscards) {
  sign_in();
  svc.fallback("POST", "/meetings", fake::Reply::json(201, {{"id", "m-live"}}));
  svc.fallback("DELETE", "/meetings/m-live", fake::Reply::empty(204));
  start({"--autostart"});
  wait_for_tray();
  const auto status_line = [&] {
    auto menu = host.menu();
    return menu.empty() ? std::string() : menu[0].label;
  };
  ASSERT_TRUE(host.click("Записать сейчас"));
  // The recording's own line says 00:00:00; a later second comes from the 1 s loop.
  std::string line;
  EXPECT_TRUE(eventually([&] {
    line = status_line();
    return line.starts_with("● Запись 00:00:") && !line.starts_with("● Запись 00:00:00");
  })) << "status line: "
      << line << "\n"
      << log();
  EXPECT_TRUE(host.wait_for_label("Остановить запись", 5s));
  const stdfs::path recordings = data() / "recordings";
  ASSERT_TRUE(stdfs::exists(recordings));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(recordings), stdfs::directory_iterator()), 1);

  ASSERT_TRUE(host.click("Не записывать эту встречу"));
  EXPECT_TRUE(eventually([&] { return status_line() == "Ожидание"; })) << status_line();
  EXPECT_TRUE(eventually([&] { return stdfs::is_empty(recordings); })) << "the discarded recording stays\n" << log();
  quit_from_tray();
}

}  // namespace
}  // namespace vornic_desktop
