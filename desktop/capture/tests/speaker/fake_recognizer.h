// A scripted TextRecognizer: returns the lines it was given and records what it was asked.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "speaker/text_recognizer.h"

namespace vornic_capture::testing {

class FakeRecognizer final : public TextRecognizer {
 public:
  std::vector<TextLine> bandLines;   // answer when a region is given
  std::vector<TextLine> wholeLines;  // answer for the whole image
  int bandCalls = 0, wholeCalls = 0;
  std::optional<NormRect> lastRegion;

  std::vector<TextLine> recognize(const Bitmap&, const std::optional<NormRect>& region) override {
    std::unique_lock g(mutex_);
    if (region) ++bandCalls, lastRegion = region;
    else ++wholeCalls;
    changed_.notify_all();
    changed_.wait(g, [this] { return !held_; });
    return region ? bandLines : wholeLines;
  }

  // While held, every call blocks until release(): a test can keep an analysis running.
  void hold() {
    std::lock_guard g(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard g(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits (with a generous deadline) until `calls` band reads have started.
  bool waitForBandCalls(int calls) {
    std::unique_lock g(mutex_);
    return changed_.wait_for(g, std::chrono::seconds(30), [&] { return bandCalls >= calls; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
};

}  // namespace vornic_capture::testing
