// Text recognition behind an interface, so the name-selection logic can be tested with a fake.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speaker/bitmap.h"

namespace vornic_capture {

// A rectangle in normalised image coordinates (1.0 = full width or height). Which corner is the
// origin is stated wherever one is used.
struct NormRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const NormRect&) const = default;
};

// One recognised line: its best reading and its box, normalised to the whole image with the origin
// at the bottom left (y is the bottom edge).
struct TextLine {
  std::string text;
  NormRect box;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The lines found in `image`, in reading order; only inside `region` (bottom-left origin, already
  // clipped to the unit square) when one is given. A failure gives an empty list.
  virtual std::vector<TextLine> recognize(const Bitmap& image, const std::optional<NormRect>& region) = 0;
};

// Tesseract 5, "eng+rus", LSTM only. One engine per object; calls are serialised inside, so one object
// may be shared, but a thread that reads a lot should own its own.
std::unique_ptr<TextRecognizer> makeTesseractRecognizer();

// The process-wide Tesseract reader, created on first use.
std::shared_ptr<TextRecognizer> sharedRecognizer();

// Folder of the "eng" and "rus" traineddata: $TESSDATA_PREFIX when set, else Debian's folder.
std::string tessdataDir();

}  // namespace vornic_capture
