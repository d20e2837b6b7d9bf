#include "speaker/speaker_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "speaker/names.h"
#include "speaker/unicode.h"

namespace vornic_capture::SpeakerDetector {
namespace {

constexpr int kDrawWidth = 800;
// Far beyond any window's shape (X11 windows are at most 32767 pixels high).
constexpr double kMaxDrawRows = 65536;

// ---- Drawing: the image scaled to 800 columns, premultiplied RGB, transparent parts black ----

struct Tap {
  int index;
  float weight;
};

// For every output position, the source positions that feed it: a box over the covered source
// interval when shrinking, a linear blend of the two nearest when enlarging.
std::vector<std::vector<Tap>> resampleTaps(int srcSize, int dstSize) {
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(dstSize));
  const double scale = static_cast<double>(srcSize) / dstSize;
  for (int d = 0; d < dstSize; ++d) {
    auto& out = taps[static_cast<size_t>(d)];
    if (srcSize == dstSize) {
      out.push_back({d, 1.0f});
    } else if (scale > 1.0) {
      const double from = d * scale, to = (d + 1) * scale;
      for (int s = static_cast<int>(from); s < srcSize && s < to; ++s) {
        const double cover = std::min<double>(s + 1, to) - std::max<double>(s, from);
        if (cover > 0) out.push_back({s, static_cast<float>(cover / scale)});
      }
    } else {
      const double centre = std::clamp((d + 0.5) * scale - 0.5, 0.0, static_cast<double>(srcSize - 1));
      const int s0 = static_cast<int>(centre);
      const int s1 = std::min(s0 + 1, srcSize - 1);
      const float f = static_cast<float>(centre - s0);
      out.push_back({s0, 1.0f - f});
      if (s1 != s0) out.push_back({s1, f});
    }
  }
  return taps;
}

// 3 bytes (R, G, B) per drawing pixel.
std::vector<uint8_t> drawScaled(const Bitmap& image, int height) {
  const int srcW = image.width, srcH = image.height;
  // Premultiplied source rows as floats, resampled horizontally first.
  const auto colTaps = resampleTaps(srcW, kDrawWidth);
  std::vector<float> rows(static_cast<size_t>(srcH) * kDrawWidth * 3);
  std::vector<float> line(static_cast<size_t>(srcW) * 3);
  for (int y = 0; y < srcH; ++y) {
    const uint8_t* p = image.row(y);
    for (int x = 0; x < srcW; ++x, p += 4) {
      const float a = image.opaque ? 1.0f : p[3] / 255.0f;
      line[static_cast<size_t>(x) * 3 + 0] = p[2] * a;
      line[static_cast<size_t>(x) * 3 + 1] = p[1] * a;
      line[static_cast<size_t>(x) * 3 + 2] = p[0] * a;
    }
    float* out = &rows[static_cast<size_t>(y) * kDrawWidth * 3];
    for (int x = 0; x < kDrawWidth; ++x) {
      float acc[3] = {0, 0, 0};
      for (const Tap& t : colTaps[static_cast<size_t>(x)])
        for (int c = 0; c < 3; ++c) acc[c] += line[static_cast<size_t>(t.index) * 3 + c] * t.weight;
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = acc[c];
    }
  }
  const auto rowTaps = resampleTaps(srcH, height);
  std::vector<uint8_t> drawing(static_cast<size_t>(height) * kDrawWidth * 3);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = &drawing[static_cast<size_t>(y) * kDrawWidth * 3];
    for (int i = 0; i < kDrawWidth * 3; ++i) {
      float acc = 0;
      for (const Tap& t : rowTaps[static_cast<size_t>(y)])
        acc += rows[static_cast<size_t>(t.index) * kDrawWidth * 3 + static_cast<size_t>(i)] * t.weight;
      out[i] = static_cast<uint8_t>(std::clamp(std::lround(acc), 0L, 255L));
    }
  }
  return drawing;
}

// ---- Colour test, in single precision ----

bool isHighlight(uint8_t rb, uint8_t gb, uint8_t bb) {
  const float r = rb / 255.0f, g = gb / 255.0f, b = bb / 255.0f;
  const float v = std::max({r, g, b});
  if (v < 0.45f) return false;
  const float c = v - std::min({r, g, b});
  if (c / v < 0.45f) return false;
  float d;
  if (v == r) d = std::fmod((g - b) / c, 6.0f);
  else if (v == g) d = (b - r) / c + 2.0f;
  else d = (r - g) / c + 4.0f;
  float hue = d * 60.0f;
  if (hue < 0) hue += 360.0f;
  return (hue >= 40.0f && hue <= 170.0f) || (hue >= 190.0f && hue <= 240.0f);
}

// ---- Regions ----

struct Region {
  std::vector<int> pixels;
  int minX = kDrawWidth, maxX = 0, minY = 0, maxY = 0;
  long long area() const { return static_cast<long long>(maxX - minX + 1) * (maxY - minY + 1); }
};

void fillRegion(int seed, int height, const std::vector<uint8_t>& mask, std::vector<uint8_t>& visited, Region& region,
                std::vector<int>& stack) {
  region.pixels.clear();
  region.minX = kDrawWidth;
  region.maxX = 0;
  region.minY = height;
  region.maxY = 0;
  visited[static_cast<size_t>(seed)] = 1;
  stack.assign(1, seed);
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    region.pixels.push_back(i);
    const int x = i % kDrawWidth, y = i / kDrawWidth;
    region.minX = std::min(region.minX, x);
    region.maxX = std::max(region.maxX, x);
    region.minY = std::min(region.minY, y);
    region.maxY = std::max(region.maxY, y);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= kDrawWidth || ny < 0 || ny >= height) continue;
        const int n = ny * kDrawWidth + nx;
        if (!mask[static_cast<size_t>(n)] || visited[static_cast<size_t>(n)]) continue;
        visited[static_cast<size_t>(n)] = 1;
        stack.push_back(n);
      }
    }
  }
}

// Mean share of each box edge that the region's pixels cover within 4 pixels of that edge.
double edgeCoverage(const Region& r) {
  const int w = r.maxX - r.minX + 1, h = r.maxY - r.minY + 1;
  std::vector<uint8_t> top(static_cast<size_t>(w)), bottom(static_cast<size_t>(w));
  std::vector<uint8_t> left(static_cast<size_t>(h)), right(static_cast<size_t>(h));
  for (int i : r.pixels) {
    const int x = i % kDrawWidth, y = i / kDrawWidth;
    if (y - r.minY <= 3) top[static_cast<size_t>(x - r.minX)] = 1;
    if (r.maxY - y <= 3) bottom[static_cast<size_t>(x - r.minX)] = 1;
    if (x - r.minX <= 3) left[static_cast<size_t>(y - r.minY)] = 1;
    if (r.maxX - x <= 3) right[static_cast<size_t>(y - r.minY)] = 1;
  }
  auto count = [](const std::vector<uint8_t>& v) { return static_cast<double>(std::count(v.begin(), v.end(), 1)); };
  const double sum = count(top) / w + count(bottom) / w + count(left) / h + count(right) / h;
  return sum * 0.25;
}

bool looksLikeOutline(const Region& r, int height) {
  if (r.maxX - r.minX < 65) return false;
  if (r.maxY - r.minY + 1 < height / 12) return false;
  if (static_cast<double>(r.pixels.size()) / static_cast<double>(r.area()) >= 0.3) return false;
  return edgeCoverage(r) > 0.6;
}

std::optional<NormRect> findFrameIn(const Bitmap& image, int height) {
  const std::vector<uint8_t> drawing = drawScaled(image, height);
  const size_t count = static_cast<size_t>(height) * kDrawWidth;
  std::vector<uint8_t> mask(count), visited(count);
  for (size_t i = 0; i < count; ++i) mask[i] = isHighlight(drawing[i * 3], drawing[i * 3 + 1], drawing[i * 3 + 2]);

  Region region, best;
  bool found = false;
  std::vector<int> stack;
  for (size_t i = 0; i < count; ++i) {
    if (!mask[i] || visited[i]) continue;
    fillRegion(static_cast<int>(i), height, mask, visited, region, stack);
    if (!looksLikeOutline(region, height)) continue;
    if (!found || region.area() > best.area()) {
      std::swap(best, region);
      found = true;
    }
  }
  if (!found) return std::nullopt;
  return NormRect{best.minX / 800.0, static_cast<double>(best.minY) / height, (best.maxX - best.minX + 1) / 800.0,
                  static_cast<double>(best.maxY - best.minY + 1) / height};
}

}  // namespace

std::optional<NormRect> findFrame(const Bitmap& image) {
  if (!image.valid()) return std::nullopt;
  const double scaledHeight = image.height * 800.0 / image.width;
  // A drawing this tall cannot be set up (and its row count would not fit an int): no tile.
  if (scaledHeight > kMaxDrawRows) return std::nullopt;
  const int height = std::max(1, static_cast<int>(scaledHeight));
  try {
    return findFrameIn(image, height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// ---- Names ----

std::optional<std::string> readName(TextRecognizer& recognizer, const Bitmap& image, const NormRect& tile) {
  const NormRect band{tile.x, tile.y + 0.62 * tile.height, tile.width, 0.38 * tile.height};
  // The recogniser takes a bottom-left origin; clip to the unit square.
  const double x0 = std::clamp(band.x, 0.0, 1.0), x1 = std::clamp(band.x + band.width, 0.0, 1.0);
  const double yb = 1.0 - (band.y + band.height);
  const double y0 = std::clamp(yb, 0.0, 1.0), y1 = std::clamp(yb + band.height, 0.0, 1.0);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  const NormRect region{x0, y0, x1 - x0, y1 - y0};

  std::optional<TextLine> best;
  for (const TextLine& line : recognizer.recognize(image, region)) {
    if (!looksLikeName(line.text)) continue;
    const bool lower = !best || line.box.y < best->box.y || (line.box.y == best->box.y && line.box.x < best->box.x);
    if (lower) best = TextLine{trimName(line.text), line.box};
  }
  if (!best) return std::nullopt;
  return best->text;
}

std::optional<std::string> readName(const Bitmap& image, const NormRect& tile) {
  return readName(*sharedRecognizer(), image, tile);
}

std::vector<std::string> readAllNames(TextRecognizer& recognizer, const Bitmap& image) {
  std::vector<std::string> names;
  std::vector<std::string> keys;
  for (const TextLine& line : recognizer.recognize(image, std::nullopt)) {
    std::string text = trimName(line.text);
    if (!looksLikeName(text)) continue;
    // One person read once with a Latin look-alike letter or without an accent is still one entry.
    std::string key = nameKey(text);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    names.push_back(std::move(text));
  }
  return names;
}

std::vector<std::string> readAllNames(const Bitmap& image) { return readAllNames(*sharedRecognizer(), image); }

// ---- Name test ----

const std::unordered_set<std::string>& uiWords() {
  static const std::unordered_set<std::string> words = {
      "mute",
      "unmute",
      "video",
      "камера",
      "микрофон",
      "чат",
      "chat",
      "share",
      "участники",
      "participants",
      "record",
      "запись",
      "leave",
      "выйти",
      "stop video",
      "start video",
      "security",
      "reactions",
      "apps",
      "more",
      "ещё",
      "еще",
      "end",
      "завершить",
      "покинуть",
      "демонстрация",
      "показать экран",
      "share screen",
      "view",
      "вид",
      "gallery view",
      "speaker view",
      "settings",
      "настройки",
      "звук",
      "audio",
      "invite",
      "пригласить",
      "рисовать",
      "реакции",
      "поднять руку",
      "you",
      "вы",
      "я",
      "me",
      "host",
      "организатор",
      "co-host",
      "соорганизатор",
      "muted",
      "без звука",
      "recording",
      "идёт запись",
      "live",
      "transcript",
      "субтитры",
      "captions",
      "people",
      "люди",
      "meeting",
      "встреча",
      "звонок",
  };
  return words;
}

bool looksLikeName(std::string_view text) {
  const std::string s = trimName(text);
  const size_t chars = graphemeCount(s);
  if (chars < 2 || chars > 40) return false;
  size_t pieces = 0;
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) break;
    ++pieces;
    while (i < s.size() && s[i] != ' ') ++i;
  }
  if (pieces > 4) return false;
  const ScalarCounts counts = countScalars(s);
  if (counts.lettersDigitsMarks == 0) return false;
  if (s.find_first_of(":%/?!") != std::string::npos) return false;
  if (s.back() == '.') return false;
  if (std::count(s.begin(), s.end(), ',') > 1) return false;
  if (counts.decimalDigits == chars && chars <= 3) return false;
  return !uiWords().contains(lowerName(s));
}

}  // namespace vornic_capture::SpeakerDetector
