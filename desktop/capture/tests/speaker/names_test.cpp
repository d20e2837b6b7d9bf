// The name test, the comparison key and the choice of a name among recognised lines (fake reader).
#include <gtest/gtest.h>

#include "fake_recognizer.h"
#include "speaker/names.h"
#include "speaker/speaker_detector.h"

namespace vornic_capture {
namespace {

using testing::FakeRecognizer;
namespace SD = SpeakerDetector;

TEST(LooksLikeName, Cases) {
  struct Case {
    const char* text;
    bool name;
  };
  const Case cases[] = {
      {"Анна Петрова", true},
      {"John Carter", true},
      {"  Oleg  \n", true},
      {"2024", true},
      {"Ли", true},
      {"A", false},
      {"12:30", false},
      {"98%", false},
      {"Who?", false},
      {"Hi!", false},
      {"a/b", false},
      {"Done.", false},
      {"Smith, John, Jr", false},
      {"Smith, John", true},
      {"42", false},
      {"123", false},
      {"one two three four five", false},
      {"one two three four", true},
      {"Mute", false},
      {"mute", false},
      {"ПОКИНУТЬ", false},
      {"Share Screen", false},
      {"Ещё", false},
      {"--", false},
      {"", false},
      {"Йо", true},
      {"Ещ\xD0\xB5\xCC\x88", false},  // "ещё" with a combining diaeresis is still the UI word
      {"Иде\xCC\x88т запись", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SD::looksLikeName(c.text), c.name) << c.text;
  EXPECT_FALSE(SD::looksLikeName(std::string(41, 'a')));
  EXPECT_TRUE(SD::looksLikeName(std::string(40, 'a')));
  // 40 user-perceived characters of two scalars each (и + combining breve) still pass.
  std::string decomposed;
  for (int i = 0; i < 40; ++i) decomposed += "и\xCC\x86";
  EXPECT_TRUE(SD::looksLikeName(decomposed));
  EXPECT_EQ(SD::uiWords().size(), 62u);
}

TEST(NameKey, FoldsLookAlikesAndAccentsButNotCase) {
  EXPECT_EQ(nameKey("Aнна"), nameKey("Анна"));  // Latin A
  EXPECT_EQ(nameKey("Ёлка"), nameKey("Елка"));
  EXPECT_EQ(nameKey("José"), nameKey("Jose"));
  EXPECT_EQ(nameKey("Mapия"), nameKey("Мария"));  // Latin M, a, p
  EXPECT_NE(nameKey("Анна"), nameKey("анна"));
  EXPECT_NE(nameKey("Анна"), nameKey("Инна"));
  NameBook book;
  EXPECT_EQ(book.canonical("Анна Петрова"), "Анна Петрова");
  EXPECT_EQ(book.canonical("Aнна Пeтрова"), "Анна Петрова");
  EXPECT_EQ(book.canonical("Oleg"), "Oleg");
}

TextLine line(const char* text, double x, double y) { return {text, {x, y, 0.1, 0.02}}; }

TEST(ReadName, LowestNameLikeLineWinsThenLeftmostThenFirst) {
  FakeRecognizer fake;
  const Bitmap img = makeBitmap(100, 100);
  const NormRect tile{0.1, 0.2, 0.4, 0.5};

  fake.bandLines = {line("Анна Петрова", 0.1, 0.40), line(" Oleg\n", 0.3, 0.35), line("Mute", 0.1, 0.30)};
  EXPECT_EQ(SD::readName(fake, img, tile), "Oleg");  // "Mute" is lower but not a name
  fake.bandLines = {line("Right", 0.4, 0.3), line("Left", 0.2, 0.3), line("Later", 0.2, 0.3)};
  EXPECT_EQ(SD::readName(fake, img, tile), "Left");
  fake.bandLines = {line("12:30", 0.1, 0.3), line("x", 0.1, 0.3)};
  EXPECT_EQ(SD::readName(fake, img, tile), std::nullopt);

  // The band is the lower 38 % of the tile, turned to a bottom-left origin.
  ASSERT_TRUE(fake.lastRegion);
  EXPECT_NEAR(fake.lastRegion->x, 0.1, 1e-12);
  EXPECT_NEAR(fake.lastRegion->y, 1.0 - 0.7, 1e-12);
  EXPECT_NEAR(fake.lastRegion->width, 0.4, 1e-12);
  EXPECT_NEAR(fake.lastRegion->height, 0.19, 1e-12);
}

TEST(ReadName, BandIsClippedToTheImage) {
  FakeRecognizer fake;
  fake.bandLines = {line("Анна", 0.1, 0.0)};
  const Bitmap img = makeBitmap(100, 100);
  EXPECT_EQ(SD::readName(fake, img, {0.8, 0.5, 0.5, 0.6}), "Анна");
  ASSERT_TRUE(fake.lastRegion);
  EXPECT_NEAR(fake.lastRegion->x + fake.lastRegion->width, 1.0, 1e-12);
  EXPECT_EQ(fake.lastRegion->y, 0.0);
  EXPECT_FALSE(SD::readName(fake, img, {0.8, 0.9, 0.5, 0.5}));  // band wholly below the image
}

TEST(ReadAllNames, KeepsFirstOfEachNameInOrderAndCaseApart) {
  FakeRecognizer fake;
  fake.wholeLines = {line("Анна", 0, 0), line("Mute", 0, 0), line(" Анна ", 0, 0), line("олег", 0, 0),
                     line("Олег", 0, 0), line("Aнна", 0, 0), line("99", 0, 0)};
  EXPECT_EQ(SD::readAllNames(fake, makeBitmap(10, 10)), (std::vector<std::string>{"Анна", "олег", "Олег"}));
}

}  // namespace
}  // namespace vornic_capture
