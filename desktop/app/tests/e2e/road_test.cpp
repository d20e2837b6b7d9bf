// The whole road on the real programs, as a user runs them: vornic-desktop and the vornic-capture it
// starts, under the test desktop (Xvfb with openbox, the session bus with a tray host of ours and the
// notification server, PulseAudio's null sinks, gnome-keyring), against the scripted service, with the tiny
// random-weight speech model set as model_path in settings.json (its words mean nothing; every step
// around them is real). One story in order: a recording with a call window on screen and two voices, its
// stop and summary notification; a second recording cut by SIGKILL and resumed by the next start; a third
// through an outage of the service; the quit from the tray.
//
// Figures (printed, not asserted): resident memory and CPU time of vornic-desktop while recording, the
// time from launch to the window, the time from the stop to the completed meeting.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "e2e/notification_watch.h"
#include "e2e/scripted_service.h"
#include "e2e/speech.h"
#include "pipeline/live.h"
#include "pipeline/recording.h"
#include "platform/process.h"
#include "platform/secrets.h"
#include "support/eventually.h"
#include "support/status_notifier_host.h"
#include "support/test_dir.h"
#include "support/x11_windows.h"
#include "util/fs.h"

namespace vornic_desktop {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr auto kStartUp = 90s;  // WebKit starts slowly on a loaded machine
constexpr auto kTick = 30s;     // the live thread's period
constexpr auto kSlack = 90s;    // room for a loaded machine on top of what the program itself waits
// A tick's decoding of up to a minute of two tracks: seconds in the release build, but minutes in the sanitized
// one on its single processor, where the random-weight model may run a window to its token limit.
constexpr auto kDecode = 180s;
constexpr uint64_t kRate = 16000;
constexpr uint64_t kHeaderEvery = 80'000;          // mic.wav's header lags its data by less than this (5 s)
constexpr const char* kCallName = "Oleg Smirnov";  // the highlighted tile of the call window

template <class F>
bool eventually(F&& f, milliseconds timeout) {
  return testing_support::eventually(std::forward<F>(f), timeout, 100ms);
}

double seconds_since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// --- What /proc says about a process ---

std::optional<std::string> proc_file(pid_t pid, const char* name) {
  auto text = fs::read_file(stdfs::path("/proc") / std::to_string(pid) / name);
  if (!text) return std::nullopt;
  return std::move(*text);
}

struct ProcStat {
  pid_t pid = 0, ppid = 0;
  std::string comm;
  char state = '?';
  double cpu_seconds = 0;  // user + system
};

std::optional<ProcStat> proc_stat(pid_t pid) {
  auto text = proc_file(pid, "stat");
  if (!text) return std::nullopt;
  const size_t open = text->find('('), close = text->rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcStat s;
  s.pid = pid;
  s.comm = text->substr(open + 1, close - open - 1);
  std::istringstream rest(text->substr(close + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(rest), {}};
  if (f.size() < 13) return std::nullopt;
  s.state = f[0][0];
  s.ppid = std::stoi(f[1]);
  s.cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return s;
}

double rss_mib(pid_t pid) {
  auto text = proc_file(pid, "status");
  if (!text) return 0;
  const size_t at = text->find("VmRSS:");
  if (at == std::string::npos) return 0;
  return std::stod(text->substr(at + 6)) / 1024.0;
}

std::vector<ProcStat> children_of(pid_t parent) {
  std::vector<ProcStat> out;
  for (const auto& e : stdfs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (auto s = proc_stat(std::stoi(name)); s && s->ppid == parent) out.push_back(*s);
  }
  return out;
}

// Samples a process's resident memory until stopped; keeps the largest.
class RssSampler {
 public:
  explicit RssSampler(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), rss_mib(pid));
            std::this_thread::sleep_for(250ms);
          }
        }) {}
  ~RssSampler() { stop(); }
  double stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

// The header's sample count and the samples actually on disk of a 16-bit mono WAV file.
struct WavFill {
  uint64_t declared = 0, written = 0;
};

WavFill wav_fill(const stdfs::path& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char header[44] = {};
  if (!f.read(reinterpret_cast<char*>(header), sizeof header)) return {};
  const uint32_t data = header[40] | header[41] << 8 | header[42] << 16 | uint32_t(header[43]) << 24;
  std::error_code ec;
  const uint64_t size = stdfs::file_size(path, ec);
  return {data / 2, ec || size < 44 ? 0 : (size - 44) / 2};
}

// --- The road ---

class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* var : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"})
      if (std::getenv(var) == nullptr) GTEST_SKIP() << "no " << var << ": run under scripts/desktop-env.sh";
    for (const char* tool : {"espeak-ng", "paplay", "import"})
      if (process::find_in_path(tool).empty()) GTEST_SKIP() << "no " << tool;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(host.ok()) << "another tray host owns the watcher name";
    ASSERT_TRUE(notifications.ok()) << "the session bus refused a monitor";
    // Orphans of the program (a capture program after a crash, anything left at the quit) come to us.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    root = testing_support::fresh_test_dir("e2e");
    testing_support::private_xdg_home(root);
    ::setenv("VORNIC_KEYRING", ("vornic-e2e-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("VORNIC_SERVER", svc.base().c_str(), 1);
    // Nothing here ever reaches outside: the model's addresses are the service's, which has none.
    ::setenv("VORNIC_MODEL_URLS", (svc.base() + "/models/none.bin").c_str(), 1);
    keyring = secrets::keyring_store();
    ASSERT_TRUE(keyring->set(svc.refresh_token())) << "signed in: the refresh token the service knows";

    stdfs::create_directories(data());
    const json::Value settings{{"server_url", svc.base()},
                               {"user_name", "Анна"},
                               {"model_path", VORNIC_TEST_MODEL_PATH},
                               {"keep_audio", false},
                               {"ui_lang", "ru"}};
    ASSERT_TRUE(fs::write_file(data() / "settings.json", json::dump(settings, 2)));
    // The downloaded model's place holds a file of the published size, so no download starts: the
    // recordings use model_path, and the page shows no download failure in the pictures.
    const stdfs::path placeholder = data() / "models" / "ggml-large-v3-turbo-q5_0.bin";
    stdfs::create_directories(placeholder.parent_path());
    std::ofstream(placeholder).close();
    stdfs::resize_file(placeholder, 574'041'195);  // sparse: no disk taken

    auto talk = e2e::Conversation::make(root);
    ASSERT_TRUE(talk) << talk.error().full();
    conversation = std::move(*talk);
    ASSERT_NO_FATAL_FAILURE(open_call_window());
  }

  void TearDown() override {
    if (conversation) conversation->stop();
    if (app.running()) {
      (void)app.signal(SIGKILL);
      (void)app.wait();
    }
    end_orphans("after the test");
    // What the service was asked, for the one who reads a failure.
    std::string asked;
    for (const auto& r : svc.requests())
      asked += r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query) + "\n";
    if (!root.empty()) (void)fs::write_file(root / "service-requests.txt", asked);
    // The program's own standard streams hold what its log cannot: a sanitizer's report, a fatal fault.
    if (HasFailure())
      for (int n = 1; n <= launches; ++n) {
        const std::string out = fs::read_file(root / fmt::format("vornic-desktop-{}.out", n)).value_or("");
        const size_t keep = 6000;
        std::printf("[ e2e ] vornic-desktop, launch %d, standard streams (end):\n%s\n", n,
                    out.substr(out.size() > keep ? out.size() - keep : 0).c_str());
      }
    if (keyring) (void)keyring->remove();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    if (!root.empty() && !HasFailure()) stdfs::remove_all(root);
  }

  // A call application's window: a grid of tiles with names, the speaker's tile outlined.
  void open_call_window() {
    const auto png = root / "call.png";
    auto gen = process::run({VORNIC_CALLWINDOW_GEN, "--out", png.string(), "--names", "Анна Петрова,Oleg Smirnov",
                             "--speaker", "1", "--label-px", "22", "--width", "960", "--height", "600"},
                            60s);
    ASSERT_TRUE(gen && gen->status.success()) << (gen ? gen->err : gen.error().full());
    auto w = process::spawn({VORNIC_FIXTURE_WINDOW, "--class", "zoom,zoom", "--title", "Zoom Meeting", "--png",
                             png.string(), "--pos", "0,0"},
                            {.out = process::Stdio::pipe()});
    ASSERT_TRUE(w) << w.error().full();
    call_window = std::move(*w);
    char line[64] = {};
    ASSERT_GT(::read(call_window.stdout_fd(), line, sizeof line - 1), 0) << "the call window never showed";
  }

  // `eventually` for a wait on vornic-desktop: ends at once, as a failure naming how, if the program ended.
  template <class F>
  bool while_running(F&& f, milliseconds timeout) {
    std::optional<process::ExitStatus> ended;
    const bool met = eventually([&] { return f() || (ended = app.try_wait()).has_value(); }, timeout);
    if (ended && !f()) {
      ADD_FAILURE() << "vornic-desktop ended: exit code " << ended->code << ", signal " << ended->signal;
      return false;
    }
    return met;
  }

  stdfs::path data() const { return root / "data" / "vornic"; }
  stdfs::path recordings() const { return data() / "recordings"; }
  std::string log() const { return fs::read_file(root / "state" / "vornic" / "app.log").value_or(""); }
  size_t log_count(const std::string& text) const {
    const std::string l = log();
    size_t n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  }

  // Starts vornic-desktop on one processor; its standard streams go to a file of the test folder. Seconds
  // to its window, and to the page's first request (the account). The program decodes with a thread per processor it
  // may use, and whisper.cpp's workers spin at every barrier: beside other test programs on a shared machine that turns
  // a tick of seconds into minutes, while one thread has no barrier to wait at (as in the whisper tests). Its children,
  // the capture program and WebKit's processes, share that processor.
  struct Launch {
    double to_window = 0, to_page = 0;
  };
  Launch launch() {
    cpu_set_t all, one;
    CPU_ZERO(&all);
    CPU_ZERO(&one);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof all, &all) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    CPU_SET(cpus.empty() ? 0 : cpus[static_cast<size_t>(::getpid()) % cpus.size()], &one);
    const int fd = ::open((root / fmt::format("vornic-desktop-{}.out", ++launches)).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const size_t accounts = svc.count("GET", "/me");
    const auto t0 = Steady::now();
    // The child takes this thread's processors with it; the test's own threads keep theirs.
    ::sched_setaffinity(0, sizeof one, &one);
    auto child =
        process::spawn({VORNIC_DESKTOP_EXE}, {.out = process::Stdio::from_fd(fd), .err = process::Stdio::from_fd(fd)});
    ::sched_setaffinity(0, sizeof all, &all);
    ::close(fd);
    if (!child) {
      ADD_FAILURE() << child.error().full();
      return {};
    }
    app = std::move(*child);
    Launch times;
    if (!eventually([&] { return !x.windows_of(app.pid()).empty(); }, kStartUp)) {
      ADD_FAILURE() << "no window\n" << log();
      return {};
    }
    times.to_window = seconds_since(t0);
    if (!eventually([&] { return svc.count("GET", "/me") > accounts; }, kStartUp)) {
      ADD_FAILURE() << "the page never asked for the account\n" << log();
      return {};
    }
    times.to_page = seconds_since(t0);
    EXPECT_TRUE(host.wait_for_label("Выход", kStartUp)) << "no tray menu\n" << log();
    return times;
  }

  void click(const std::string& label) {
    ASSERT_TRUE(host.wait_for_label(label, kStartUp)) << "no «" << label << "» in the tray menu\n" << log();
    ASSERT_TRUE(host.click(label)) << label;
  }

  // A picture of the screen, kept in the build folder for a person to look at.
  void screenshot(const std::string& name) {
    const stdfs::path shot = stdfs::path(VORNIC_TEST_SHOT_DIR) / ("e2e_" + name + ".png");
    auto r = process::run({"import", "-window", "root", shot.string()}, 60s);
    EXPECT_TRUE(r && r->status.success()) << "no screenshot " << name;
  }

  // Starts a recording from the tray; the new recording folder once the service has its live meeting.
  stdfs::path start_recording() {
    std::set<stdfs::path> before;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(recordings(), ec)) before.insert(e.path());
    [&] { ASSERT_NO_FATAL_FAILURE(click("Записать сейчас")); }();
    stdfs::path dir;
    EXPECT_TRUE(eventually(
        [&] {
          for (const auto& e : stdfs::directory_iterator(recordings(), ec))
            if (!before.count(e.path())) dir = e.path();
          return !dir.empty();
        },
        kStartUp))
        << "no recording folder\n"
        << log();
    EXPECT_TRUE(host.wait_for_label("Остановить запись", kStartUp)) << log();
    return dir;
  }

  std::optional<e2e::MeetingRecord> meeting(const stdfs::path& dir) const {
    return svc.meeting_of(dir.filename().string());
  }
  size_t chunks_stored(const stdfs::path& dir) const {
    auto m = meeting(dir);
    return m ? m->chunks.size() : 0;
  }
  bool finished(const stdfs::path& dir) const {
    auto m = meeting(dir);
    return m && m->finishes > 0;
  }
  std::optional<pid_t> capture_pid() const {
    for (const auto& c : children_of(app.pid()))
      if (c.comm == "vornic-capture") return c.pid;
    return std::nullopt;
  }

  // One live meeting, finished once, every chunk number 0..n-1 stored once and in order, none posted twice.
  void expect_delivered_once(const stdfs::path& dir) {
    // The service hears of the finish before the program has written it down.
    EXPECT_TRUE(eventually(
        [&] {
          auto meta = pipeline::Meta::load(dir);
          return meta && meta->stage == pipeline::Stage::Uploaded;
        },
        kSlack))
        << "the recording never reached the stage uploaded\n"
        << log();
    auto m = meeting(dir);
    ASSERT_TRUE(m) << "the service has no meeting for " << dir;
    EXPECT_TRUE(m->live);
    EXPECT_EQ(m->creations, 1) << "created more than once";
    EXPECT_EQ(m->finishes, 1);
    std::vector<int64_t> stored, expected(m->chunks.size());
    for (const json::Value& c : m->chunks) stored.push_back(c["seq"].get<int64_t>());
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(stored, expected) << "chunk numbers in arrival order";
    EXPECT_EQ(m->posted, stored) << "a chunk was sent twice";
    auto state = pipeline::live::State::load(dir);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->finished);
    EXPECT_EQ(state->meeting_id, m->id);
    EXPECT_EQ(state->next_seq, m->chunks.size()) << "a chunk that the service never got";
    EXPECT_TRUE(pipeline::live::Live::pending_chunks(dir).empty());
  }

  // Once uploaded, the audio and the capture program's files go; the state, chunks folder and meta stay.
  void expect_cleaned_up(const stdfs::path& dir) {
    for (const char* gone : {"mic.wav", "system.wav", "speakers.jsonl", "roster.jsonl", "window.txt", "room.txt"})
      EXPECT_TRUE(eventually([&] { return !stdfs::exists(dir / gone); }, 30s)) << gone << " is still there";
    for (const char* kept : {"meta.json", "live.json"}) EXPECT_TRUE(stdfs::exists(dir / kept)) << kept;
  }

  // Processes that came to us as orphans: given `grace` to end by themselves, reaped, and the ones still
  // running then named, killed and reaped.
  std::vector<std::string> end_orphans(const std::string& when, milliseconds grace = 0ms) {
    auto orphans = [&] {
      std::vector<ProcStat> out;
      for (const auto& c : children_of(::getpid()))
        if (c.pid != call_window.pid() && c.pid != app.pid()) out.push_back(c);
      return out;
    };
    (void)eventually([&] { return std::ranges::all_of(orphans(), [](const ProcStat& c) { return c.state == 'Z'; }); },
                     grace);
    std::vector<std::string> running;
    for (const auto& c : orphans()) {
      if (c.state != 'Z') {
        running.push_back(fmt::format("{} ({})", c.comm, c.pid));
        ::kill(c.pid, SIGKILL);
      }
      ::waitpid(c.pid, nullptr, 0);
    }
    if (!running.empty())
      std::printf("[ e2e ] still running %s: %s\n", when.c_str(), fmt::format("{}", fmt::join(running, ", ")).c_str());
    return running;
  }

  testing_support::X11Windows x;
  testing_support::StatusNotifierHost host;
  e2e::NotificationWatch notifications;
  e2e::ScriptedService svc;
  stdfs::path root;
  std::unique_ptr<secrets::SecretStore> keyring;
  std::unique_ptr<e2e::Conversation> conversation;
  process::Child call_window;
  process::Child app;
  int launches = 0;
};

TEST_F(Road, RecordCrashResumeOutageAndQuit) {
  // --- 1. Start, signed in, with the call window open ---
  const Launch first_launch = launch();
  ASSERT_GT(first_launch.to_page, 0);
  std::this_thread::sleep_for(2s);  // let the page paint before the picture
  screenshot("idle");

  // --- 2. A recording from the tray, two voices for about a minute ---
  const stdfs::path first = start_recording();
  ASSERT_FALSE(first.empty());
  const auto rec_start = Steady::now();
  const double cpu_at_start = proc_stat(app.pid()).value_or(ProcStat{}).cpu_seconds;
  RssSampler rss(app.pid());
  conversation->start();
  ASSERT_TRUE(while_running([&] { return meeting(first).has_value(); }, kSlack)) << "no live meeting\n" << log();
  ASSERT_TRUE(while_running([&] { return chunks_stored(first) >= 1; }, kSlack)) << "no first chunk\n" << log();
  std::this_thread::sleep_for(15s);
  screenshot("recording");
  const auto capture = capture_pid();
  EXPECT_TRUE(capture.has_value()) << "no capture program under vornic-desktop";
  // Chunks 1 and 2 come from the ticks at about 30 and 60 s.
  ASSERT_TRUE(while_running([&] { return chunks_stored(first) >= 3; }, 2 * (kTick + kDecode))) << log();
  const double capture_cpu = capture ? proc_stat(*capture).value_or(ProcStat{}).cpu_seconds : 0;
  conversation->stop();
  const double recorded = seconds_since(rec_start);
  const double cpu = proc_stat(app.pid()).value_or(ProcStat{}).cpu_seconds - cpu_at_start;
  const double peak_rss = rss.stop();
  EXPECT_GE(conversation->finished("mic_feed"), 3u);
  EXPECT_GE(conversation->finished("sys_out"), 3u);

  // The screen names the other side: in the marks, and on the system track's utterances; the microphone's
  // are the user's.
  std::set<std::string> names, speakers;
  const auto live_first = meeting(first);
  for (const json::Value& c : live_first->chunks) {
    for (const json::Value& mark : c["speaker_marks"]) names.insert(mark["name"].get<std::string>());
    for (const json::Value& segment : c["segments"]) speakers.insert(segment["speaker"].get<std::string>());
  }
  EXPECT_TRUE(names.count(kCallName)) << "the call window's speaker is not in the chunks' marks: "
                                      << fmt::format("{}", fmt::join(names, ", ")) << "\n"
                                      << log();
  // System speech heard before the first mark was read keeps the numbered default label; a slow machine
  // (a sanitized build) reads the first name later.
  EXPECT_TRUE(speakers.count("Анна")) << "the microphone's utterances are not the user's";
  EXPECT_TRUE(speakers.count(kCallName)) << "no utterance is named from the call window";
  for (const std::string& s : speakers)
    EXPECT_TRUE(s == "Анна" || s == kCallName || s.starts_with("Спикер ")) << "unexpected speaker " << s;

  // --- 3. Stop from the tray: the meeting is completed once, the summary notified, the folder cleaned ---
  const auto stop_at = Steady::now();
  ASSERT_NO_FATAL_FAILURE(click("Остановить запись"));
  ASSERT_TRUE(while_running([&] { return finished(first); }, kDecode + kSlack)) << "the meeting was never finished\n"
                                                                                << log();
  const double stop_to_complete = seconds_since(stop_at);
  ASSERT_NO_FATAL_FAILURE(expect_delivered_once(first));
  EXPECT_GE(meeting(first)->duration_sec, static_cast<int64_t>(recorded) - 5) << "the finished meeting's length";
  ASSERT_NO_FATAL_FAILURE(expect_cleaned_up(first));
  if (capture) {
    EXPECT_FALSE(proc_stat(*capture).has_value()) << "the capture program outlived its recording";
  }

  // The watcher's first poll comes 20 s after the completion, and the service says "done" at once.
  const auto summary = notifications.wait_for("Итог готов", 20s + kSlack);
  if (!summary) {
    std::string seen;
    for (const auto& n : notifications.seen()) seen += "«" + n.summary + "» " + n.body + "\n";
    FAIL() << "no notification «Итог готов» on the bus; seen:\n" << seen << log();
  }
  EXPECT_EQ(summary->app_name, "Vornic");
  EXPECT_NE(summary->body.find(" · задач: 1. Откройте Vornic — итог там."), std::string::npos) << summary->body;
  EXPECT_NE(summary->body.find("Встреча: "), std::string::npos) << summary->body;
  // The page opens the meeting on "summary-ready": it asks for it once more than the watcher did.
  const std::string detail = "/meetings/" + meeting(first)->id;
  EXPECT_TRUE(while_running([&] { return svc.count("GET", detail) >= 2; }, kSlack))
      << "the page did not open the meeting";
  std::this_thread::sleep_for(2s);
  screenshot("summary");

  // --- 4. Crash in the middle of speech, then the next start resumes the recording ---
  const stdfs::path second = start_recording();
  ASSERT_FALSE(second.empty());
  conversation->start();
  ASSERT_TRUE(while_running([&] { return chunks_stored(second) >= 2; }, kTick + kDecode)) << log();
  const auto orphan = capture_pid();
  ASSERT_TRUE(orphan.has_value());
  // Well clear of the next tick, with a phrase being spoken.
  std::this_thread::sleep_for(8s);
  ASSERT_TRUE(while_running([&] { return conversation->speaking(); }, 30s));
  const auto started = pipeline::Meta::load(second);
  ASSERT_TRUE(started);
  ASSERT_TRUE(app.signal(SIGKILL));
  const auto killed_at = std::chrono::system_clock::now();
  (void)app.wait();
  const WavFill at_kill = wav_fill(second / "mic.wav");
  conversation->stop();
  // The orphaned capture program notices within its 2 s supervision period and stops by itself.
  int capture_status = -1;
  EXPECT_TRUE(eventually([&] { return ::waitpid(*orphan, &capture_status, WNOHANG) == *orphan; }, 30s))
      << "the capture program went on after its parent died";
  EXPECT_TRUE(WIFEXITED(capture_status) && WEXITSTATUS(capture_status) == 0) << "capture status " << capture_status;
  end_orphans("10 s after the crash", 10s);
  ASSERT_TRUE(stdfs::exists(data() / "running")) << "the crash marker stays after a kill";
  EXPECT_FALSE(finished(second));

  const Launch relaunch = launch();
  ASSERT_GT(relaunch.to_page, 0);
  EXPECT_EQ(log_count("Прошлый запуск завершился неожиданно"), 1u) << log();
  ASSERT_TRUE(while_running([&] { return finished(second); }, kDecode + kSlack))
      << "the leftover recording never reached the service\n"
      << log();
  ASSERT_NO_FATAL_FAILURE(expect_delivered_once(second));
  ASSERT_NO_FATAL_FAILURE(expect_cleaned_up(second));
  // All the microphone audio that the header counted went out, and the header lagged its data by < 5 s.
  const auto resumed = pipeline::live::State::load(second);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->offsets[0], at_kill.declared) << "samples of mic.wav consumed";
  EXPECT_LT(at_kill.written - at_kill.declared, kHeaderEvery) << "microphone audio lost at the kill";
  const double before_kill = std::chrono::duration<double>(killed_at - started->started_at).count();
  const double missing = before_kill - static_cast<double>(at_kill.declared) / kRate;

  // --- 5. An outage of the service during a recording: everything arrives once it is back ---
  const stdfs::path third = start_recording();
  ASSERT_FALSE(third.empty());
  conversation->start();
  ASSERT_TRUE(while_running([&] { return chunks_stored(third) >= 1; }, kSlack)) << log();
  svc.set_online(false);
  const size_t refused_before = log_count("не отправлен (повторю)");
  // The tick at about 30 s writes its chunk and cannot send it.
  EXPECT_TRUE(while_running([&] { return log_count("не отправлен (повторю)") > refused_before; }, kTick + kDecode))
      << log();
  EXPECT_EQ(pipeline::live::Live::pending_chunks(third).size(), 1u);
  svc.set_online(true);
  conversation->stop();
  ASSERT_NO_FATAL_FAILURE(click("Остановить запись"));
  ASSERT_TRUE(while_running([&] { return finished(third); }, kDecode + kSlack)) << log();
  ASSERT_NO_FATAL_FAILURE(expect_delivered_once(third));
  EXPECT_GE(chunks_stored(third), 3u) << "the chunk before, the one held in the outage and the final one";
  ASSERT_NO_FATAL_FAILURE(expect_cleaned_up(third));

  // --- 6. Quit from the tray: exit code 0, no crash marker, no child left ---
  ASSERT_NO_FATAL_FAILURE(click("Выход"));
  auto st = app.wait_for(kStartUp);
  ASSERT_TRUE(st) << "still running after the tray's quit\n" << log();
  EXPECT_TRUE(st->success()) << "exit code " << st->code << ", signal " << st->signal;
  EXPECT_FALSE(stdfs::exists(data() / "running")) << "the quit removes the crash marker";
  EXPECT_TRUE(end_orphans("5 s after the quit", 5s).empty()) << "children of vornic-desktop outlived it";
  EXPECT_TRUE(pipeline::pending(recordings()).empty()) << "a recording was left unsent";

  std::printf(
      "[ e2e ] figures:\n"
      "[ e2e ]   launch to window: %.1f s, to the page's first request: %.1f s (after the crash: %.1f s, %.1f s)\n"
      "[ e2e ]   resident memory of vornic-desktop while recording: %.0f MiB at most\n"
      "[ e2e ]   CPU time of vornic-desktop: %.1f s per minute of recording (vornic-capture: %.1f s)\n"
      "[ e2e ]   stop to completed meeting: %.1f s\n"
      "[ e2e ]   the kill: %.1f s after the start, %.1f s of microphone audio not sent (header behind by %.1f s)\n",
      first_launch.to_window, first_launch.to_page, relaunch.to_window, relaunch.to_page, peak_rss, cpu * 60 / recorded,
      capture_cpu * 60 / recorded, stop_to_complete, before_kill, missing,
      static_cast<double>(at_kill.written - at_kill.declared) / kRate);
}

}  // namespace
}  // namespace vornic_desktop
