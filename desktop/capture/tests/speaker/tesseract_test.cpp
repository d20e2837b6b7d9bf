// Real Tesseract on generated call windows: both themes, 12–28 px labels (small ones need enlarging,
// large ones must not be), Cyrillic and Latin names, one highlighted tile among several.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cctype>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>

#include "call_window.h"
#include "speaker/names.h"
#include "speaker/speaker_detector.h"
#include "speaker/test_image.h"

namespace vornic_capture {
namespace {

namespace SD = SpeakerDetector;
using testing::CallWindowSpec;

bool haveTessdata() {
  return std::filesystem::exists(tessdataDir() + "/eng.traineddata") &&
         std::filesystem::exists(tessdataDir() + "/rus.traineddata");
}

// Recognition may drop a space or one letter of a long name; the tests accept that much.
bool sameName(const std::string& got, const std::string& want) {
  auto squeeze = [](std::string s) {
    s = nameKey(s);
    std::erase(s, ' ');
    return s;
  };
  const std::string a = squeeze(got), b = squeeze(want);
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(prev, cur);
  }
  return prev[b.size()] <= 2;  // bytes: one Cyrillic letter is two
}

struct Theme {
  bool dark;
  int labelPx;
  unsigned colour;
};
void PrintTo(const Theme& t, std::ostream* os) {
  *os << (t.dark ? "dark " : "light ") << t.labelPx << "px #" << std::hex << t.colour;
}

class RealOcr : public ::testing::TestWithParam<Theme> {
 protected:
  void SetUp() override {
    if (!haveTessdata()) GTEST_SKIP() << "no eng/rus traineddata in " << tessdataDir();
  }
};

const std::vector<std::string> kNames = {"Анна Петрова", "Oleg Smirnov", "Мария Иванова", "John Carter"};

TEST_P(RealOcr, ReadsTheHighlightedSpeakerAndTheRoster) {
  const Theme th = GetParam();
  int read = 0;
  std::string misses;
  for (int speaker : {0, 1, 2, 3}) {
    CallWindowSpec scene;
    scene.dark = th.dark;
    scene.labelPx = th.labelPx;
    scene.highlight = th.colour;
    scene.names = kNames;
    scene.speaker = speaker;
    scene.seed = static_cast<unsigned>(speaker * 7 + th.labelPx);
    const Bitmap img = testing::drawCallWindow(scene);
    const auto tile = SD::findFrame(img);
    ASSERT_TRUE(tile);
    const NormRect want = testing::tileRect(scene, speaker);
    EXPECT_NEAR(tile->x, want.x, 0.01);
    EXPECT_NEAR(tile->y, want.y, 0.01);
    const auto name = SD::readName(img, *tile);
    if (name && sameName(*name, kNames[static_cast<size_t>(speaker)])) ++read;
    else misses += " [" + name.value_or("none") + "]";
  }
  // Tesseract misses an occasional label; three of four speakers must come through.
  EXPECT_GE(read, 3) << misses;
  CallWindowSpec scene;
  scene.dark = th.dark;
  scene.labelPx = th.labelPx;
  scene.names = kNames;
  const auto all = SD::readAllNames(testing::drawCallWindow(scene));
  int found = 0;
  for (const auto& n : kNames)
    for (const auto& a : all) found += sameName(a, n);
  EXPECT_GE(found, 3) << ::testing::PrintToString(all);
  for (const auto& a : all) EXPECT_NE(a, "Participants");
}

INSTANTIATE_TEST_SUITE_P(Themes, RealOcr,
                         ::testing::Values(Theme{true, 12, 0x2d8cff}, Theme{false, 12, 0x2ecc71},
                                           Theme{true, 16, 0x2ecc71}, Theme{true, 22, 0x2d8cff},
                                           Theme{true, 28, 0x2ecc71}, Theme{false, 16, 0x2d8cff},
                                           Theme{false, 22, 0x2ecc71}, Theme{false, 28, 0x2d8cff}));

// Which script a reading is written in, letter by letter: a name that looks right but is spelt
// with the other script's look-alikes ("Мах" for "Max", "Pak" for "Рак") is a different string for
// everything that shows, sorts or matches it.
enum class Script { latin, cyrillic, mixed, none };
Script scriptOf(const std::string& s) {
  bool latin = false, cyrillic = false;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0) cp = c & 0x07u, len = 4;
    else if (c >= 0xE0) cp = c & 0x0Fu, len = 3;
    else if (c >= 0xC0) cp = c & 0x1Fu, len = 2;
    for (size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    i += len;
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7))
      latin = true;
    else if (cp >= 0x400 && cp <= 0x4FF) cyrillic = true;
    else if (cp >= 0x80 || std::isalpha(static_cast<int>(cp)))
      latin = cyrillic = true;  // any other letter is wrong for both
  }
  if (latin && cyrillic) return Script::mixed;
  return latin ? Script::latin : cyrillic ? Script::cyrillic : Script::none;
}

// Every label of a crowded roster, both themes, every label size: each name must come back close to
// itself and in its own script. Tesseract may miss a tiny label now and then; a swap of script is a
// fault of ours, not of a hard picture.
TEST(RealOcrScript, NamesComeBackInTheirOwnScript) {
  if (!haveTessdata()) GTEST_SKIP() << "no eng/rus traineddata in " << tessdataDir();
  const std::vector<std::string> names = {"Max Braun",     "Tom Hardy", "Anna Moore", "Анна Петрова",
                                          "Сергей Орехов", "Рома Ким",  "Maxim Cox",  "Ева Рак"};
  int missed = 0, swapped = 0;
  std::string report;
  for (bool dark : {true, false})
    for (int px : {12, 16, 22, 28}) {
      CallWindowSpec scene;
      scene.dark = dark;
      scene.labelPx = px;
      scene.names = names;
      scene.speaker = -1;
      scene.seed = static_cast<unsigned>(px * 3 + dark);
      const auto all = SD::readAllNames(testing::drawCallWindow(scene));
      std::string line;
      for (const std::string& want : names) {
        const Script script = scriptOf(want);
        const auto got = std::find_if(all.begin(), all.end(), [&](const std::string& a) { return sameName(a, want); });
        if (got == all.end()) {
          ++missed;
          line += " [" + want + ": none]";
        } else if (scriptOf(*got) != script) {
          ++swapped;
          line += " [" + want + ": " + *got + "]";
        }
      }
      if (!line.empty()) report += std::string(dark ? "\n  dark " : "\n  light ") + std::to_string(px) + "px:" + line;
    }
  // 64 labels: a few may be lost, and one whose picture Tesseract truly reads better in the other
  // script may come back so; more than that is a pattern, not a hard picture.
  EXPECT_LE(missed, 3) << report;
  EXPECT_LE(swapped, 1) << report;
}

TEST(RealOcrSmall, TwelvePixelLabelsAreFoundInTheRoster) {
  if (!haveTessdata()) GTEST_SKIP() << "no traineddata";
  CallWindowSpec scene;
  scene.labelPx = 12;
  scene.dark = false;
  scene.names = kNames;
  const auto all = SD::readAllNames(testing::drawCallWindow(scene));
  EXPECT_GE(all.size(), 2u) << ::testing::PrintToString(all);
}

std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG chunk: length, type, data and the CRC-32 of type and data.
std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : body) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xffffffffu;
  return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
}

TEST(TestImage, AHugeClaimedSizeIsRefusedBeforeTheBitmap) {
  // 8-bit RGBA, 1,000,000 x 400: a 1.6 GB bitmap from 57 bytes.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                          pngChunk("IHDR", be32(1'000'000) + be32(400) + std::string("\x08\x06\0\0\0", 5)) +
                          pngChunk("IDAT", "") + pngChunk("IEND", "");
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vornic-huge-" + std::to_string(::getpid()) + ".png")).string();
  { std::ofstream(path, std::ios::binary) << png; }
  const auto loaded = loadPng(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "не прочитать " + path + ": 1000000×400 пикселей — больше 50000000");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(runTestImage(path), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::filesystem::remove(path);
}

TEST(TestImage, UnreadableFileExitsTwoAndPngRoundTrips) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string bad = (dir / ("vornic-not-a-png-" + std::to_string(::getpid()) + ".png")).string();
  {
    FILE* f = std::fopen(bad.c_str(), "w");
    std::fputs("nope", f);
    std::fclose(f);
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(runTestImage(bad), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::filesystem::remove(bad);

  CallWindowSpec scene;
  scene.speaker = 1;
  const Bitmap img = testing::drawCallWindow(scene);
  const std::string good = (dir / ("vornic-frame-" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_TRUE(testing::savePng(img, good));
  const auto back = loadPng(good);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, img.width);
  EXPECT_EQ(SD::findFrame(*back), SD::findFrame(img));
  if (haveTessdata()) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runTestImage(good), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("рамка x=0.51 y="), std::string::npos) << out;
    EXPECT_NE(out.find("Smirnov ("), std::string::npos) << out;
    EXPECT_NE(out.find("\nвсе подписи: "), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(
        out, std::regex("^рамка x=0\\.\\d\\d y=0\\.\\d\\d w=0\\.\\d\\d h=0\\.\\d\\d имя=[^\n]+ \\(\\d+ мс\\)\n")))
        << out;
  }
  std::filesystem::remove(good);

  // Nobody highlighted: the not-found line, then the roster line all the same.
  scene.speaker = -1;
  ASSERT_TRUE(testing::savePng(testing::drawCallWindow(scene), good));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(runTestImage(good), 0);
  const std::string none = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(none.rfind("подсветка не найдена\nвсе подписи: ", 0), 0u) << none;
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 2) << none;
  std::filesystem::remove(good);
}

}  // namespace
}  // namespace vornic_capture
