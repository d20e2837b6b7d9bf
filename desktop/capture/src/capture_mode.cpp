#include "capture_mode.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "log.h"
#include "pulse_audio.h"
#include "speaker/frame_output.h"
#include "supervisor.h"
#include "window_file.h"
#include "x11_windows.h"

namespace vornic_capture {
namespace {

// Self-pipe: the handler only writes the signal's number; the main thread does the work.
int gSignalPipe[2] = {-1, -1};

void onSignal(int signo) {
  const int saved = errno;
  const char b = static_cast<char>(signo);
  (void)!::write(gSignalPipe[1], &b, 1);
  errno = saved;
}

bool installSignalHandlers() {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

// Waits up to the given time; true when a stop signal arrived.
bool waitForStop(int ms) {
  pollfd p{gSignalPipe[0], POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;  // the next tick comes a little early: harmless
    return r > 0;
  }
}

// Creates the file empty for appending; a path that cannot be used is said once, with what goes unwritten.
int openEmptied(const std::optional<std::string>& path, std::string_view unwritten) {
  if (!path) return -1;
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) logLine("не открыть " + *path + ": " + std::strerror(errno) + " — " + std::string(unwritten));
  return fd;
}

// The speaker detection as the receiver of a watch's frames.
class SpeakerSink final : public FrameSink {
 public:
  explicit SpeakerSink(FrameOutput::Options options) : out_(std::move(options)) {}
  bool busy() const override { return out_.isBusy(); }
  void frame(Image&& image) override {
    Bitmap b;
    b.width = image.width;
    b.height = image.height;
    b.stride = image.stride;
    b.pixels = std::move(image.pixels);
    b.opaque = image.opaque;
    out_.onFrame(std::move(b));
  }
  void stopped(const std::string& description) override { out_.streamStopped(description); }
  bool failed() const override { return out_.failed(); }
  void close() override { out_.close(); }

 private:
  FrameOutput out_;
};

std::function<std::shared_ptr<FrameSink>()> frameSinkFactory(const CaptureRun& run, const CommandLine& cl) {
  return [&run, &cl]() -> std::shared_ptr<FrameSink> {
    FrameOutput::Options o;
    if (run.marksFd >= 0) o.marksPath = cl.marks;
    if (run.rosterFd >= 0) o.rosterPath = cl.roster;
    o.t0 = run.startTime;
    return std::make_shared<SpeakerSink>(std::move(o));
  };
}

}  // namespace

int runCapture(const CommandLine& cl, pid_t parentPid) {
  // A reader that closes our standard error must not end the recording.
  ::signal(SIGPIPE, SIG_IGN);
  SystemClock clock;
  CaptureRun run;
  run.startTime = clock.now();
  run.parentPid = parentPid;

  auto wav = WavWriter::create(cl.audio, clock);
  if (!wav) {
    logLine("ошибка: " + wav.error().message);
    return 1;
  }
  run.wav = std::move(*wav);
  PulseAudioSource audio;
  auto stream = audio.start(*run.wav);
  if (!stream) {
    logLine("ошибка: " + stream.error().message);
    return 1;
  }
  run.audioStream = std::move(*stream);
  run.lastRestart = clock.now();
  logLine("пишу системный звук -> " + cl.audio);

  if (cl.windowFile) {
    run.windowFile = cl.windowFile;
    run.roomFile = roomPathFor(*cl.windowFile);
  }
  run.marksFd = openEmptied(cl.marks, "говорящих с экрана не отмечаю");
  run.rosterFd = openEmptied(cl.roster, "состав участников не пишу");
  if (!installSignalHandlers()) {
    logLine("ошибка: не установить обработчики сигналов");
    return 1;
  }

  std::unique_ptr<X11WindowSystem> windows;
  if (run.marksFd >= 0) {
    auto opened = X11WindowSystem::open();
    if (opened) windows = std::move(*opened);
    else logLine("нет дисплея — окно звонка не смотрю, пишу только звук");
  }

  Supervisor sup({clock, audio, windows.get(), [] { return ::getppid(); }, frameSinkFactory(run, cl)}, run);
  while (sup.tick() == Supervisor::Next::Continue) {
    if (waitForStop(2000)) break;
  }
  sup.shutdown();
  return 0;
}

}  // namespace vornic_capture
