// The highlighted-tile finder on pictures drawn pixel by pixel (no text recognition involved). Images
// are 800 wide unless a case is about scaling, so the drawing is the image itself.
#include <gtest/gtest.h>

#include "speaker/speaker_detector.h"

namespace vornic_capture {
namespace {

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kGreen{0, 255, 0};

Bitmap canvas(int w, int h, Rgb fill = {20, 20, 24}) {
  Bitmap b = makeBitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.row(y) + x * 4;
      p[0] = fill.b, p[1] = fill.g, p[2] = fill.r, p[3] = 255;
    }
  return b;
}

void put(Bitmap& b, int x, int y, Rgb c) {
  uint8_t* p = b.row(y) + x * 4;
  p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
}

void rect(Bitmap& b, int x0, int y0, int w, int h, Rgb c) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) put(b, x, y, c);
}

// An outline `t` pixels thick whose outer box is w × h; `sides` picks top, right, bottom, left.
void outline(Bitmap& b, int x0, int y0, int w, int h, Rgb c, int t = 2, const char* sides = "trbl") {
  const std::string s = sides;
  if (s.find('t') != std::string::npos) rect(b, x0, y0, w, t, c);
  if (s.find('b') != std::string::npos) rect(b, x0, y0 + h - t, w, t, c);
  if (s.find('l') != std::string::npos) rect(b, x0, y0, t, h, c);
  if (s.find('r') != std::string::npos) rect(b, x0 + w - t, y0, t, h, c);
}

TEST(FindFrame, GreenOutlineAroundDarkContentGivesItsBox) {
  Bitmap img = canvas(800, 450);
  outline(img, 100, 90, 200, 120, {46, 204, 113});
  const auto r = SpeakerDetector::findFrame(img);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->x, 100 / 800.0);
  EXPECT_DOUBLE_EQ(r->y, 90 / 450.0);
  EXPECT_DOUBLE_EQ(r->width, 200 / 800.0);
  EXPECT_DOUBLE_EQ(r->height, 120 / 450.0);
}

TEST(FindFrame, NoOutlineSolidBlockLShapeAndTransparentImageGiveNone) {
  EXPECT_FALSE(SpeakerDetector::findFrame(canvas(800, 450)));
  Bitmap solid = canvas(800, 450);
  rect(solid, 100, 90, 200, 120, kGreen);
  EXPECT_FALSE(SpeakerDetector::findFrame(solid));
  Bitmap l = canvas(800, 450);
  outline(l, 100, 90, 200, 120, kGreen, 2, "tl");
  EXPECT_FALSE(SpeakerDetector::findFrame(l));
  Bitmap u = canvas(800, 450);
  outline(u, 100, 90, 200, 120, kGreen, 2, "lbr");
  EXPECT_TRUE(SpeakerDetector::findFrame(u));
  // Transparent green: alpha 0 draws as black.
  Bitmap clear = makeBitmap(800, 450);
  for (int x = 100; x < 300; ++x) clear.row(90)[x * 4 + 1] = 255;
  EXPECT_FALSE(SpeakerDetector::findFrame(clear));
  EXPECT_FALSE(SpeakerDetector::findFrame(Bitmap{}));
}

TEST(FindFrame, ColourBoundsAreInclusiveInSinglePrecision) {
  struct Case {
    Rgb c;
    bool found;
    const char* why;
  };
  const Case cases[] = {
      {{0, 115, 0}, true, "V = 115/255 >= 0.45"},
      {{0, 114, 0}, false, "V = 114/255 < 0.45"},
      {{255, 170, 0}, true, "hue 40"},
      {{255, 169, 0}, false, "hue 39.8"},
      {{0, 150, 125}, true, "hue 170"},
      {{0, 255, 213}, false, "hue 170.1"},
      {{0, 125, 150}, true, "hue 190"},
      {{0, 213, 255}, false, "hue 189.9"},
      {{0, 0, 255}, true, "hue 240"},
      {{1, 0, 255}, false, "hue 240.2"},
      {{0, 255, 255}, false, "cyan 180"},
      {{255, 0, 0}, false, "red 0"},
      {{255, 128, 0}, false, "orange 30"},
      {{255, 0, 255}, false, "magenta 300"},
      {{140, 255, 140}, true, "S = 0.451"},
      {{141, 255, 141}, false, "S = 0.447"},
      {{45, 140, 255}, true, "call-app blue 213"},
  };
  for (const Case& c : cases) {
    Bitmap img = canvas(800, 450, {0, 0, 0});
    outline(img, 100, 90, 200, 120, c.c);
    EXPECT_EQ(SpeakerDetector::findFrame(img).has_value(), c.found) << c.why;
  }
}

TEST(FindFrame, ChannelOrderIsBlueGreenRed) {
  // Bytes B=255, G=0, R=0 are blue (found); the same bytes read as RGB would be red (not found).
  Bitmap img = canvas(800, 450, {0, 0, 0});
  outline(img, 100, 90, 200, 120, {0, 0, 255});
  EXPECT_TRUE(SpeakerDetector::findFrame(img));
  Bitmap red = canvas(800, 450, {0, 0, 0});
  outline(red, 100, 90, 200, 120, {255, 0, 0});
  EXPECT_FALSE(SpeakerDetector::findFrame(red));
}

TEST(FindFrame, WidthAndHeightBounds) {
  Bitmap w66 = canvas(800, 450);
  outline(w66, 100, 90, 66, 120, kGreen);
  EXPECT_TRUE(SpeakerDetector::findFrame(w66));
  Bitmap w65 = canvas(800, 450);
  outline(w65, 100, 90, 65, 120, kGreen);
  EXPECT_FALSE(SpeakerDetector::findFrame(w65));
  // 1600 × 900 is drawn at 800 × 450: the height bound is 37 drawing rows (74 image rows).
  Bitmap big = canvas(1600, 900);
  outline(big, 200, 180, 400, 74, kGreen, 4);
  EXPECT_TRUE(SpeakerDetector::findFrame(big));
  Bitmap flat = canvas(1600, 900);
  outline(flat, 200, 180, 400, 70, kGreen, 4);
  EXPECT_FALSE(SpeakerDetector::findFrame(flat));
  // 800 × 10: the height bound is 0.
  Bitmap thin = canvas(800, 10);
  outline(thin, 100, 0, 200, 10, kGreen, 1);
  EXPECT_TRUE(SpeakerDetector::findFrame(thin));
  // 8000 × 5 scales to less than one row and is drawn one row high: no crash, a result or none.
  Bitmap wide = canvas(8000, 5);
  (void)SpeakerDetector::findFrame(wide);
  // 1 × 100 would be drawn 80000 rows high: past any window's shape, none without drawing it.
  Bitmap tall = canvas(1, 100, kGreen);
  EXPECT_FALSE(SpeakerDetector::findFrame(tall));
}

TEST(FindFrame, FillRatioOfExactlyPointThreeIsRejected) {
  // A 100 × 100 outline, 2 thick (784 pixels), plus pixels joined to its left side up to N.
  auto withPixels = [](int n) {
    Bitmap img = canvas(800, 400);
    outline(img, 100, 100, 100, 100, kGreen);
    int added = 784;
    for (int y = 102; y < 198 && added < n; ++y)
      for (int x = 102; x < 198 && added < n; ++x, ++added) put(img, x, y, kGreen);
    return img;
  };
  EXPECT_FALSE(SpeakerDetector::findFrame(withPixels(3000)));
  EXPECT_TRUE(SpeakerDetector::findFrame(withPixels(2999)));
}

TEST(FindFrame, EdgeCoverageOfExactlyPointSixIsRejected) {
  // Top and left full, bottom k/100, right m/100 in a 100 × 100 box: the mean is (2 + (k+m)/100)/4.
  auto shape = [](int k, int m) {
    Bitmap img = canvas(800, 400);
    rect(img, 100, 100, 100, 1, kGreen);
    rect(img, 100, 100, 1, 100, kGreen);
    rect(img, 100, 199, k, 1, kGreen);
    rect(img, 199, 100, 1, m, kGreen);
    return img;
  };
  EXPECT_FALSE(SpeakerDetector::findFrame(shape(30, 10)));
  EXPECT_TRUE(SpeakerDetector::findFrame(shape(31, 10)));
}

TEST(FindFrame, LargestBoxWinsAndTiesGoToTheFirstInScanOrder) {
  Bitmap lowerBigger = canvas(800, 450);
  outline(lowerBigger, 50, 20, 200, 100, kGreen);
  outline(lowerBigger, 300, 200, 220, 120, {45, 140, 255});
  auto r = SpeakerDetector::findFrame(lowerBigger);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->x, 300 / 800.0);

  Bitmap sameArea = canvas(800, 450);
  outline(sameArea, 400, 200, 200, 100, kGreen);
  outline(sameArea, 50, 60, 200, 100, kGreen);
  r = SpeakerDetector::findFrame(sameArea);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->y, 60 / 450.0);

  Bitmap sameRow = canvas(800, 450);
  outline(sameRow, 450, 60, 200, 100, kGreen);
  outline(sameRow, 50, 60, 200, 100, kGreen);
  r = SpeakerDetector::findFrame(sameRow);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->x, 50 / 800.0);
}

TEST(FindFrame, DiagonalContactJoinsPixels) {
  // Two halves that touch only corner to corner: each alone covers half the box's edges.
  Bitmap img = canvas(800, 450);
  rect(img, 101, 100, 100, 1, kGreen);  // top
  rect(img, 200, 100, 1, 100, kGreen);  // right
  Bitmap half = img;
  EXPECT_FALSE(SpeakerDetector::findFrame(half));
  rect(img, 100, 101, 1, 100, kGreen);  // left, diagonal to the top's first pixel
  rect(img, 100, 200, 100, 1, kGreen);  // bottom, diagonal to the right's last pixel
  EXPECT_TRUE(SpeakerDetector::findFrame(img));
}

}  // namespace
}  // namespace vornic_capture
