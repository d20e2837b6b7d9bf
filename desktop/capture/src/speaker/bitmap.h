// A frame of the watched window as the capture code hands it over.
#pragma once

#include <cstdint>
#include <vector>

namespace vornic_capture {

// Pixels in B, G, R, A byte order, rows top first, `stride` bytes per row (at least 4 × width).
// Colours are straight (not premultiplied). A pixel with alpha 0 counts as transparent and is seen as
// black by the tile finder; set `opaque` for sources whose fourth byte is padding (a depth-24 X11
// window leaves it 0), and the alpha byte is then ignored.
struct Bitmap {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> pixels;
  bool opaque = false;

  bool valid() const {
    return width > 0 && height > 0 && stride >= width * 4 &&
           pixels.size() >= static_cast<size_t>(stride) * static_cast<size_t>(height);
  }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
};

// A zeroed (fully transparent) bitmap of that size with a tight stride.
inline Bitmap makeBitmap(int width, int height) {
  Bitmap b;
  b.width = width;
  b.height = height;
  b.stride = width * 4;
  b.pixels.assign(static_cast<size_t>(b.stride) * static_cast<size_t>(height), 0);
  return b;
}

}  // namespace vornic_capture
