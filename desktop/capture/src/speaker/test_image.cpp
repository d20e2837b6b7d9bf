#include "speaker/test_image.h"
#include "log.h"

#include <png.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "speaker/speaker_detector.h"

namespace vornic_capture {
namespace {

struct PngReader {
  png_image image{};
  PngReader() { image.version = PNG_IMAGE_VERSION; }
  ~PngReader() { png_image_free(&image); }
};

// Locale-free: the decimal separator is a full stop whatever the user's locale.
std::string fixed(double v, int digits) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  return std::string(buf, r.ptr);
}

void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

Result<Bitmap> loadPng(const std::string& path) {
  PngReader png;
  if (png_image_begin_read_from_file(&png.image, path.c_str()) == 0) return fail("не прочитать " + path);
  png.image.format = PNG_FORMAT_BGRA;
  const uint64_t pixels = uint64_t{png.image.width} * png.image.height;
  if (pixels > kMaxImagePixels)
    return fail("не прочитать " + path + ": " + std::to_string(png.image.width) + "×" +
                std::to_string(png.image.height) + " пикселей — больше " + std::to_string(kMaxImagePixels));
  Bitmap bitmap;
  try {
    bitmap = makeBitmap(static_cast<int>(png.image.width), static_cast<int>(png.image.height));
  } catch (const std::exception&) {  // too large to hold: as unreadable as a broken file
    return fail("не прочитать " + path);
  }
  if (!bitmap.valid() || png_image_finish_read(&png.image, nullptr, bitmap.pixels.data(), bitmap.stride, nullptr) == 0)
    return fail("не прочитать " + path);
  return bitmap;
}

int runTestImage(const std::string& path) {
  const Result<Bitmap> image = loadPng(path);
  if (!image) {
    logLine("не прочитать " + path);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::optional<NormRect> tile = SpeakerDetector::findFrame(*image);
  if (!tile) {
    printLine("подсветка не найдена");
  } else {
    const std::optional<std::string> name = SpeakerDetector::readName(*image, *tile);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printLine("рамка x=" + fixed(tile->x, 2) + " y=" + fixed(tile->y, 2) + " w=" + fixed(tile->width, 2) +
              " h=" + fixed(tile->height, 2) + " имя=" + name.value_or("—") + " (" + fixed(ms, 0) + " мс)");
  }
  std::string all = "все подписи: ";
  const std::vector<std::string> names = SpeakerDetector::readAllNames(*image);
  for (size_t i = 0; i < names.size(); ++i) all += (i > 0 ? " | " : "") + names[i];
  printLine(all);
  std::fflush(stdout);
  return 0;
}

}  // namespace vornic_capture
