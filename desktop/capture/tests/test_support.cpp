#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

namespace vornic_capture::testing {

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("vornic-capture-test-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

StderrCapture::StderrCapture() {
  char name[] = "/tmp/vornic-stderr-XXXXXX";
  int fd = ::mkstemp(name);
  path_ = name;
  saved_ = ::dup(2);
  ::dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  ::dup2(saved_, 2);
  ::close(saved_);
  ::unlink(path_.c_str());
}

std::string StderrCapture::text() const { return readFile(path_); }

std::vector<std::string> StderrCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

int16_t le16s(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

}  // namespace vornic_capture::testing

extern char** environ;

namespace vornic_capture::testing {

Child spawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& stderrPath, const std::string& stdoutPath) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& o : env) overridden |= o.substr(0, o.find('=')) == name;
    if (!overridden) envs.push_back(entry);
  }
  for (const auto& o : env)
    if (o.back() != '=') envs.push_back(o);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Child c;
  c.stderrPath = stderrPath;
  if (posix_spawn(&c.pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

int waitChild(pid_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Children::~Children() {
  for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
    if (*pid > 0 && ::waitpid(*pid, nullptr, WNOHANG) == 0) {
      ::kill(*pid, SIGKILL);
      waitChild(*pid, 5000);
    }
  }
}

Child Children::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& stderrPath, const std::string& stdoutPath) {
  Child c = spawnChild(argv, env, stderrPath, stdoutPath);
  pids_.push_back(c.pid);
  return c;
}

int runWithFileLimit(rlim_t bytes, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of a killed process
    const rlimit lim{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitForText(const std::string& path, const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (readFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool waitForSize(const std::string& path, std::uintmax_t bytes, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == bytes && !ec) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child c = spawnChild(argv, env, "/dev/null");
  if (c.pid < 0) return -1;
  return waitChild(c.pid, 60000);
}

bool pulseAvailable() {
  const char* server = std::getenv("PULSE_SERVER");
  return server && *server && runCommand({"/usr/bin/pactl", "info"}) == 0;
}

Pcm readPcmWav(const std::string& path) {
  const std::string b = readFile(path);
  Pcm p;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0) return p;
  // Walk the chunks: espeak-ng and sox may write more than the canonical header.
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    const uint32_t size = le32(b, at + 4);
    if (id == "fmt ") p.rate = static_cast<int>(le32(b, at + 12));
    if (id == "data") {
      const size_t end = b.size();  // the header may lag behind the data
      for (size_t i = at + 8; i + 1 < end; i += 2) p.samples.push_back(le16s(b, i));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return p;
}

}  // namespace vornic_capture::testing
