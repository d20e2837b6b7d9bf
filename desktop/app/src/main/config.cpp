#include "main/config.h"

#include <algorithm>
#include <cmath>

namespace vornic_desktop::config {

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

constexpr Rgba kBlue{0x3A, 0x6C, 0xF5, 0xFF};
constexpr Rgba kLightBlue{0x8C, 0xAA, 0xFA, 0xFF};
constexpr Rgba kDarkBlue{0x2C, 0x55, 0xC8, 0xFF};
constexpr Rgba kWhite{0xFF, 0xFF, 0xFF, 0xFF};

void put(Image& img, int x, int y, Rgba c) {
  uint8_t* p = &img.rgba[static_cast<size_t>((y * img.size + x) * 4)];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

// Chebyshev distance outside the square 10..21: 0 inside, 1 for the first ring, 2 for the second.
int ring_of(int x, int y) {
  auto d = [](int v) { return v < 10 ? 10 - v : (v > 21 ? v - 21 : 0); };
  return std::max(d(x), d(y));
}

Image make_window_icon() {
  Image img{32, std::vector<uint8_t>(32 * 32 * 4)};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int ring = ring_of(x, y);
      put(img, x, y, ring == 0 ? kWhite : ring == 1 ? kLightBlue : ring == 2 ? kDarkBlue : kBlue);
    }
  return img;
}

// A ring of radius 17..20 and a centred dot of the given radius, antialiased by 4×4 supersampling.
Image make_tray_icon(Rgba colour, double dot_radius) {
  Image img{44, std::vector<uint8_t>(44 * 44 * 4)};
  for (int y = 0; y < 44; ++y)
    for (int x = 0; x < 44; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double px = x + (sx + 0.5) / 4 - 22, py = y + (sy + 0.5) / 4 - 22;
          const double r = std::sqrt(px * px + py * py);
          if ((r >= 16.5 && r <= 20.0) || r <= dot_radius) ++hits;
        }
      put(img, x, y, Rgba{colour.r, colour.g, colour.b, static_cast<uint8_t>(hits * 255 / 16)});
    }
  return img;
}

}  // namespace

const Image& default_window_icon() {
  static const Image img = make_window_icon();
  return img;
}

const Image& tray_idle_icon() {
  // No panel recolours a "template" picture on Linux: a mid grey stays visible on light and dark panels.
  static const Image img = make_tray_icon(Rgba{0x80, 0x80, 0x80, 0xFF}, 4.0);
  return img;
}

const Image& tray_recording_icon() {
  static const Image img = make_tray_icon(Rgba{0xEB, 0x3B, 0x3B, 0xFF}, 10.0);
  return img;
}

}  // namespace vornic_desktop::config
