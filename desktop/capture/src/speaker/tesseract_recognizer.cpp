// Tesseract 5 behind TextRecognizer. Screen text differs from the scanned pages Tesseract expects in
// three ways, and the image is prepared for each: names are small (12–28 px labels), so the region is
// enlarged; they are often light on dark (dark themes, badges over video), so dark surroundings are
// inverted; and colour only gets in the way, so the region is turned grey.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "speaker/stderr_line.h"
#include "speaker/text_recognizer.h"

namespace vornic_capture {
namespace {

constexpr const char* kLanguages = "eng+rus";  // this order: "rus+eng" reads Latin names as Cyrillic
constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";
// Lines below this confidence are noise that Tesseract found in video pictures or icons.
constexpr float kMinLineConfidence = 45.0f;
// Half the side of the square whose mean brightness tells a dark surrounding from a light one; about
// twice the tallest label so the letters do not decide it themselves.
constexpr int kPolarityRadius = 28;
// How much brighter or darker than its surroundings a pixel must be to count as part of a letter.
constexpr int kInkContrast = 24;
// Letters taller than this (in image pixels) are not name labels: 28 px labels have ~30 px glyphs.
constexpr int kMaxLetterPx = 48;

struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;  // top-left origin
};

PixelRect toPixels(const Bitmap& image, const std::optional<NormRect>& region) {
  if (!region) return {0, 0, image.width, image.height};
  const int x0 = std::clamp(static_cast<int>(std::floor(region->x * image.width)), 0, image.width);
  const int x1 = std::clamp(static_cast<int>(std::ceil((region->x + region->width) * image.width)), 0, image.width);
  const double top = 1.0 - (region->y + region->height);
  const int y0 = std::clamp(static_cast<int>(std::floor(top * image.height)), 0, image.height);
  const int y1 = std::clamp(static_cast<int>(std::ceil((1.0 - region->y) * image.height)), 0, image.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Enlarge small text: Tesseract's line finder loses labels whose letters are under ~10 px high.
int scaleFor(const PixelRect& r) { return r.width * r.height <= 1400 * 900 ? 2 : 1; }

// Luma of the cut-out, transparent parts as black, enlarged `scale` times with a linear blend.
Grey greyCut(const Bitmap& image, const PixelRect& r, int scale) {
  Grey src{r.width, r.height, std::vector<uint8_t>(static_cast<size_t>(r.width) * static_cast<size_t>(r.height))};
  for (int y = 0; y < r.height; ++y) {
    const uint8_t* p = image.row(r.y + y) + static_cast<size_t>(r.x) * 4;
    for (int x = 0; x < r.width; ++x, p += 4) {
      const int a = image.opaque ? 255 : p[3];
      const int luma = (p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000;
      src.at(x, y) = static_cast<uint8_t>(luma * a / 255);
    }
  }
  if (scale == 1) return src;
  Grey out{r.width * scale, r.height * scale, {}};
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    const float fy = std::clamp((y + 0.5f) / scale - 0.5f, 0.0f, static_cast<float>(r.height - 1));
    const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, r.height - 1);
    const float wy = fy - y0;
    for (int x = 0; x < out.width; ++x) {
      const float fx = std::clamp((x + 0.5f) / scale - 0.5f, 0.0f, static_cast<float>(r.width - 1));
      const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, r.width - 1);
      const float wx = fx - x0;
      const float top = src.at(x0, y0) * (1 - wx) + src.at(x1, y0) * wx;
      const float bottom = src.at(x0, y1) * (1 - wx) + src.at(x1, y1) * wx;
      out.at(x, y) = static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
    }
  }
  return out;
}

// Local mean brightness over a (2r+1)² square, from an integral image.
std::vector<uint8_t> localMean(const Grey& g, int r) {
  const int w = g.width, h = g.height;
  std::vector<uint64_t> sum(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1));
  auto at = [&](int x, int y) -> uint64_t& { return sum[static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x)]; };
  for (int y = 0; y < h; ++y) {
    uint64_t row = 0;
    for (int x = 0; x < w; ++x) {
      row += g.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      at(x + 1, y + 1) = at(x + 1, y) + row;
    }
  }
  std::vector<uint8_t> mean(g.pixels.size());
  for (int y = 0; y < h; ++y) {
    const int ya = std::max(0, y - r), yb = std::min(h, y + r + 1);
    for (int x = 0; x < w; ++x) {
      const int xa = std::max(0, x - r), xb = std::min(w, x + r + 1);
      const uint64_t total = at(xb, yb) - at(xa, yb) - at(xb, ya) + at(xa, ya);
      const uint64_t n = static_cast<uint64_t>(xb - xa) * static_cast<uint64_t>(yb - ya);
      mean[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = static_cast<uint8_t>(total / n);
    }
  }
  return mean;
}

// Pixels that stand out from their surroundings by kInkContrast: darker ones (dark = true) or lighter
// ones. Both kinds are kept apart, so a light badge and the dark letters on it stay two things.
std::vector<uint8_t> inkMask(const Grey& g, const std::vector<uint8_t>& mean, bool dark) {
  std::vector<uint8_t> ink(g.pixels.size());
  for (size_t i = 0; i < ink.size(); ++i) {
    const int p = g.pixels[i], m = mean[i];
    ink[i] = dark ? p + kInkContrast < m : p > m + kInkContrast;
  }
  return ink;
}

struct Blob {
  int minX, minY, maxX, maxY;
  std::vector<int> pixels;
  bool dark;
  bool inside(const Blob& o) const { return minX > o.minX && maxX < o.maxX && minY > o.minY && maxY < o.maxY; }
};

// The 8-connected ink blobs small enough to be letters: taller or wider ones are tile outlines and
// picture edges.
void collectBlobs(std::vector<uint8_t>& ink, int w, int h, int scale, bool dark, std::vector<Blob>& out) {
  const int maxHeight = kMaxLetterPx * scale, maxWidth = kMaxLetterPx * 3 * scale;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (ink[static_cast<size_t>(start)] != 1) continue;
    ink[static_cast<size_t>(start)] = 2;
    stack.assign(1, start);
    Blob blob{w, h, 0, 0, {}, dark};
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      blob.pixels.push_back(i);
      const int x = i % w, y = i / w;
      blob.minX = std::min(blob.minX, x), blob.maxX = std::max(blob.maxX, x);
      blob.minY = std::min(blob.minY, y), blob.maxY = std::max(blob.maxY, y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
          auto& m = ink[static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx)];
          if (m != 1) continue;
          m = 2;
          stack.push_back(ny * w + nx);
        }
    }
    if (blob.maxY - blob.minY + 1 > maxHeight || blob.maxX - blob.minX + 1 > maxWidth) continue;
    out.push_back(std::move(blob));
  }
}

// A badge behind a label holds several blobs of the other polarity (its letters and their
// counters); a letter holds at most two (the counters of "В" or "8").
bool isBackground(const Blob& blob, const std::vector<Blob>& all) {
  int held = 0;
  for (const Blob& o : all)
    if (o.dark != blob.dark && o.inside(blob) && ++held >= 3) return true;
  return false;
}

// Dark letters on white and nothing else, whatever the theme: Tesseract's page layout takes tile
// outlines, picture edges and light-on-dark text for pictures or rulings and loses the labels. The
// letters keep their anti-aliased edges (contrast to the surroundings, stretched), which Tesseract
// reads far better than a hard threshold.
Grey lettersOnly(const Grey& g, int scale) {
  const int w = g.width, h = g.height;
  const std::vector<uint8_t> mean = localMean(g, kPolarityRadius);
  std::vector<Blob> blobs;
  for (bool dark : {true, false}) {
    std::vector<uint8_t> ink = inkMask(g, mean, dark);
    collectBlobs(ink, w, h, scale, dark, blobs);
  }
  // Which pass each kept pixel belongs to: 1 dark letter, 2 light letter.
  std::vector<uint8_t> keep(g.pixels.size());
  for (const Blob& blob : blobs) {
    if (isBackground(blob, blobs)) continue;
    for (int i : blob.pixels) keep[static_cast<size_t>(i)] = blob.dark ? 1 : 2;
  }
  Grey out{w, h, std::vector<uint8_t>(g.pixels.size(), 255)};
  const int grow = scale;  // the anti-aliased rim around the core of each letter
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      for (int dy = -grow; dy <= grow; ++dy)
        for (int dx = -grow; dx <= grow; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
          const uint8_t k = keep[static_cast<size_t>(ny) * static_cast<size_t>(w) + static_cast<size_t>(nx)];
          if (k == 0) continue;
          const int contrast = k == 1 ? mean[i] - g.pixels[i] : g.pixels[i] - mean[i];
          out.pixels[i] = static_cast<uint8_t>(std::min(static_cast<int>(out.pixels[i]), std::clamp(255 - 2 * contrast, 0, 255)));
        }
    }
  return out;
}

class TesseractRecognizer final : public TextRecognizer {
 public:
  TesseractRecognizer() {
    // Set before Init so even the loading messages go nowhere; our stderr carries only our lines.
    api_.SetVariable("debug_file", "/dev/null");
    const std::string dir = tessdataDir();
    ready_ = api_.Init(dir.c_str(), kLanguages, tesseract::OEM_LSTM_ONLY) == 0;
    if (!ready_) {
      speakerLog("распознавание текста недоступно: нет " + std::string(kLanguages) + " в " + dir);
      return;
    }
    api_.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  }
  ~TesseractRecognizer() override { api_.End(); }

  std::vector<TextLine> recognize(const Bitmap& image, const std::optional<NormRect>& region) override {
    if (!ready_ || !image.valid()) return {};
    const PixelRect cut = toPixels(image, region);
    if (cut.width < 4 || cut.height < 4) return {};
    const int scale = scaleFor(cut);
    Grey grey = lettersOnly(greyCut(image, cut, scale), scale);

    std::lock_guard guard(mutex_);
    api_.SetImage(grey.pixels.data(), grey.width, grey.height, 1, grey.width);
    api_.SetSourceResolution(96 * scale);
    std::vector<TextLine> lines;
    if (api_.Recognize(nullptr) != 0) return lines;
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it) return lines;
    constexpr auto level = tesseract::RIL_TEXTLINE;
    do {
      if (it->Empty(level) || it->Confidence(level) < kMinLineConfidence) continue;
      std::unique_ptr<char[]> text(it->GetUTF8Text(level));
      int left, top, right, bottom;
      if (!text || !it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
      const double s = scale;
      const double x = (cut.x + left / s) / image.width;
      const double w = (right - left) / s / image.width;
      const double h = (bottom - top) / s / image.height;
      const double yBottom = 1.0 - (cut.y + bottom / s) / image.height;
      lines.push_back({text.get(), {x, yBottom, w, h}});
    } while (it->Next(level));
    api_.Clear();
    return lines;
  }

 private:
  std::mutex mutex_;
  tesseract::TessBaseAPI api_;
  bool ready_ = false;
};

}  // namespace

std::string tessdataDir() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') return prefix;
  return kDebianTessdata;
}

std::unique_ptr<TextRecognizer> makeTesseractRecognizer() { return std::make_unique<TesseractRecognizer>(); }

std::shared_ptr<TextRecognizer> sharedRecognizer() {
  static const std::shared_ptr<TextRecognizer> shared = makeTesseractRecognizer();
  return shared;
}

}  // namespace vornic_capture
