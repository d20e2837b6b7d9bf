#include <gtest/gtest.h>

#include "diag/sender.h"
#include "main/config.h"
#include "main/window.h"
#include "test_support.h"

namespace vornic_desktop::config {
namespace {

std::array<uint8_t, 4> pixel(const Image& img, int x, int y) {
  const uint8_t* p = &img.rgba[static_cast<size_t>((y * img.size + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

// What the running program shows and sends: the application id (one instance per user), the window's
// title and the version in every report to the service.
TEST(ConfigTest, TheProgramReportsItsIdentity) {
  testing::TempData data;  // the report's device id is made in the data folder
  const webview::Options app = app_options();
  EXPECT_EQ(app.app_id, "app.vornic.desktop");
  EXPECT_EQ(app.name, "Vornic");
  EXPECT_EQ(settings_window().title, "Vornic");
  EXPECT_EQ(diag::Identity::current().app_version, "0.1.0");
  EXPECT_EQ(diag::Identity::current().app_version, kVersion);
}

TEST(ConfigTest, WindowIconDesign) {
  const Image& img = default_window_icon();
  ASSERT_EQ(img.size, 32);
  ASSERT_EQ(img.rgba.size(), 4096u);
  using P = std::array<uint8_t, 4>;
  EXPECT_EQ(pixel(img, 0, 0), (P{0x3A, 0x6C, 0xF5, 0xFF}));
  EXPECT_EQ(pixel(img, 31, 31), (P{0x3A, 0x6C, 0xF5, 0xFF}));
  for (int i = 10; i <= 21; ++i) {
    EXPECT_EQ(pixel(img, i, 10), (P{255, 255, 255, 255}));
    EXPECT_EQ(pixel(img, 21, i), (P{255, 255, 255, 255}));
  }
  const P light = pixel(img, 9, 15), dark = pixel(img, 8, 15);
  EXPECT_EQ(pixel(img, 22, 22), light);
  EXPECT_EQ(pixel(img, 23, 7 + 1), dark);
  EXPECT_GT(light[0] + light[1], 0x3A + 0x6C);  // lighter than the field
  EXPECT_LT(dark[0] + dark[1], 0x3A + 0x6C);    // darker than the field
  EXPECT_EQ(pixel(img, 7, 15), (P{0x3A, 0x6C, 0xF5, 0xFF}));
  int opaque = 0;
  for (size_t i = 3; i < img.rgba.size(); i += 4) opaque += img.rgba[i] == 255;
  EXPECT_EQ(opaque, 1024);
}

TEST(ConfigTest, TrayIcons) {
  const Image& idle = tray_idle_icon();
  const Image& rec = tray_recording_icon();
  ASSERT_EQ(idle.size, 44);
  ASSERT_EQ(rec.rgba.size(), 44u * 44 * 4);
  EXPECT_EQ(pixel(idle, 0, 0)[3], 0);      // transparent ground
  EXPECT_EQ(pixel(idle, 22, 22)[3], 255);  // the dot
  EXPECT_EQ(pixel(idle, 22, 14)[3], 0);    // between dot and ring
  EXPECT_EQ(pixel(idle, 22, 3)[3], 255);   // the ring
  EXPECT_EQ(pixel(rec, 22, 14)[3], 255);   // the large dot
  EXPECT_EQ(pixel(rec, 22, 22), (std::array<uint8_t, 4>{0xEB, 0x3B, 0x3B, 0xFF}));
}

}  // namespace
}  // namespace vornic_desktop::config
