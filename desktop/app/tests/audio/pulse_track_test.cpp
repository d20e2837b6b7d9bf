// The microphone track and the recording backend against real PulseAudio servers: the test desktop's
// (speech played into its virtual microphone) and a private daemon that the test kills and restarts.
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "audio/backend.h"
#include "audio/capture_helper.h"
#include "audio/device_track.h"
#include "diag/log.h"
#include "platform/process.h"
#include "support/test_dir.h"
#include "wav_test_util.h"

namespace vornic_desktop::audio {
namespace {

using namespace std::chrono_literals;
using audio::testing::read_wav;
using audio::testing::WavFile;

bool pulse_reachable() {
  if (!std::getenv("PULSE_SERVER")) return false;
  auto r = process::run({"pactl", "info"}, 5000ms);
  return r && r->status.success();
}

class PulseTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::fresh_test_dir("pulse");
    log_path_ = dir_ / "test.log";
    log_fd_ = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    diag::log::set_output(log_fd_);
    if (const char* s = std::getenv("PULSE_SERVER")) saved_pulse_ = s;
  }
  void TearDown() override {
    if (saved_pulse_) ::setenv("PULSE_SERVER", saved_pulse_->c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
    diag::log::set_output(2);
    ::close(log_fd_);
    if (HasFailure()) std::fprintf(stderr, "%s", fs::read_file(log_path_).value_or("").c_str());
    stdfs::remove_all(dir_);
  }
  std::string log_text() { return fs::read_file(log_path_).value_or(""); }
  // Polls the log until it holds `what` (after position `from`), with a deadline generous enough for a
  // loaded machine; true when it came.
  bool wait_for_log(std::string_view what, size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const std::string text = log_text();
      if (text.size() > from && text.find(what, from) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  stdfs::path dir_, log_path_;
  int log_fd_ = -1;
  std::optional<std::string> saved_pulse_;
};

// Loudness per 10 ms window, for comparing what was played with what was recorded.
std::vector<double> envelope(const std::vector<int16_t>& s, uint32_t rate) {
  const size_t win = rate / 100;
  std::vector<double> out;
  for (size_t i = 0; i + win <= s.size(); i += win) {
    double e = 0;
    for (size_t k = 0; k < win; ++k) e += double(s[i + k]) * s[i + k];
    out.push_back(std::sqrt(e / win));
  }
  return out;
}

// Best normalised correlation of b inside a over every shift.
double best_correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double best = -1;
  for (size_t lag = 0; lag + b.size() <= a.size(); ++lag) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < b.size(); ++i) ma += a[lag + i], mb += b[i];
    ma /= b.size(), mb /= b.size();
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < b.size(); ++i) {
      const double x = a[lag + i] - ma, y = b[i] - mb;
      sab += x * y, saa += x * x, sbb += y * y;
    }
    if (saa > 0 && sbb > 0) best = std::max(best, sab / std::sqrt(saa * sbb));
  }
  return best;
}

TEST_F(PulseTrack, SpeechPlayedIntoTheMicrophoneLandsInMicWav) {
  if (!pulse_reachable()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset or pactl info fails)";
  const auto speech = dir_ / "speech.wav";
  auto made =
      process::run({"espeak-ng", "-w", speech.string(), "Hello, this is a test of the microphone track."}, 20000ms);
  ASSERT_TRUE(made && made->status.success());

  const auto t0 = std::chrono::steady_clock::now();
  auto track = DeviceTrack::start(wav::DeviceKind::Microphone, dir_ / "mic.wav");
  ASSERT_TRUE(track) << track.error().full();
  std::this_thread::sleep_for(500ms);
  auto played = process::run({"paplay", "-d", "mic_feed", speech.string()}, 30000ms);
  ASSERT_TRUE(played && played->status.success()) << (played ? played->err : played.error().full());
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(track->stop());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(track->stop()) << "idempotent";

  auto rec = read_wav(dir_ / "mic.wav");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->rate, 16000u);
  EXPECT_EQ(rec->channels, 1);
  EXPECT_EQ(rec->bits, 16);
  EXPECT_EQ(rec->data_size, rec->file_size - 44);
  EXPECT_NEAR(rec->samples.size() / 16000.0, elapsed, 0.6) << "the track keeps step with the wall clock";

  auto src = read_wav(speech);
  ASSERT_TRUE(src);
  const double corr = best_correlation(envelope(rec->samples, 16000), envelope(src->samples, src->rate));
  EXPECT_GT(corr, 0.8) << "the recorded loudness follows the speech played";
  EXPECT_NE(log_text().find("Запись Microphone: "), std::string::npos);
}

// A PulseAudio daemon of the test's own, on its own socket, with one null sink whose monitor is the
// default source.
class PrivatePulse {
 public:
  explicit PrivatePulse(stdfs::path dir) : dir_(std::move(dir)) {}
  Status start() {
    (void)stdfs::remove(socket());
    daemon_ = TRY(process::spawn(
        // Off the session bus (and X11 bus autolaunch): the desktop's own daemon holds the bus name.
        {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + dir_.string(), "pulseaudio",
         "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + socket().string(), "-L",
         "module-null-sink sink_name=feed rate=48000 channels=2", "-L",
         "module-remap-source master=feed.monitor source_name=private_mic"},
        {process::Stdio::null(), process::Stdio::null(), process::Stdio::null()}));
    for (int i = 0; i < 100; ++i) {
      auto r = process::run({"pactl", "set-default-source", "private_mic"}, 2000ms);
      if (r && r->status.success()) break;
      std::this_thread::sleep_for(100ms);
    }
    // An idle null sink renders in 2 s blocks; a low-latency player keeps its monitor ticking.
    feeder_ = TRY(process::spawn({"pacat", "-d", "feed", "--latency-msec=20", "--raw", "/dev/zero"},
                                 {process::Stdio::null(), process::Stdio::null(), process::Stdio::null()}));
    return {};
  }
  void kill() {
    if (feeder_) (void)feeder_->signal(SIGKILL), (void)feeder_->wait();
    if (daemon_) (void)daemon_->signal(SIGKILL), (void)daemon_->wait();
    feeder_.reset();
    daemon_.reset();
  }
  ~PrivatePulse() { kill(); }
  stdfs::path socket() const { return dir_ / "native"; }

 private:
  stdfs::path dir_;
  std::optional<process::Child> daemon_, feeder_;
};

TEST_F(PulseTrack, ServerLostMidRecordingGivesAFilledGapAReconnectAndAValidFile) {
  if (!pulse_reachable()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset or pactl info fails)";
  PrivatePulse pulse(dir_);
  ::setenv("PULSE_SERVER", ("unix:" + pulse.socket().string()).c_str(), 1);
  ASSERT_TRUE(pulse.start());

  const auto t0 = std::chrono::steady_clock::now();
  auto track = DeviceTrack::start(wav::DeviceKind::Microphone, dir_ / "mic.wav");
  ASSERT_TRUE(track) << track.error().full();
  std::this_thread::sleep_for(1500ms);
  pulse.kill();
  ASSERT_TRUE(wait_for_log("Microphone: устройство недоступно (")) << log_text();
  std::this_thread::sleep_for(2500ms);  // an outage longer than 1.5 s
  ASSERT_TRUE(pulse.start());
  const auto first_open = log_text().find("Запись Microphone: ");
  ASSERT_NE(first_open, std::string::npos);
  EXPECT_TRUE(wait_for_log("Запись Microphone: ", first_open + 1)) << "reopened after the restart";
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(track->stop());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  const std::string log = log_text();
  EXPECT_NE(log.find("ERROR vornic_desktop::audio::wav] ошибка аудиопотока: "), std::string::npos) << log;
  EXPECT_NE(log.find("Microphone: поток остановился — переподключаю"), std::string::npos);
  EXPECT_NE(log.find("Microphone: устройство недоступно ("), std::string::npos);
  EXPECT_NE(log.find("Дорожка: пропуск "), std::string::npos) << "the outage is longer than 1.5 s";
  const auto opened = log.find("Запись Microphone: ");
  ASSERT_NE(opened, std::string::npos);
  EXPECT_NE(log.find("Запись Microphone: ", opened + 1), std::string::npos) << "reopened after the restart";

  auto rec = read_wav(dir_ / "mic.wav");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->data_size, rec->file_size - 44);
  EXPECT_NEAR(rec->samples.size() / 16000.0, elapsed, 0.6) << "the gap is filled with silence";
}

TEST_F(PulseTrack, ChangedDefaultInputIsSwitchedToWithinAFewSeconds) {
  if (!pulse_reachable()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset or pactl info fails)";
  PrivatePulse pulse(dir_);
  ::setenv("PULSE_SERVER", ("unix:" + pulse.socket().string()).c_str(), 1);
  ASSERT_TRUE(pulse.start());

  auto track = DeviceTrack::start(wav::DeviceKind::Microphone, dir_ / "mic.wav");
  ASSERT_TRUE(track) << track.error().full();
  std::this_thread::sleep_for(500ms);
  auto moved = process::run({"pactl", "set-default-source", "feed.monitor"}, 5000ms);
  ASSERT_TRUE(moved && moved->status.success());
  EXPECT_TRUE(wait_for_log("устройство «feed.monitor»")) << "reopened on the new default";
  ASSERT_TRUE(track->stop());

  const std::string log = log_text();
  const auto changed = log.find(
      "INFO  vornic_desktop::audio::wav] Microphone: устройство сменилось «private_mic» -> "
      "«feed.monitor» — переключаюсь");
  ASSERT_NE(changed, std::string::npos) << log;
  const auto stopped = log.find("Microphone: поток остановился — переподключаю", changed);
  ASSERT_NE(stopped, std::string::npos) << "the change is followed by the reconnect";
  EXPECT_NE(log.find("устройство «feed.monitor»", stopped), std::string::npos) << "reopened on the new default";
}

// Stands in for the capture program: optionally writes its file, optionally fails to stop.
struct FakeCapture : SystemCapture {
  bool make_file = false;
  bool fail_stop = false;
  int stops = 0;
  Status start(const stdfs::path& wav) override {
    if (make_file) (void)fs::write_file(wav, "");
    return {};
  }
  Status stop() override {
    ++stops;
    if (fail_stop) return fail("не остановился");
    return {};
  }
};

TEST_F(PulseTrack, BackendWithoutAMicrophoneRecordsSystemAudioAlone) {
  ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "nobody-here").string()).c_str(), 1);
  struct Case {
    bool make_file, fail_stop, system_given;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, true}};
  for (const auto& c : cases) {
    auto capture = std::make_unique<FakeCapture>();
    capture->make_file = c.make_file;
    capture->fail_stop = c.fail_stop;
    FakeCapture* fake = capture.get();
    DualTrackBackend backend(std::move(capture));
    const auto rec = dir_ / ("rec" + std::to_string(c.make_file) + std::to_string(c.fail_stop));
    ASSERT_TRUE(backend.start(rec)) << "the capture program alone is enough";
    EXPECT_FALSE(backend.mic_ok());
    EXPECT_TRUE(backend.system_ok());
    EXPECT_EQ(stdfs::file_size(rec / "mic.wav"), 44u) << "header only after the failed first stream";
    auto tracks = backend.stop();
    ASSERT_TRUE(tracks) << tracks.error().full();
    EXPECT_EQ(fake->stops, 1);
    EXPECT_EQ(tracks->mic, rec / "mic.wav");
    EXPECT_EQ(tracks->system.has_value(), c.system_given);
    EXPECT_EQ(log_text().find("Ошибка остановки системного звука: не остановился") != std::string::npos, c.fail_stop);
  }
}

TEST_F(PulseTrack, BackendWithoutACaptureProgramRecordsTheMicrophoneAlone) {
  if (!pulse_reachable()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset or pactl info fails)";
  capture::HelperOptions none;
  none.find = [] { return std::optional<stdfs::path>(); };
  DualTrackBackend backend(std::make_unique<capture::Helper>(none));
  const auto rec = dir_ / "rec";
  ASSERT_TRUE(backend.start(rec));
  EXPECT_TRUE(backend.mic_ok());
  EXPECT_FALSE(backend.system_ok());
  EXPECT_EQ(backend.mic_in_use_by_other_app(), std::nullopt);
  EXPECT_NE(log_text().find("WARN  vornic_desktop::audio] Системный звук не пишется: не найден vornic-capture"),
            std::string::npos);
  std::this_thread::sleep_for(1s);
  auto tracks = backend.stop();
  ASSERT_TRUE(tracks) << tracks.error().full();
  EXPECT_EQ(tracks->dir, rec);
  EXPECT_EQ(tracks->mic, rec / "mic.wav");
  EXPECT_FALSE(tracks->system);
  EXPECT_LE(tracks->started_at, tracks->ended_at);
  EXPECT_GT(read_wav(tracks->mic)->samples.size(), 8000u);
  EXPECT_FALSE(backend.mic_ok());
  auto again = backend.stop();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "запись не идёт");
}

TEST_F(PulseTrack, BackendWithTheRealCaptureProgramGivesBothTracks) {
  if (!pulse_reachable()) GTEST_SKIP() << "no PulseAudio server (PULSE_SERVER unset or pactl info fails)";
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for the capture program";
  const stdfs::path program = VORNIC_TEST_CAPTURE_BIN;
  if (!stdfs::exists(program)) GTEST_SKIP() << "vornic-capture is not built at " << program;
  capture::HelperOptions options;
  options.find = [program] { return std::optional<stdfs::path>(program); };
  options.log_file = [this] { return diag::open_log_file(dir_ / "logs"); };
  DualTrackBackend backend(std::make_unique<capture::Helper>(options));
  const auto rec = dir_ / "запись 1";
  ASSERT_TRUE(backend.start(rec));
  EXPECT_TRUE(backend.mic_ok());
  EXPECT_TRUE(backend.system_ok()) << fs::read_file(dir_ / "logs" / "app.log").value_or("");
  std::this_thread::sleep_for(2s);
  auto tracks = backend.stop();
  ASSERT_TRUE(tracks);
  ASSERT_TRUE(tracks->system);
  EXPECT_EQ(*tracks->system, rec / "system.wav");
  auto sys = read_wav(*tracks->system);
  ASSERT_TRUE(sys);
  EXPECT_EQ(sys->rate, 16000u);
  EXPECT_EQ(sys->data_size, sys->file_size - 44) << "the capture program completed its file on SIGINT";
  EXPECT_GT(read_wav(tracks->mic)->samples.size(), 16000u);
  EXPECT_TRUE(backend.system_ok()) << "stop keeps the value of the last start";
}

TEST_F(PulseTrack, NoServerAndNoCaptureProgramIsAFailedStart) {
  ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "nobody-here").string()).c_str(), 1);
  auto track = DeviceTrack::start(wav::DeviceKind::Microphone, dir_ / "mic.wav");
  ASSERT_FALSE(track);
  EXPECT_NE(track.error().full().find("PulseAudio"), std::string::npos) << track.error().full();
  EXPECT_EQ(stdfs::file_size(dir_ / "mic.wav"), 44u) << "header only";

  capture::HelperOptions none;
  none.find = [] { return std::optional<stdfs::path>(); };
  DualTrackBackend backend(std::make_unique<capture::Helper>(none));
  auto st = backend.start(dir_ / "rec");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "нет доступа ни к микрофону, ни к звуку собеседников — проверьте разрешения в Системных настройках");
  EXPECT_NE(log_text().find("Микрофон не пишется: "), std::string::npos);
  EXPECT_FALSE(backend.stop());
}

}  // namespace
}  // namespace vornic_desktop::audio
