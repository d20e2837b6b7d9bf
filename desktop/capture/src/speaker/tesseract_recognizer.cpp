// Tesseract 5 behind TextRecognizer. Screen text differs from the scanned pages Tesseract expects:
// labels are small or large (12–28 px and more) and set on badges over video, light on dark or dark
// on light, so the region is reduced to its letters, drawn dark on white, and enlarged until the
// letters have the size Tesseract reads best.
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "log.h"
#include "speaker/text_recognizer.h"
#include "speaker/unicode.h"

namespace vornic_capture {
namespace {

constexpr const char* kLanguages = "eng+rus";  // this order: "rus+eng" reads Latin names as Cyrillic
constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";
// Lines below this confidence are noise that Tesseract found in video pictures or icons.
constexpr float kMinLineConfidence = 45.0f;
// Half the side of the square whose mean brightness tells a dark surrounding from a light one, in
// image pixels; about the height of the tallest label, so the letters do not decide it themselves.
constexpr int kPolarityRadius = 28;
// How much brighter or darker than its surroundings a pixel must be to count as part of a letter.
constexpr int kInkContrast = 24;
// Letters taller than this (in image pixels) are not name labels: 28 px labels have ~30 px glyphs.
constexpr int kMaxLetterPx = 48;
// The median letter height (mostly x-height) Tesseract's LSTM reads best at; small labels are
// enlarged up to kMaxScale times to reach it, large ones are left as they are.
constexpr double kTargetLetterPx = 22.0;
constexpr double kMaxScale = 4.0;
// White around the letters: Tesseract drops lines that touch the image border.
constexpr int kMarginPx = 12;

struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t& at(int x, int y) {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  uint8_t at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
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

// Luma of the cut-out, transparent parts as black.
Grey greyCut(const Bitmap& image, const PixelRect& r) {
  Grey src{r.width, r.height, std::vector<uint8_t>(static_cast<size_t>(r.width) * static_cast<size_t>(r.height))};
  for (int y = 0; y < r.height; ++y) {
    const uint8_t* p = image.row(r.y + y) + static_cast<size_t>(r.x) * 4;
    for (int x = 0; x < r.width; ++x, p += 4) {
      const int a = image.opaque ? 255 : p[3];
      const int luma = (p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000;
      src.at(x, y) = static_cast<uint8_t>(luma * a / 255);
    }
  }
  return src;
}

// Local mean brightness over a (2r+1)² square, from an integral image.
std::vector<uint8_t> localMean(const Grey& g, int r) {
  const int w = g.width, h = g.height;
  std::vector<uint64_t> sum(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1));
  auto at = [&](int x, int y) -> uint64_t& {
    return sum[static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x)];
  };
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
  int height() const { return maxY - minY + 1; }
  bool inside(const Blob& o) const { return minX > o.minX && maxX < o.maxX && minY > o.minY && maxY < o.maxY; }
};

// The 8-connected ink blobs small enough to be letters: taller or wider ones are tile outlines and
// picture edges.
void collectBlobs(std::vector<uint8_t>& ink, int w, int h, bool dark, std::vector<Blob>& out) {
  constexpr int maxHeight = kMaxLetterPx, maxWidth = kMaxLetterPx * 3;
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

// Which blobs are letters. A badge behind a label holds several blobs of the other polarity (its
// letters and their counters); a letter holds at most two (the counters of "В" or "8"). A counter
// lies inside such a letter of the other polarity: drawn as ink it would fill the "о".
std::vector<bool> lettersAmong(const std::vector<Blob>& all) {
  std::vector<int> holds(all.size());
  for (size_t i = 0; i < all.size(); ++i)
    for (const Blob& o : all)
      if (o.dark != all[i].dark && o.inside(all[i])) ++holds[i];
  std::vector<bool> letter(all.size(), true);
  for (size_t i = 0; i < all.size(); ++i) {
    if (holds[i] >= 3) letter[i] = false;
    for (size_t j = 0; j < all.size() && letter[i]; ++j)
      if (all[j].dark != all[i].dark && holds[j] < 3 && all[i].inside(all[j])) letter[i] = false;
  }
  // Letters come in lines of one polarity. A speck of badge between dark letters passes as a light
  // letter, since the letters darken its surroundings; its neighbours along the line outvote it.
  std::vector<bool> voted = letter;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!letter[i]) continue;
    const Blob& a = all[i];
    const int reachX = 2 * a.height() + 2, reachY = a.height() / 2 + 1;
    int same = 0, other = 0;
    for (size_t j = 0; j < all.size(); ++j) {
      const Blob& o = all[j];
      if (j == i || !letter[j] || o.height() < 3) continue;
      if (o.maxX < a.minX - reachX || o.minX > a.maxX + reachX || o.maxY < a.minY - reachY || o.minY > a.maxY + reachY)
        continue;
      ++(o.dark == a.dark ? same : other);
    }
    if (other > same) voted[i] = false;
  }
  return voted;
}

// A letter's own two tones: its ink (darkest or lightest pixel) and the badge it stands on (the
// far end of the pixels just around it). Mapping each letter onto them makes faint anti-aliased
// strokes of small labels as black as bold ones, whatever the contrast of the badge.
// Letters of weak contrast stay faint (they are more often video texture than text).
constexpr int kFullContrast = 80;
struct Tones {
  int ink = 0, paper = 255;
  uint8_t shade(int p) const {
    const int span = std::max(std::abs(paper - ink), kInkContrast);
    const int level = std::clamp(std::abs(p - ink) * 255 / span, 0, 255);
    return static_cast<uint8_t>(255 - (255 - level) * std::min(span, kFullContrast) / kFullContrast);
  }
};

Tones tonesOf(const Blob& blob, const Grey& g, const std::vector<uint8_t>& inBlob) {
  Tones t{blob.dark ? 255 : 0, 0};
  for (int i : blob.pixels) {
    const int p = g.pixels[static_cast<size_t>(i)];
    t.ink = blob.dark ? std::min(t.ink, p) : std::max(t.ink, p);
  }
  constexpr int kRing = 2;
  std::vector<uint8_t> around;
  for (int y = std::max(0, blob.minY - kRing); y <= std::min(g.height - 1, blob.maxY + kRing); ++y)
    for (int x = std::max(0, blob.minX - kRing); x <= std::min(g.width - 1, blob.maxX + kRing); ++x)
      if (!inBlob[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)])
        around.push_back(g.at(x, y));
  if (around.empty()) return {t.ink, blob.dark ? 255 : 0};
  // The 90th percentile towards the paper side: the rim's anti-aliased pixels are nearer the ink.
  const size_t k = around.size() / 10;
  if (blob.dark)
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() - 1 - k), around.end()),
        t.paper = around[around.size() - 1 - k];
  else
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(k), around.end()),
        t.paper = around[k];
  return t;
}

// Dark letters on white and nothing else, whatever the theme: Tesseract's page layout takes tile
// outlines, picture edges and light-on-dark text for pictures or rulings and loses the labels. The
// letters keep their anti-aliased edges, which Tesseract reads far better than a hard threshold.
struct Letters {
  Grey image;               // same size as the input, white where there is no letter
  PixelRect box;            // around every kept letter; empty when there is none
  double medianHeight = 0;  // of the kept letters, in input pixels
};

Letters lettersOnly(const Grey& g) {
  const int w = g.width, h = g.height;
  const std::vector<uint8_t> mean = localMean(g, kPolarityRadius);
  std::vector<Blob> blobs;
  for (bool dark : {true, false}) {
    std::vector<uint8_t> ink = inkMask(g, mean, dark);
    collectBlobs(ink, w, h, dark, blobs);
  }
  Letters out{{w, h, std::vector<uint8_t>(g.pixels.size(), 255)}, {}, 0};
  std::vector<uint8_t> inBlob(g.pixels.size());
  std::vector<int> heights;
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  constexpr int grow = 1;  // the anti-aliased rim around the core of each letter
  const std::vector<bool> letter = lettersAmong(blobs);
  for (size_t b = 0; b < blobs.size(); ++b) {
    if (!letter[b]) continue;
    const Blob& blob = blobs[b];
    for (int i : blob.pixels) inBlob[static_cast<size_t>(i)] = 1;
    const Tones tones = tonesOf(blob, g, inBlob);
    for (int i : blob.pixels) {
      const int x = i % w, y = i / w;
      for (int ny = std::max(0, y - grow); ny <= std::min(h - 1, y + grow); ++ny)
        for (int nx = std::max(0, x - grow); nx <= std::min(w - 1, x + grow); ++nx) {
          uint8_t& o = out.image.at(nx, ny);
          o = std::min(o, tones.shade(g.at(nx, ny)));
        }
    }
    for (int i : blob.pixels) inBlob[static_cast<size_t>(i)] = 0;
    if (blob.height() >= 3) heights.push_back(blob.height());  // dots and specks say nothing of size
    x0 = std::min(x0, blob.minX - grow), y0 = std::min(y0, blob.minY - grow);
    x1 = std::max(x1, blob.maxX + grow), y1 = std::max(y1, blob.maxY + grow);
  }
  if (x1 < 0) return out;
  x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(w - 1, x1), y1 = std::min(h - 1, y1);
  out.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  if (!heights.empty()) {
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    out.medianHeight = heights[heights.size() / 2];
  }
  return out;
}

// How much to enlarge so the letters reach the size Tesseract reads best.
double scaleFor(double letterHeight) {
  if (letterHeight <= 0) return 2.0;
  return std::clamp(kTargetLetterPx / letterHeight, 1.0, kMaxScale);
}

// `box` of `src`, enlarged `scale` times with a linear blend, inside a white margin of kMarginPx.
Grey enlarge(const Grey& src, const PixelRect& box, double scale) {
  const int inner = static_cast<int>(std::ceil(box.width * scale)),
            innerH = static_cast<int>(std::ceil(box.height * scale));
  Grey out{inner + 2 * kMarginPx, innerH + 2 * kMarginPx, {}};
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 255);
  const auto maxX = static_cast<float>(box.width - 1), maxY = static_cast<float>(box.height - 1);
  const auto s = static_cast<float>(scale);
  for (int y = 0; y < innerH; ++y) {
    const float fy = std::clamp((y + 0.5f) / s - 0.5f, 0.0f, maxY);
    const int ya = static_cast<int>(fy), yb = std::min(ya + 1, box.height - 1);
    const float wy = fy - ya;
    for (int x = 0; x < inner; ++x) {
      const float fx = std::clamp((x + 0.5f) / s - 0.5f, 0.0f, maxX);
      const int xa = static_cast<int>(fx), xb = std::min(xa + 1, box.width - 1);
      const float wx = fx - xa;
      const float top = src.at(box.x + xa, box.y + ya) * (1 - wx) + src.at(box.x + xb, box.y + ya) * wx;
      const float bottom = src.at(box.x + xa, box.y + yb) * (1 - wx) + src.at(box.x + xb, box.y + yb) * wx;
      out.at(x + kMarginPx, y + kMarginPx) = static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
    }
  }
  return out;
}

// A name is written in one script, but Latin and Cyrillic share many shapes, and "eng+rus" (like
// "rus" alone) picks between them letter by letter: "Мах" for "Max", "Pak" for "Рак". These are the
// letters each engine gives for a letter of the other script; a word made only of them says nothing
// of its script, any other letter settles it.
constexpr std::u32string_view kLatinTakenForCyrillic = U"ABCEHKMOPTXYaceopxyknmru";
constexpr std::u32string_view kCyrillicTakenForLatin = U"АВЕКМНОРСТХУаеорсухкмнтпигі";
// Of those, the Cyrillic letters drawn exactly like a Latin one: a reading made only of them cannot
// be told from the Latin reading, so it never outweighs it.
constexpr std::u32string_view kSameShapeCyrillic = U"АВЕКМНОРСТХаеорсух";
// Letter-for-letter spellings for the look-alikes, when an engine of the right script gives nothing
// usable for a word.
constexpr std::pair<char32_t, char32_t> kLatinCyrillic[] = {
    {U'A', U'А'}, {U'B', U'В'}, {U'C', U'С'}, {U'E', U'Е'}, {U'H', U'Н'}, {U'K', U'К'}, {U'M', U'М'},
    {U'O', U'О'}, {U'P', U'Р'}, {U'T', U'Т'}, {U'X', U'Х'}, {U'Y', U'У'}, {U'a', U'а'}, {U'c', U'с'},
    {U'e', U'е'}, {U'o', U'о'}, {U'p', U'р'}, {U'x', U'х'}, {U'y', U'у'}, {U'k', U'к'}, {U'm', U'м'},
    {U'n', U'п'}, {U'r', U'г'}, {U'u', U'и'}, {U'm', U'т'},
};

enum class Script { none, latin, cyrillic, mixed };

bool isLatin(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}
bool isCyrillic(char32_t c) { return c >= 0x400 && c <= 0x4FF; }

// The script the letters of `word` are in.
Script scriptOf(std::u32string_view word) {
  bool latin = false, cyrillic = false;
  for (const char32_t c : word) latin |= isLatin(c), cyrillic |= isCyrillic(c);
  return latin && cyrillic ? Script::mixed : latin ? Script::latin : cyrillic ? Script::cyrillic : Script::none;
}

// The script `word` must be in whatever the engine chose for its look-alikes: none when every
// letter could be either, or when it has letters only one script has of both kinds (noise).
// Single letters are often specks and prove nothing.
Script evidenceOf(std::u32string_view word) {
  bool latin = false, cyrillic = false;
  int letters = 0;
  for (const char32_t c : word) {
    letters += isLatin(c) || isCyrillic(c);
    latin |= isLatin(c) && kLatinTakenForCyrillic.find(c) == std::u32string_view::npos;
    cyrillic |= isCyrillic(c) && kCyrillicTakenForLatin.find(c) == std::u32string_view::npos;
  }
  if (letters < 2 || latin == cyrillic) return Script::none;
  return latin ? Script::latin : Script::cyrillic;
}

bool onlySameShape(std::u32string_view word) {
  return std::ranges::all_of(
      word, [](char32_t c) { return !isCyrillic(c) || kSameShapeCyrillic.find(c) != std::u32string_view::npos; });
}

// `word` spelt in `script` letter for letter; nullopt when a letter has no look-alike there.
std::optional<std::string> respelt(std::u32string_view word, Script script) {
  std::u32string out;
  for (const char32_t c : word) {
    const bool wrong = script == Script::latin ? isCyrillic(c) : isLatin(c);
    if (!wrong) {
      out.push_back(c);
      continue;
    }
    const auto* pair = std::ranges::find_if(
        kLatinCyrillic, [&](const auto& p) { return (script == Script::latin ? p.second : p.first) == c; });
    if (pair == std::end(kLatinCyrillic)) return std::nullopt;
    out.push_back(script == Script::latin ? pair->first : pair->second);
  }
  return utf8Of(out);
}

struct Word {
  std::string text;
  float confidence = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct Line {
  float confidence = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  std::vector<Word> words;
};

std::vector<Line> linesOf(tesseract::TessBaseAPI& api) {
  std::vector<Line> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return lines;
  do {
    if (it->Empty(tesseract::RIL_WORD)) continue;
    if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      Line line;
      line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom)) continue;
      lines.push_back(std::move(line));
    }
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
    Word word;
    if (!text || !it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom)) continue;
    word.text = text.get();
    word.confidence = it->Confidence(tesseract::RIL_WORD);
    lines.back().words.push_back(std::move(word));
  } while (it->Next(tesseract::RIL_WORD));
  return lines;
}

// The line's box around the words it keeps.
void fitBox(Line& line) {
  if (line.words.empty()) return;
  line.left = line.words.front().left, line.right = line.words.back().right;
  line.top = line.words.front().top, line.bottom = line.words.front().bottom;
  for (const Word& w : line.words) line.top = std::min(line.top, w.top), line.bottom = std::max(line.bottom, w.bottom);
}

// Specks next to a label (a badge corner, an icon) join its line as words of their own: punctuation
// only, or a reading Tesseract itself doubts. They are cut off the ends of the line.
void trimNoiseWords(Line& line) {
  auto noise = [](const Word& w) {
    return w.confidence < kMinLineConfidence || countScalars(w.text).lettersDigitsMarks == 0;
  };
  while (!line.words.empty() && noise(line.words.back())) line.words.pop_back();
  const auto first = std::find_if_not(line.words.begin(), line.words.end(), noise);
  line.words.erase(line.words.begin(), first);
  fitBox(line);
}

std::string joined(const std::vector<Word>& words) {
  std::string text;
  for (const Word& w : words) text += (text.empty() ? "" : " ") + w.text;
  return text;
}

class TesseractRecognizer final : public TextRecognizer {
 public:
  TesseractRecognizer() {
    // Set before Init so even the loading messages go nowhere; our stderr carries only our lines.
    api_.SetVariable("debug_file", "/dev/null");
    eng_.SetVariable("debug_file", "/dev/null");
    rus_.SetVariable("debug_file", "/dev/null");
    const std::string dir = tessdataDir();
    ready_ = api_.Init(dir.c_str(), kLanguages, tesseract::OEM_LSTM_ONLY) == 0;
    if (!ready_) {
      logLine("распознавание текста недоступно: нет " + std::string(kLanguages) + " в " + dir);
      return;
    }
    api_.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    // Single-script readers settle look-alike words; without them such words stay as "eng+rus" read
    // them, which is no reason to refuse the rest.
    engReady_ = eng_.Init(dir.c_str(), "eng", tesseract::OEM_LSTM_ONLY) == 0;
    if (engReady_) eng_.SetPageSegMode(tesseract::PSM_SINGLE_WORD);
    rusReady_ = rus_.Init(dir.c_str(), "rus", tesseract::OEM_LSTM_ONLY) == 0;
    if (rusReady_) rus_.SetPageSegMode(tesseract::PSM_SINGLE_WORD);
  }
  ~TesseractRecognizer() override {
    api_.End();
    eng_.End();
    rus_.End();
  }

  std::vector<TextLine> recognize(const Bitmap& image, const std::optional<NormRect>& region) override {
    if (!ready_ || !image.valid()) return {};
    const PixelRect cut = toPixels(image, region);
    if (cut.width < 4 || cut.height < 4) return {};
    const Letters letters = lettersOnly(greyCut(image, cut));
    if (letters.box.width == 0) return {};  // nothing letter-like: no need to ask Tesseract
    const double scale = scaleFor(letters.medianHeight);
    const Grey grey = enlarge(letters.image, letters.box, scale);

    std::lock_guard guard(mutex_);
    api_.SetImage(grey.pixels.data(), grey.width, grey.height, 1, grey.width);
    api_.SetSourceResolution(static_cast<int>(std::lround(96 * scale)));
    std::vector<Line> found = api_.Recognize(nullptr) == 0 ? linesOf(api_) : std::vector<Line>{};
    api_.Clear();
    std::erase_if(found, [](const Line& l) { return l.confidence < kMinLineConfidence; });
    for (Line& line : found) trimNoiseWords(line);
    std::erase_if(found, [](const Line& l) { return l.words.empty(); });
    settleScripts(grey, scale, found);

    // Back from the enlarged, margined picture to the whole image.
    auto imageX = [&](int px) { return cut.x + letters.box.x + (px - kMarginPx) / scale; };
    auto imageY = [&](int py) { return cut.y + letters.box.y + (py - kMarginPx) / scale; };
    std::vector<TextLine> lines;
    for (const Line& l : found) {
      const double x = imageX(l.left) / image.width;
      const double w = (l.right - l.left) / scale / image.width;
      const double h = (l.bottom - l.top) / scale / image.height;
      const double yBottom = 1.0 - imageY(l.bottom) / image.height;
      lines.push_back({joined(l.words), {x, yBottom, w, h}});
    }
    return lines;
  }

 private:
  // One engine's reading of one word.
  struct Reading {
    std::string text;
    float confidence = 0;
  };
  // A single-script engine reading words or lines of the enlarged picture, each on its own small
  // rectangle.
  class WordReader {
   public:
    WordReader(tesseract::TessBaseAPI& api, const Grey& grey, double scale) : api_(api), grey_(grey), scale_(scale) {}
    WordReader(const WordReader&) = delete;
    WordReader& operator=(const WordReader&) = delete;
    ~WordReader() {
      if (set_) api_.Clear();
    }
    // The word alone, as one word.
    std::optional<Reading> read(const Word& word) {
      if (!aim(word.left, word.top, word.right, word.bottom)) return std::nullopt;
      std::unique_ptr<char[]> text(api_.GetUTF8Text());
      if (!text) return std::nullopt;
      std::string reading = text.get();
      while (!reading.empty() && std::isspace(static_cast<unsigned char>(reading.back()))) reading.pop_back();
      if (reading.empty() || reading.find(' ') != std::string::npos) return std::nullopt;
      return Reading{std::move(reading), static_cast<float>(api_.MeanTextConf())};
    }

    // The whole line as one line, word by word: the engine sees the name in context.
    std::vector<Reading> readLine(const Line& line) {
      std::vector<Reading> words;
      if (!aim(line.left, line.top, line.right, line.bottom)) return words;
      api_.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
      if (api_.Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (it) do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            if (text) words.push_back({text.get(), it->Confidence(tesseract::RIL_WORD)});
          } while (it->Next(tesseract::RIL_WORD));
      }
      api_.SetPageSegMode(tesseract::PSM_SINGLE_WORD);
      return words;
    }

   private:
    // The picture is handed over on the first read only; most lines need none.
    bool aim(int left, int top, int right, int bottom) {
      if (!set_) {
        api_.SetImage(grey_.pixels.data(), grey_.width, grey_.height, 1, grey_.width);
        api_.SetSourceResolution(static_cast<int>(std::lround(96 * scale_)));
        set_ = true;
      }
      const int pad = std::max(4, (bottom - top) / 4);
      const int x0 = std::max(0, left - pad), y0 = std::max(0, top - pad);
      const int x1 = std::min(grey_.width, right + pad), y1 = std::min(grey_.height, bottom + pad);
      if (x1 <= x0 || y1 <= y0) return false;
      api_.SetRectangle(x0, y0, x1 - x0, y1 - y0);
      return true;
    }

    tesseract::TessBaseAPI& api_;
    const Grey& grey_;
    double scale_;
    bool set_ = false;
  };

  // Which script a line is in. Its words that prove a script decide; when none does (every letter a
  // look-alike: "Anna Moore", "Рома Ким"), the line is read by "eng" and by "rus" alone and the
  // surer script wins, word by word, except that a Cyrillic reading drawn exactly like the Latin one
  // weighs no more than it: "Мах" is "Max" as far as the picture can tell.
  Script scriptOfLine(const Line& line, WordReader& latin, WordReader& cyrillic) {
    int latinWords = 0, cyrillicWords = 0;
    for (const Word& w : line.words) {
      const Script e = evidenceOf(scalarsOf(w.text));
      latinWords += e == Script::latin, cyrillicWords += e == Script::cyrillic;
    }
    if (latinWords != cyrillicWords) return latinWords > cyrillicWords ? Script::latin : Script::cyrillic;
    const std::vector<Reading> l = latin.readLine(line), c = cyrillic.readLine(line);
    float latinScore = 0, cyrillicScore = 0;
    for (size_t i = 0; i < std::max(l.size(), c.size()); ++i) {
      const float lc = i < l.size() && scriptOf(scalarsOf(l[i].text)) == Script::latin ? l[i].confidence : 0;
      float cc = i < c.size() && scriptOf(scalarsOf(c[i].text)) == Script::cyrillic ? c[i].confidence : 0;
      if (l.size() == c.size() && onlySameShape(scalarsOf(c[i].text))) cc = std::min(cc, lc);
      latinScore += lc, cyrillicScore += cc;
    }
    if (latinScore == 0 && cyrillicScore == 0) return Script::none;
    return cyrillicScore > latinScore ? Script::cyrillic : Script::latin;
  }

  // Every word of a line in the line's script: one read in the other script (or in both) is read
  // again by the engine of the right one, or spelt in it letter for letter when that fails.
  void settleScripts(const Grey& grey, double scale, std::vector<Line>& lines) {
    if (!engReady_ || !rusReady_) return;
    WordReader latin(eng_, grey, scale), cyrillic(rus_, grey, scale);
    for (Line& line : lines) {
      bool latinSeen = false, cyrillicSeen = false, proven = false;
      for (const Word& w : line.words) {
        const std::u32string letters = scalarsOf(w.text);
        const Script s = scriptOf(letters);
        latinSeen |= s == Script::latin || s == Script::mixed,
            cyrillicSeen |= s == Script::cyrillic || s == Script::mixed;
        proven |= evidenceOf(letters) != Script::none;
      }
      if (proven && latinSeen != cyrillicSeen) continue;  // one script throughout, and a word proves it
      const Script script = scriptOfLine(line, latin, cyrillic);
      if (script == Script::none) continue;
      for (Word& word : line.words) {
        const std::u32string letters = scalarsOf(word.text);
        const Script got = scriptOf(letters);
        if (got == Script::none || got == script) continue;
        if (const auto r = (script == Script::latin ? latin : cyrillic).read(word);
            r && scriptOf(scalarsOf(r->text)) == script)
          word.text = r->text, word.confidence = r->confidence;
        else if (const auto spelt = respelt(letters, script)) word.text = *spelt;
      }
      // A lone letter of the other script at an end of the line that no engine could settle is a
      // speck beside the label ("в Anna Moore"), not part of the name.
      auto stray = [&](const Word& w) {
        return graphemeCount(w.text) == 1 && scriptOf(scalarsOf(w.text)) != script &&
               scriptOf(scalarsOf(w.text)) != Script::none;
      };
      while (line.words.size() > 1 && stray(line.words.back())) line.words.pop_back();
      while (line.words.size() > 1 && stray(line.words.front())) line.words.erase(line.words.begin());
      fitBox(line);
    }
  }

  std::mutex mutex_;
  tesseract::TessBaseAPI api_;
  tesseract::TessBaseAPI eng_;
  tesseract::TessBaseAPI rus_;
  bool ready_ = false;
  bool engReady_ = false;
  bool rusReady_ = false;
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
