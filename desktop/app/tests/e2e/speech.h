// Speech for both tracks of a recording on the test desktop: espeak-ng phrases written once, then played
// turn by turn by paplay, one voice into the microphone's sink (mic_feed) and another into the system
// sink (sys_out), as two people talking.
//
//   auto talk = e2e::Conversation::make(dir);     // espeak-ng runs here
//   talk->start();                                // turns on a thread of its own until stop()
//   ...; talk->stop();                            // cuts the phrase being played
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"

namespace vornic_desktop::e2e {

struct Turn {
  std::filesystem::path wav;
  std::string sink;  // "mic_feed" or "sys_out"
};

class Conversation {
 public:
  // Writes the phrases into `dir`: the user's in a Russian voice, the other side's in an English one.
  static Result<std::unique_ptr<Conversation>> make(const std::filesystem::path& dir);
  ~Conversation();

  void start();
  void stop();
  // Turns played to their end, per sink.
  size_t finished(const std::string& sink) const;
  // A phrase is being played right now.
  bool speaking() const { return speaking_.load(); }

 private:
  explicit Conversation(std::vector<Turn> turns) : turns_(std::move(turns)) {}
  void run();

  std::vector<Turn> turns_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> speaking_{false};
  mutable std::mutex mutex_;
  size_t mic_done_ = 0, system_done_ = 0;
};

}  // namespace vornic_desktop::e2e
