// vornic-capture as the desktop application runs it, against a real PulseAudio server.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace vornic_capture::testing;
using namespace std::chrono_literals;

namespace {

const std::string kBin = VORNIC_CAPTURE_BIN;
using Steady = std::chrono::steady_clock;

#define REQUIRE_PULSE() \
  if (!pulseAvailable()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset or pactl info fails)"

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// RMS per 20 ms: comparable across sample rates.
std::vector<double> envelope(const Pcm& p) {
  const size_t win = static_cast<size_t>(p.rate / 50);
  std::vector<double> e;
  for (size_t i = 0; i + win <= p.samples.size(); i += win) {
    double s = 0;
    for (size_t j = i; j < i + win; ++j) s += double(p.samples[j]) * p.samples[j];
    e.push_back(std::sqrt(s / win));
  }
  return e;
}

// The best normalised correlation of needle against haystack over all offsets.
double bestCorrelation(const std::vector<double>& hay, const std::vector<double>& needle) {
  double best = 0;
  for (size_t off = 0; off + needle.size() <= hay.size(); ++off) {
    double sxy = 0, sxx = 0, syy = 0, mx = 0, my = 0;
    for (size_t i = 0; i < needle.size(); ++i) mx += hay[off + i], my += needle[i];
    mx /= needle.size(), my /= needle.size();
    for (size_t i = 0; i < needle.size(); ++i) {
      const double x = hay[off + i] - mx, y = needle[i] - my;
      sxy += x * y, sxx += x * x, syy += y * y;
    }
    if (sxx > 0 && syy > 0) best = std::max(best, sxy / std::sqrt(sxx * syy));
  }
  return best;
}

// A freshly started sound server delivers nothing from a monitor for its first second or two. A user's
// server has long been running; wait here until a monitor stream flows, so that start-up delay is not
// taken for a gap in the recording.
void warmUpSystemAudio(const TempDir& dir) {
  static bool warm = false;
  if (warm) return;
  const std::string raw = dir.file("warm-up.raw");
  Child rec = spawnChild({"/usr/bin/parec", "-d", "sys_out.monitor", "--format=float32le", "--rate=48000",
                          "--channels=1", "--latency-msec=20"},
                         {}, dir.file("warm-up.err"), raw);
  const auto until = Steady::now() + 10s;
  std::error_code ec;
  while (Steady::now() < until && std::filesystem::file_size(raw, ec) < 48000 * 4 / 2)
    std::this_thread::sleep_for(50ms);
  ::kill(rec.pid, SIGINT);
  waitChild(rec.pid, 5000);
  warm = true;
}

class CaptureProcess : public ::testing::Test {
 protected:
  Child start(std::vector<std::string> extra, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{kBin};
    argv.insert(argv.end(), extra.begin(), extra.end());
    env.push_back("DISPLAY=");  // audio needs no display
    started = Steady::now();
    return children.spawn(argv, env, dir.file("stderr.txt"));
  }
  // Returns once the run is past its start-up: files emptied and the signal handlers in place.
  Child startRecording(std::vector<std::string> env = {}) {
    Child c = start({"--audio", wav(), "--marks", dir.file("speakers.jsonl"), "--roster", dir.file("roster.jsonl"),
                     "--window-file", dir.file("window.txt")},
                    env);
    EXPECT_TRUE(waitForText(c.stderrPath, "пишу системный звук -> " + wav(), 30000)) << c.stderrText();
    ready = Steady::now();  // system.wav's time origin lies before this
    // Written once the handlers are installed; a signal before that would end the program outright.
    EXPECT_TRUE(waitForText(c.stderrPath, "нет дисплея — окно звонка не смотрю", 30000)) << c.stderrText();
    return c;
  }
  // Sends the signal and checks the orderly stop: exit 0, "остановлено" last, header matching the file.
  void stopAndCheck(const Child& c, int signo, int second = 0) {
    signalled = Steady::now();
    ::kill(c.pid, signo);
    if (second) ::kill(c.pid, second);
    EXPECT_EQ(waitChild(c.pid, 30000), 0);
    stopped = Steady::now();
    const auto ls = lines(c.stderrText());
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls.back(), "[capture] остановлено");
    EXPECT_EQ(std::count(ls.begin(), ls.end(), "[capture] остановлено"), 1);
    const std::string b = readFile(wav());
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
  }
  // Recorded seconds against the wall time of the run: never more than the process lived, and the
  // final fill leaves at most half a second missing of the time from start-up to the signal.
  void expectLengthMatchesWallTime() {
    const double recorded = (std::filesystem::file_size(wav()) - 44) / 32000.0;
    const double lived = std::chrono::duration<double>(stopped - started).count();
    const double recording = std::chrono::duration<double>(signalled - ready).count();
    EXPECT_LE(recorded, lived + 0.05);
    EXPECT_GE(recorded, recording - 0.5 - 0.01);
  }
  std::string wav() const { return dir.file("system.wav"); }

  TempDir dir;
  Steady::time_point started, ready, signalled, stopped;
  Children children;
};

// The data size in the header of a WAV file, 0 while there is no header.
uint32_t headerDataBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string h(44, '\0');
  if (!in.read(h.data(), 44)) return 0;
  return le32(h, 40);
}

TEST_F(CaptureProcess, UsageErrorsGiveTheUsageLineAndCode2) {
  const std::string usage =
      "[capture] использование: vornic-capture --audio system.wav [--marks speakers.jsonl] | --test-image "
      "frame.png\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--audio"}, {"--marks", "m.jsonl"}}) {
    Child c = start(args);
    EXPECT_EQ(waitChild(c.pid, 30000), 2);
    EXPECT_EQ(c.stderrText(), usage);
  }
}

TEST_F(CaptureProcess, NoSoundServerIsAStartFailure) {
  Child c = start({"--audio", wav()}, {"PULSE_SERVER=unix:" + dir.file("no-such-socket")});
  EXPECT_EQ(waitChild(c.pid, 30000), 1);
  const auto ls = lines(c.stderrText());
  ASSERT_EQ(ls.size(), 1u) << c.stderrText();
  EXPECT_TRUE(ls[0].starts_with("[capture] ошибка: ")) << ls[0];
  EXPECT_EQ(std::filesystem::file_size(wav()), 44u);
}

TEST_F(CaptureProcess, SpeechPlayedIntoTheSinkLandsInSystemWav) {
  REQUIRE_PULSE();
  const std::string speech = dir.file("speech.wav");
  ASSERT_EQ(
      runCommand({"/usr/bin/espeak-ng", "-w", speech, "One two three, the quick brown fox jumps over the lazy dog"}),
      0);
  warmUpSystemAudio(dir);
  for (const char* old : {"speakers.jsonl", "roster.jsonl"}) std::ofstream(dir.file(old)) << "old line\n";
  Child c = startRecording();
  // The files are emptied just after the start-up line, so give the program a moment.
  EXPECT_TRUE(waitForSize(dir.file("speakers.jsonl"), 0, 30000));
  EXPECT_TRUE(waitForSize(dir.file("roster.jsonl"), 0, 30000));
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(runCommand({"/usr/bin/paplay", "-d", "sys_out", speech}), 0);
  std::this_thread::sleep_for(500ms);
  stopAndCheck(c, SIGINT);
  expectLengthMatchesWallTime();

  const Pcm recorded = readPcmWav(wav());
  EXPECT_EQ(recorded.rate, 16000);
  const double corr = bestCorrelation(envelope(recorded), envelope(readPcmWav(speech)));
  EXPECT_GT(corr, 0.8);
  EXPECT_EQ(c.stderrText().find("пропуск"), std::string::npos) << c.stderrText();  // no gap on a live sink
}

TEST_F(CaptureProcess, SigtermAndASecondSignalStillStopOnce) {
  REQUIRE_PULSE();
  Child c = startRecording();
  std::this_thread::sleep_for(1500ms);
  stopAndCheck(c, SIGTERM, SIGINT);
  expectLengthMatchesWallTime();
}

// A FIFO in place of window.txt neither stops the supervision loop nor the handling of SIGTERM.
TEST_F(CaptureProcess, AWindowFileThatIsAFifoDoesNotBlockTheStop) {
  REQUIRE_PULSE();
  ASSERT_EQ(::mkfifo(dir.file("window.txt").c_str(), 0600), 0);
  Child c = startRecording();
  std::this_thread::sleep_for(2500ms);  // past the second tick's read of the window file
  stopAndCheck(c, SIGTERM);
}

// A marks or roster path that cannot be opened is said once; the recording goes on without those files.
TEST_F(CaptureProcess, AnUnusableMarksPathIsSaidOnce) {
  REQUIRE_PULSE();
  const std::string marks = dir.file("no-folder/speakers.jsonl");
  const std::string roster = dir.file("no-folder/roster.jsonl");
  Child c = start({"--audio", wav(), "--marks", marks, "--roster", roster});
  const std::string said =
      "[capture] не открыть " + marks + ": No such file or directory — говорящих с экрана не отмечаю";
  EXPECT_TRUE(waitForText(c.stderrPath, said, 30000)) << c.stderrText();
  EXPECT_TRUE(waitForText(c.stderrPath,
                          "не открыть " + roster + ": No such file or directory — состав участников не пишу", 30000))
      << c.stderrText();
  std::this_thread::sleep_for(2500ms);  // past a second tick: nothing more is said about it
  stopAndCheck(c, SIGINT);
  const auto ls = lines(c.stderrText());
  EXPECT_EQ(std::count(ls.begin(), ls.end(), said), 1);
}

TEST_F(CaptureProcess, SigkillLeavesAFileReadableUpToItsLastHeader) {
  REQUIRE_PULSE();
  Child c = startRecording();
  // Past one header rewrite (80,000 samples = 5 s): poll for it, the sink's pace is not ours.
  const auto until = Steady::now() + 30s;
  while (headerDataBytes(wav()) < 160000u && Steady::now() < until) std::this_thread::sleep_for(100ms);
  ::kill(c.pid, SIGKILL);
  EXPECT_EQ(waitChild(c.pid, 5000), 128 + SIGKILL);
  const std::string b = readFile(wav());
  const uint32_t claimed = le32(b, 40);
  EXPECT_GE(claimed, 160000u);
  EXPECT_LE(claimed, b.size() - 44);
  EXPECT_LT(b.size() - 44 - claimed, 160000u);
  EXPECT_EQ(le32(b, 4), claimed + 36);
}

TEST_F(CaptureProcess, ADeadParentStopsTheProgram) {
  REQUIRE_PULSE();
  // Orphans come back to this process, so the grandchild can still be waited for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  started = Steady::now();
  pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    Child c = spawnChild({kBin, "--audio", wav()}, {"DISPLAY="}, dir.file("stderr.txt"));
    (void)!::write(fds[1], &c.pid, sizeof c.pid);
    // Die only once the program runs: a parent gone before it even started is no parent it knew.
    waitForText(c.stderrPath, "пишу системный звук -> ", 30000);
    ::_exit(0);
  }
  pid_t capture = -1;
  ASSERT_EQ(::read(fds[0], &capture, sizeof capture), static_cast<ssize_t>(sizeof capture));
  ::close(fds[0]);
  ::close(fds[1]);
  children.track(capture);
  EXPECT_EQ(waitChild(middle, 40000), 0);
  EXPECT_EQ(waitChild(capture, 30000), 0);
  const auto ls = lines(readFile(dir.file("stderr.txt")));
  ASSERT_GE(ls.size(), 3u);
  EXPECT_EQ(ls[ls.size() - 2], "[capture] родительский процесс завершился — останавливаюсь");
  EXPECT_EQ(ls.back(), "[capture] остановлено");
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A PulseAudio daemon of this test alone, on its own socket, so killing it disturbs no other test.
class PrivatePulse {
 public:
  explicit PrivatePulse(const TempDir& dir) : dir_(dir), socket_(dir.file("pulse-native")) {
    std::filesystem::create_directories(dir.file("pulse-run"));
    std::filesystem::create_directories(dir.file("pulse-home"));
  }
  ~PrivatePulse() { kill(); }
  std::string server() const { return "unix:" + socket_; }

  bool start() {
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + dir_.file("pulse-run"), "HOME=" + dir_.file("pulse-home"),
                                       "PULSE_SERVER=", "DBUS_SESSION_BUS_ADDRESS="};  // no bus: its name is taken
    daemon_ =
        spawnChild({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                    "--log-target=stderr", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_, "-L",
                    "module-null-sink sink_name=priv_out rate=48000 channels=2", "-L", "module-always-sink"},
                   env, dir_.file("pulse.log." + std::to_string(++starts_)))
            .pid;
    for (int i = 0; i < 100; ++i) {
      if (runCommand({"/usr/bin/pactl", "-s", server(), "info"}) == 0) {
        runCommand({"/usr/bin/pactl", "-s", server(), "set-default-sink", "priv_out"});
        // An idle null sink renders in 2 s blocks; a silent low-latency player keeps it ticking.
        player_ =
            spawnChild({"/usr/bin/pacat", "-s", server(), "-d", "priv_out", "--latency-msec=20", "--raw", "/dev/zero"},
                       {}, "/dev/null")
                .pid;
        return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The daemon keeps its socket but answers nothing.
  void freeze() { ::kill(daemon_, SIGSTOP); }

  void kill() {
    for (pid_t* p : {&player_, &daemon_}) {
      if (*p <= 0) continue;
      ::kill(*p, SIGKILL);
      waitChild(*p, 5000);
      *p = -1;
    }
  }

 private:
  const TempDir& dir_;
  std::string socket_;
  pid_t daemon_ = -1, player_ = -1;
  int starts_ = 0;
};

TEST_F(CaptureProcess, AKilledSoundServerIsRestartedAndTheGapFilled) {
  REQUIRE_PULSE();  // the private daemon needs the same packages as the shared one
  PrivatePulse pulse(dir);
  ASSERT_TRUE(pulse.start()) << readFile(dir.file("pulse.log.1")) << readFile(dir.file("pulse.log.2"));
  Child c = startRecording({"PULSE_SERVER=" + pulse.server()});
  std::this_thread::sleep_for(2500ms);
  pulse.kill();
  EXPECT_TRUE(waitForText(c.stderrPath, "системный звук не идёт — перезапускаю захват", 30000)) << c.stderrText();
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(pulse.start()) << readFile(dir.file("pulse.log.1")) << readFile(dir.file("pulse.log.2"));
  EXPECT_TRUE(waitForText(c.stderrPath, "системный звук снова пишется", 30000)) << c.stderrText();
  std::this_thread::sleep_for(1500ms);
  stopAndCheck(c, SIGINT);
  expectLengthMatchesWallTime();
  const std::string err = c.stderrText();
  EXPECT_NE(err.find("[capture] аудиопоток остановлен: "), std::string::npos) << err;
  EXPECT_NE(err.find("[capture] пропуск системного звука "), std::string::npos) << err;
}

TEST_F(CaptureProcess, ASoundServerThatDoesNotAnswerFailsTheStartInBoundedTime) {
  REQUIRE_PULSE();
  PrivatePulse pulse(dir);
  ASSERT_TRUE(pulse.start());
  pulse.freeze();
  Child c = start({"--audio", wav()}, {"PULSE_SERVER=" + pulse.server()});
  // The program's own time-out is what ends it: only that says "не отвечает". How long the start took
  // besides is the machine's speed, not the program's.
  EXPECT_EQ(waitChild(c.pid, 30000), 1);
  EXPECT_EQ(c.stderrText(), "[capture] ошибка: звуковой сервер не отвечает\n");
}

}  // namespace
