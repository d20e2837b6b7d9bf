#include "image_codec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>

#include <png.h>
#include <turbojpeg.h>

namespace vornic_capture {

Image scaleImage(const Image& src, int width, int height) {
  Image out;
  out.width = std::max(width, 1);
  out.height = std::max(height, 1);
  out.stride = out.width * 4;
  out.opaque = src.opaque;
  out.pixels.assign(static_cast<size_t>(out.stride) * out.height, 0);
  if (src.width <= 0 || src.height <= 0) return out;
  const double sx = double(src.width) / out.width, sy = double(src.height) / out.height;
  for (int y = 0; y < out.height; ++y) {
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(src.height - 1));
    const int y0 = int(fy), y1 = std::min(y0 + 1, src.height - 1);
    const double wy = fy - y0;
    const uint8_t* r0 = &src.pixels[size_t(y0) * src.stride];
    const uint8_t* r1 = &src.pixels[size_t(y1) * src.stride];
    uint8_t* dst = &out.pixels[size_t(y) * out.stride];
    for (int x = 0; x < out.width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(src.width - 1));
      const int x0 = int(fx), x1 = std::min(x0 + 1, src.width - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 4; ++c) {
        const double top = r0[x0 * 4 + c] * (1 - wx) + r0[x1 * 4 + c] * wx;
        const double bottom = r1[x0 * 4 + c] * (1 - wx) + r1[x1 * 4 + c] * wx;
        dst[x * 4 + c] = static_cast<uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
      }
    }
  }
  return out;
}

namespace {

void pngWrite(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void pngFlush(png_structp) {}

}  // namespace

std::optional<std::vector<uint8_t>> encodePng(const Image& image) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = &image.pixels[size_t(y) * image.stride];
    for (int x = 0; x < image.width; ++x) {
      row[x * 4 + 0] = src[x * 4 + 2];
      row[x * 4 + 1] = src[x * 4 + 1];
      row[x * 4 + 2] = src[x * 4 + 0];
      row[x * 4 + 3] = image.opaque ? 255 : src[x * 4 + 3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<std::vector<uint8_t>> encodeJpeg(const Image& image, int quality) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  tjhandle tj = tjInitCompress();
  if (!tj) return std::nullopt;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, image.pixels.data(), image.width, image.stride, image.height, TJPF_BGRX, &buf, &size,
                             TJSAMP_420, quality, 0);
  std::optional<std::vector<uint8_t>> out;
  if (rc == 0) out = std::vector<uint8_t>(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

std::string base64(const std::vector<uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = (uint32_t(bytes[i]) << 16) | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

}  // namespace vornic_capture
