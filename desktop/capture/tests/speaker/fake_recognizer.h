// A scripted TextRecognizer: returns the lines it was given and records what it was asked.
#pragma once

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
    std::lock_guard g(mutex_);
    if (region) {
      ++bandCalls;
      lastRegion = region;
      return bandLines;
    }
    ++wholeCalls;
    return wholeLines;
  }

 private:
  std::mutex mutex_;
};

}  // namespace vornic_capture::testing
