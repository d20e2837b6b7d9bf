// The window list and the call-window watch of vornic-capture under a real X server.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <png.h>
#include <turbojpeg.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that gtest uses as names.
#include <X11/Xlib.h>

#include "call_window.h"
#include "test_support.h"

using namespace vornic_capture::testing;
using namespace std::chrono_literals;

namespace {

const std::string kBin = VORNIC_CAPTURE_BIN;
const std::string kFixture = VORNIC_FIXTURE_WINDOW_BIN;

// Deadline of a wait that spans a frame's text recognition: the first analysis of a run loads the
// recogniser's language data and reads every name, a switch of the watch and the stop wait for the analysis
// under way, and one that runs past the roster interval reads every name again. Sharing one core with six
// busy processes, the first took 18 s and a switch 13 s.
constexpr int kAnalysisMs = 120000;

bool displayAvailable() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* d = XOpenDisplay(nullptr);
  if (d) XCloseDisplay(d);
  return d != nullptr;
}

#define REQUIRE_DISPLAY() \
  if (!displayAvailable()) GTEST_SKIP() << "no X display (DISPLAY unset or not reachable)"

// One fixture window; killed by its pid when the object goes.
class FixtureWindow {
 public:
  FixtureWindow(const TempDir& dir, const std::string& name, std::vector<std::string> args) {
    const std::string out = dir.file(name + ".out");
    args.insert(args.begin(), kFixture);
    child_ = spawnChild(args, {}, dir.file(name + ".err"), out);
    // A loaded machine may take seconds to start it and have the window manager map it.
    if (waitForText(out, "\n", 30000)) std::istringstream(readFile(out)) >> id_;
    std::this_thread::sleep_for(200ms);  // let the window manager finish placing it
  }
  ~FixtureWindow() {
    if (child_.pid > 0) {
      ::kill(child_.pid, SIGKILL);
      waitChild(child_.pid, 5000);
    }
  }
  unsigned long id() const { return id_; }

 private:
  Child child_;
  unsigned long id_ = 0;
};

std::vector<uint8_t> unbase64(const std::string& s) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

std::vector<uint8_t> dataUrlBytes(const std::string& url, const std::string& prefix) {
  EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
  return unbase64(url.substr(prefix.size()));
}

// As the desktop application writes it: whole, in one step, never seen half written.
void writeWindowFile(const TempDir& dir, const std::string& text) {
  const std::string tmp = dir.file("window.txt.tmp");
  { std::ofstream(tmp) << text; }
  std::filesystem::rename(tmp, dir.file("window.txt"));
}

std::pair<int, int> pngSize(const std::vector<uint8_t>& b) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, b.data(), b.size())) return {0, 0};
  png_image_free(&img);
  return {int(img.width), int(img.height)};
}

// Decoded RGB pixels of a JPEG with its size.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  std::array<int, 3> at(int x, int y) const {
    const size_t i = (size_t(y) * width + x) * 3;
    return {px[i], px[i + 1], px[i + 2]};
  }
};

Rgb decodeJpeg(const std::vector<uint8_t>& b) {
  Rgb out;
  tjhandle tj = tjInitDecompress();
  int sub, cs;
  if (tjDecompressHeader3(tj, b.data(), b.size(), &out.width, &out.height, &sub, &cs) == 0) {
    out.px.resize(size_t(out.width) * out.height * 3);
    tjDecompress2(tj, b.data(), b.size(), out.px.data(), out.width, 0, out.height, TJPF_RGB, 0);
  }
  tjDestroy(tj);
  return out;
}

class X11Capture : public ::testing::Test {
 protected:
  // Runs --list-windows; its exit code, with the raw line in `raw`.
  int listWindows(std::vector<std::string> env = {}) {
    Child c = children.spawn({kBin, "--list-windows"}, env, dir.file("list.err"), dir.file("list.out"));
    const int code = waitChild(c.pid, 30000);
    raw = readFile(dir.file("list.out"));
    return code;
  }
  nlohmann::json entry(const nlohmann::json& list, unsigned long id) {
    for (const auto& e : list)
      if (e["id"] == id) return e;
    ADD_FAILURE() << "window " << id << " not listed";
    return {};
  }

  TempDir dir;
  std::string raw;
  // Started through here, a child that outlived a failed check is killed with the test.
  Children children;
};

TEST_F(X11Capture, ListWithoutADisplayIsRefused) {
  EXPECT_EQ(listWindows({"DISPLAY="}), 3);
  EXPECT_EQ(raw, "");
  EXPECT_EQ(readFile(dir.file("list.err")), "[capture] нет доступа к записи экрана\n");
}

TEST_F(X11Capture, ListPutsTheCallWindowFirstWithIconsAndThumbnails) {
  REQUIRE_DISPLAY();
  FixtureWindow notes(dir, "notes", {"--class", "gedit,Gedit", "--title", "notes/todo", "--size", "600x400", "--icon"});
  FixtureWindow call(dir, "call", {"--class", "zoom,zoom", "--title", "Zoom Meeting", "--size", "900x600"});
  FixtureWindow small(dir, "small", {"--class", "tiny,Tiny", "--title", "small", "--size", "299x300"});
  ASSERT_NE(notes.id(), 0u);
  ASSERT_NE(call.id(), 0u);
  ASSERT_EQ(listWindows(), 0) << readFile(dir.file("list.err"));
  ASSERT_TRUE(raw.ends_with("\n"));
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 1);
  EXPECT_NE(raw.find("data:image\\/png"), std::string::npos);  // the solidus is escaped

  const auto list = nlohmann::json::parse(raw);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["id"], call.id());
  EXPECT_EQ(list[0]["suggested"], true);
  EXPECT_EQ(list[0]["app"], "zoom");
  EXPECT_EQ(list[0]["title"], "Zoom Meeting");
  // The fixture gives it no icon of its own; openbox then sets its default one.
  if (list[0].contains("icon")) {
    EXPECT_EQ(pngSize(dataUrlBytes(list[0]["icon"], "data:image/png;base64,")), std::make_pair(64, 64));
  }
  int suggested = 0;
  for (const auto& e : list) suggested += e["suggested"].get<bool>();
  EXPECT_EQ(suggested, 1);
  for (const auto& e : list) EXPECT_NE(e["title"], "small");  // 299 wide is too small

  const auto n = entry(list, notes.id());
  EXPECT_EQ(n["app"], "Gedit");
  EXPECT_EQ(n["title"], "notes/todo");
  EXPECT_EQ(n["on_screen"], true);
  EXPECT_EQ(pngSize(dataUrlBytes(n["icon"], "data:image/png;base64,")), std::make_pair(64, 64));
  const Rgb thumb = decodeJpeg(dataUrlBytes(n["thumb"], "data:image/jpeg;base64,"));
  EXPECT_EQ(thumb.width, 560);
  EXPECT_EQ(thumb.height, 373);
  const Rgb callThumb = decodeJpeg(dataUrlBytes(list[0]["thumb"], "data:image/jpeg;base64,"));
  EXPECT_EQ(callThumb.width, 560);
  EXPECT_EQ(callThumb.height, 373);
}

TEST_F(X11Capture, ACoveredWindowIsCapturedWhole) {
  REQUIRE_DISPLAY();
  FixtureWindow red(
      dir, "red",
      {"--class", "red,Red", "--title", "red", "--size", "600x400", "--pos", "50,50", "--colour", "ff0000"});
  FixtureWindow blue(
      dir, "blue",
      {"--class", "blue,Blue", "--title", "blue", "--size", "600x400", "--pos", "250,200", "--colour", "0000ff"});
  ASSERT_EQ(listWindows(), 0) << readFile(dir.file("list.err"));
  const auto list = nlohmann::json::parse(raw);
  const Rgb thumb = decodeJpeg(dataUrlBytes(entry(list, red.id())["thumb"], "data:image/jpeg;base64,"));
  ASSERT_EQ(thumb.width, 560);
  for (auto [x, y] : {std::pair{10, 10}, {280, 186}, {540, 360}}) {  // the last one lies under the blue window
    const auto px = thumb.at(x, y);
    EXPECT_GT(px[0], 200) << x << "," << y;
    EXPECT_LT(px[2], 60) << x << "," << y;
  }
}

TEST_F(X11Capture, CaptureWatchesTheCallWindowAndFollowsTheChoice) {
  REQUIRE_DISPLAY();
  if (!pulseAvailable()) GTEST_SKIP() << "no PulseAudio server";
  vornic_capture::testing::CallWindowSpec scene;
  scene.names = {"Анна Петрова", "Oleg Smirnov"};
  scene.speaker = 1;
  scene.labelPx = 22;
  ASSERT_TRUE(savePng(drawCallWindow(scene), dir.file("call.png")));
  FixtureWindow call(dir, "call", {"--class", "zoom,zoom", "--title", "Zoom Meeting", "--png", dir.file("call.png")});
  FixtureWindow notes(dir, "notes", {"--class", "gedit,Gedit", "--title", "notes", "--size", "600x400"});
  ASSERT_NE(call.id(), 0u);
  ASSERT_NE(notes.id(), 0u);
  { std::ofstream(dir.file("window.txt")) << "auto\n"; }

  Child c = children.spawn({kBin, "--audio", dir.file("system.wav"), "--marks", dir.file("speakers.jsonl"), "--roster",
                            dir.file("roster.jsonl"), "--window-file", dir.file("window.txt")},
                           {}, dir.file("stderr.txt"));
  ASSERT_TRUE(waitForText(c.stderrPath, "[capture] смотрю окно: zoom \u2014 Zoom Meeting", 30000)) << c.stderrText();
  // room.txt follows the log line: wait for it rather than race the writer.
  EXPECT_TRUE(waitForText(dir.file("room.txt"), "Zoom Meeting", 30000));
  EXPECT_EQ(readFile(dir.file("room.txt")), "zoom \u2014 Zoom Meeting");
  EXPECT_TRUE(waitForText(dir.file("speakers.jsonl"), "\"name\": \"Oleg Smirnov\"}", kAnalysisMs))
      << readFile(dir.file("speakers.jsonl")) << c.stderrText();

  // Followed while running (the exact next-tick rule is a unit test; this deadline only bounds a loaded machine).
  writeWindowFile(dir, std::to_string(notes.id()) + "\n");
  ASSERT_TRUE(waitForText(c.stderrPath, "[capture] смотрю окно (выбрано): Gedit \u2014 notes", kAnalysisMs))
      << c.stderrText();
  EXPECT_TRUE(waitForText(dir.file("room.txt"), "notes", 30000));
  EXPECT_EQ(readFile(dir.file("room.txt")), "Gedit \u2014 notes");

  ::kill(c.pid, SIGINT);
  EXPECT_EQ(waitChild(c.pid, kAnalysisMs), 0);
  EXPECT_TRUE(c.stderrText().ends_with("[capture] остановлено\n")) << c.stderrText();
  std::istringstream roster(readFile(dir.file("roster.jsonl")));
  std::string first;
  ASSERT_TRUE(std::getline(roster, first));
  const auto r = nlohmann::json::parse(first);
  EXPECT_TRUE(r["names"].is_array() && !r["names"].empty()) << first;
  std::istringstream marks(readFile(dir.file("speakers.jsonl")));
  for (std::string line; std::getline(marks, line);) EXPECT_EQ(nlohmann::json::parse(line)["name"], "Oleg Smirnov");
}

size_t lineCount(const std::string& path) {
  const std::string t = readFile(path);
  return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST_F(X11Capture, AMinimisedChosenWindowPausesAndResumesTheSameWatch) {
  REQUIRE_DISPLAY();
  if (!pulseAvailable()) GTEST_SKIP() << "no PulseAudio server";
  if (runCommand({"/usr/bin/xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool is not installed";
  vornic_capture::testing::CallWindowSpec scene;
  scene.names = {"Анна Петрова", "Oleg Smirnov"};
  scene.speaker = 1;
  scene.labelPx = 22;
  ASSERT_TRUE(savePng(drawCallWindow(scene), dir.file("call.png")));
  // Not a call application: only the choice makes it watched.
  FixtureWindow window(dir, "shared",
                       {"--class", "gedit,Gedit", "--title", "shared screen", "--png", dir.file("call.png")});
  ASSERT_NE(window.id(), 0u);
  const std::string id = std::to_string(window.id());
  { std::ofstream(dir.file("window.txt")) << id; }
  const std::string marks = dir.file("speakers.jsonl");
  Child c = children.spawn(
      {kBin, "--audio", dir.file("system.wav"), "--marks", marks, "--window-file", dir.file("window.txt")}, {},
      dir.file("stderr.txt"));
  ASSERT_TRUE(waitForText(c.stderrPath, "[capture] смотрю окно (выбрано): Gedit \u2014 shared screen", 30000))
      << c.stderrText();
  ASSERT_TRUE(waitForText(marks, "Oleg Smirnov", kAnalysisMs)) << c.stderrText();

  ASSERT_EQ(runCommand({"/usr/bin/xdotool", "windowminimize", "--sync", id}), 0);
  // Unmapped now. A frame grabbed just before may still be under analysis, however long that takes on a
  // loaded machine: it adds at most one mark. A watch that did not pause adds one for every frame.
  const size_t atMinimise = lineCount(marks);
  std::this_thread::sleep_for(4000ms);
  EXPECT_LE(lineCount(marks), atMinimise + 1);
  ASSERT_EQ(runCommand({"/usr/bin/xdotool", "windowactivate", "--sync", id}), 0);
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnalysisMs);
       lineCount(marks) <= atMinimise + 1 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  EXPECT_GT(lineCount(marks), atMinimise + 1);  // a frame taken after the window came back
  // The same watch throughout: no stop, no new watch. Lines about the audio (a silence fill when the
  // loaded machine starves the sound server) are no concern here.
  const std::string err = c.stderrText();
  EXPECT_EQ(occurrences(err, "[capture] смотрю окно"), 1u) << err;
  EXPECT_EQ(occurrences(err, "[capture] видеопоток остановлен"), 0u) << err;

  ::kill(c.pid, SIGINT);
  EXPECT_EQ(waitChild(c.pid, kAnalysisMs), 0);
  EXPECT_TRUE(c.stderrText().ends_with("[capture] остановлено\n")) << c.stderrText();
}

// The watch notices its window's end within a frame interval. The supervision loop's next periodic search
// would drop the watch without a word once the window is missing from the list, and that search comes
// 5 ticks (at least 10 s) after the one that started the watch: so the window closes right after that start,
// never at a moment that a slow machine makes fall just before a search.
TEST_F(X11Capture, AClosedChosenWindowEndsItsWatch) {
  REQUIRE_DISPLAY();
  if (!pulseAvailable()) GTEST_SKIP() << "no PulseAudio server";
  auto window = std::make_unique<FixtureWindow>(
      dir, "shared",
      std::vector<std::string>{"--class", "gedit,Gedit", "--title", "shared screen", "--size", "800x600"});
  ASSERT_NE(window->id(), 0u);
  { std::ofstream(dir.file("window.txt")) << window->id(); }
  Child c = children.spawn({kBin, "--audio", dir.file("system.wav"), "--marks", dir.file("speakers.jsonl"),
                            "--window-file", dir.file("window.txt")},
                           {}, dir.file("stderr.txt"));
  ASSERT_TRUE(waitForText(c.stderrPath, "[capture] смотрю окно (выбрано): Gedit \u2014 shared screen", 30000))
      << c.stderrText();
  window.reset();  // the application closes its window
  EXPECT_TRUE(waitForText(c.stderrPath, "[capture] видеопоток остановлен: окно закрыто", 30000)) << c.stderrText();
  ::kill(c.pid, SIGINT);
  EXPECT_EQ(waitChild(c.pid, 30000), 0);
  const std::string err = c.stderrText();
  EXPECT_TRUE(err.ends_with("[capture] остановлено\n")) << err;
  EXPECT_EQ(occurrences(err, "[capture] смотрю окно"), 1u) << err;
}

// Losing the X server ends the window watch, never the audio recording.
TEST_F(X11Capture, ALostXServerOnlyEndsTheWatch) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (!pulseAvailable()) GTEST_SKIP() << "no PulseAudio server";
  // A private X server, so that killing it disturbs no other test.
  Child x = children.spawn({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {},
                           dir.file("xvfb.err"), dir.file("xvfb.out"));
  std::string number;
  if (waitForText(dir.file("xvfb.out"), "\n", 30000)) std::istringstream(readFile(dir.file("xvfb.out"))) >> number;
  ASSERT_FALSE(number.empty()) << readFile(dir.file("xvfb.err"));
  const std::string display = "DISPLAY=:" + number;
  Child fixture = children.spawn({kFixture, "--class", "zoom,zoom", "--title", "Zoom Meeting", "--size", "800x600"},
                                 {display}, dir.file("fixture.err"), dir.file("fixture.out"));
  ASSERT_TRUE(waitForText(dir.file("fixture.out"), "\n", 30000));
  Child c = children.spawn({kBin, "--audio", dir.file("system.wav"), "--marks", dir.file("speakers.jsonl")}, {display},
                           dir.file("stderr.txt"));
  ASSERT_TRUE(waitForText(c.stderrPath, "[capture] смотрю окно: zoom \u2014 Zoom Meeting", 30000)) << c.stderrText();
  ::kill(x.pid, SIGKILL);
  waitChild(x.pid, 5000);
  EXPECT_TRUE(waitForText(c.stderrPath, "[capture] видеопоток остановлен: нет связи с дисплеем", 30000))
      << c.stderrText();
  std::this_thread::sleep_for(2500ms);  // the run goes on past the next tick
  ::kill(c.pid, SIGINT);
  EXPECT_EQ(waitChild(c.pid, 30000), 0);
  EXPECT_TRUE(c.stderrText().ends_with("[capture] остановлено\n")) << c.stderrText();
  ::kill(fixture.pid, SIGKILL);
  waitChild(fixture.pid, 5000);
}

}  // namespace
