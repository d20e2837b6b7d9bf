// Helpers shared by the capture tests: a scratch folder and a capture of standard error.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vornic_capture::testing {

// A fresh folder under the system temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::filesystem::path path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Redirects fd 2 into a file while alive; text() gives what was written so far.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string text() const;
  std::vector<std::string> lines() const;

 private:
  int saved_ = -1;
  std::string path_;
};

std::string readFile(const std::string& path);
uint32_t le32(const std::string& bytes, size_t at);
int16_t le16s(const std::string& bytes, size_t at);

}  // namespace vornic_capture::testing

namespace vornic_capture::testing {

// A child process started from an argv, its standard error going to a file.
struct Child {
  pid_t pid = -1;
  std::string stderrPath;
  std::string stderrText() const { return readFile(stderrPath); }
};

// Starts argv[0] with the given extra environment entries ("NAME=value"; "NAME=" with nothing after
// the '=' removes NAME).
Child spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& stderrPath, const std::string& stdoutPath = "/dev/null");
// Waits up to timeoutMs for the child; its exit code, 128 + signal when killed, or -1 on time-out.
int waitChild(pid_t pid, int timeoutMs);

// The children of one test: whichever is still running when the object goes (a failed check returned
// early) is killed and reaped, the newest first, so no run goes on recording after its test.
class Children {
 public:
  Children() = default;
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  ~Children();
  // spawnChild, tracked.
  Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& stderrPath,
              const std::string& stdoutPath = "/dev/null");
  // A child started another way (and reaped by this process).
  void track(pid_t pid) { pids_.push_back(pid); }

 private:
  std::vector<pid_t> pids_;
};

// Runs `body` in a forked child whose files cannot grow past `bytes` (a disk that fills up: a write stops
// short, the next fails with EFBIG); the child's exit code (what `body` returned), or -1 when it did not
// exit normally.
int runWithFileLimit(rlim_t bytes, const std::function<int()>& body);
// Polls until the file holds the text, up to timeoutMs.
bool waitForText(const std::string& path, const std::string& text, int timeoutMs);
// Polls until the file exists with exactly `bytes` bytes, up to timeoutMs.
bool waitForSize(const std::string& path, std::uintmax_t bytes, int timeoutMs);
// Runs a command to its end, output discarded; its exit code.
int runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// A PulseAudio server is named by PULSE_SERVER and answers `pactl info`.
bool pulseAvailable();

// Samples of a 16-bit mono WAV (any rate) and its rate; the data size is taken from the file's length.
struct Pcm {
  int rate = 0;
  std::vector<int16_t> samples;
};
Pcm readPcmWav(const std::string& path);

}  // namespace vornic_capture::testing
