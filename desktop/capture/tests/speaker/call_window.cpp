#include "call_window.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <random>

namespace vornic_capture::testing {
namespace {

constexpr int kToolbarPx = 64;
constexpr int kGap = 12;

struct Box {
  double x, y, w, h;
};

int columnsFor(size_t n) { return std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))))); }

Box tileBox(const CallWindowSpec& scene, int index) {
  const size_t n = std::max<size_t>(1, scene.names.size());
  const int cols = columnsFor(n);
  const int rows = static_cast<int>((n + cols - 1) / cols);
  const double areaH = scene.height - (scene.toolbar ? kToolbarPx : 0);
  const double w = (scene.width - kGap * (cols + 1)) / static_cast<double>(cols);
  const double h = std::min((areaH - kGap * (rows + 1)) / rows, w * 9 / 16);
  const double top = (areaH - (h * rows + kGap * (rows - 1))) / 2;
  const int c = index % cols, r = index / cols;
  return {std::round(kGap + c * (w + kGap)), std::round(top + r * (h + kGap)), std::floor(w), std::floor(h)};
}

void setRgb(cairo_t* cr, unsigned rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

void roundedRect(cairo_t* cr, Box b, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.x + b.w - radius, b.y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, b.x + b.w - radius, b.y + b.h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, b.x + radius, b.y + b.h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, b.x + radius, b.y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A muted "video": a soft gradient with a head-and-shoulders blob, colours from the seed.
void drawVideo(cairo_t* cr, Box b, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.15, 0.55);
  // A grey with a slight tint: a saturated green or blue background would itself pass the colour
  // test, join the outline and (rightly) hide it, whatever the seed.
  std::uniform_real_distribution<double> tint(-0.06, 0.06);
  const double base = u(rng);
  cairo_pattern_t* g = cairo_pattern_create_linear(b.x, b.y, b.x + b.w, b.y + b.h);
  cairo_pattern_add_color_stop_rgb(g, 0, base + tint(rng), base + tint(rng), base + tint(rng));
  cairo_pattern_add_color_stop_rgb(g, 1, u(rng) * 0.6, u(rng) * 0.6, u(rng) * 0.7);
  roundedRect(cr, b, 10);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Muted skin and clothes tones: a saturated avatar touching the outline would merge with it.
  const double tone = u(rng) + 0.25;
  cairo_set_source_rgb(cr, tone + 0.12, tone + 0.04, tone);
  cairo_arc(cr, b.x + b.w / 2, b.y + b.h * 0.42, b.h * 0.16, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, b.x + b.w / 2, b.y + b.h * 0.92);
  cairo_scale(cr, b.w * 0.22, b.h * 0.3);
  cairo_arc(cr, 0, 0, 1, M_PI, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill(cr);
}

void drawLabel(cairo_t* cr, const CallWindowSpec& scene, Box tile, const std::string& name) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, scene.labelPx);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, name.c_str(), &ext);
  const double pad = scene.labelPx * 0.45;
  const Box badge{tile.x + 10, tile.y + tile.h - 10 - scene.labelPx - 2 * pad, ext.x_advance + 2 * pad,
                  scene.labelPx + 2 * pad};
  roundedRect(cr, badge, 6);
  setRgb(cr, scene.dark ? 0x111111 : 0xf4f4f4, 0.75);
  cairo_fill(cr);
  setRgb(cr, scene.dark ? 0xffffff : 0x1a1a1a);
  cairo_move_to(cr, badge.x + pad, badge.y + pad + scene.labelPx * 0.8);
  cairo_show_text(cr, name.c_str());
}

void drawToolbar(cairo_t* cr, const CallWindowSpec& scene) {
  const double y = scene.height - kToolbarPx;
  setRgb(cr, scene.dark ? 0x1c1c1e : 0xe9e9ee);
  cairo_rectangle(cr, 0, y, scene.width, kToolbarPx);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  setRgb(cr, scene.dark ? 0xdddddd : 0x333333);
  const char* words[] = {"Mute", "Stop Video", "Chat", "Participants", "Leave"};
  double x = scene.width * 0.2;
  for (const char* w : words) {
    cairo_move_to(cr, x, y + kToolbarPx * 0.6);
    cairo_show_text(cr, w);
    x += scene.width * 0.13;
  }
}

}  // namespace

NormRect tileRect(const CallWindowSpec& scene, int index) {
  const Box b = tileBox(scene, index);
  return {b.x / scene.width, b.y / scene.height, b.w / scene.width, b.h / scene.height};
}

Bitmap drawCallWindow(const CallWindowSpec& scene) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scene.width, scene.height);
  cairo_t* cr = cairo_create(surface);
  setRgb(cr, scene.dark ? 0x202124 : 0xfafafa);
  cairo_paint(cr);
  std::mt19937 rng(scene.seed);
  for (size_t i = 0; i < scene.names.size(); ++i) {
    const Box b = tileBox(scene, static_cast<int>(i));
    drawVideo(cr, b, rng);
    drawLabel(cr, scene, b, scene.names[i]);
  }
  if (scene.speaker >= 0 && static_cast<size_t>(scene.speaker) < scene.names.size()) {
    const Box b = tileBox(scene, scene.speaker);
    const double half = scene.outlinePx / 2.0;
    roundedRect(cr, {b.x + half, b.y + half, b.w - scene.outlinePx, b.h - scene.outlinePx}, 10);
    setRgb(cr, scene.highlight);
    cairo_set_line_width(cr, scene.outlinePx);
    cairo_stroke(cr);
  }
  if (scene.toolbar) drawToolbar(cr, scene);
  cairo_surface_flush(surface);

  // Cairo's ARGB32 is premultiplied B, G, R, A in memory on little-endian machines; every pixel here
  // is opaque, so the bytes are already straight BGRA.
  Bitmap out = makeBitmap(scene.width, scene.height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < scene.height; ++y) std::memcpy(out.row(y), data + static_cast<size_t>(y) * stride, out.stride);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

bool savePng(const Bitmap& bitmap, const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* src = bitmap.row(y);
    unsigned char* dst = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < bitmap.width; ++x) {
      const int a = bitmap.opaque ? 255 : src[x * 4 + 3];
      for (int c = 0; c < 3; ++c) dst[x * 4 + c] = static_cast<unsigned char>(src[x * 4 + c] * a / 255);
      dst[x * 4 + 3] = static_cast<unsigned char>(a);
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace vornic_capture::testing
