#include <gtest/gtest.h>

#include "util/error.h"
#include "util/time.h"
#include "util/utf8.h"

#include <string>
#include <utility>
#include <vector>

namespace vornic_desktop {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

SystemTime at(int64_t secs, int64_t nanos = 0) { return SystemTime(seconds(secs) + nanoseconds(nanos)); }

TEST(Rfc3339, FormatsTheFewestFractionDigitsThatHoldTheValue) {
  struct Case {
    int64_t nanos;
    const char* z;
  } cases[] = {{0, "2026-12-19T03:48:30Z"},
               {120'000'000, "2026-12-19T03:48:30.120Z"},
               {120'500'000, "2026-12-19T03:48:30.120500Z"},
               {1, "2026-12-19T03:48:30.000000001Z"}};
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339::format(at(1797652110, c.nanos), rfc3339::Offset::Z), c.z);
  }
  EXPECT_EQ(rfc3339::format(at(1797652110), rfc3339::Offset::PlusZero), "2026-12-19T03:48:30+00:00");
  EXPECT_EQ(rfc3339::format(at(-1, 500'000'000), rfc3339::Offset::Z), "1969-12-31T23:59:59.500Z");
  EXPECT_EQ(rfc3339::format_seconds(at(1797652110, 999'999'999)), "2026-12-19T03:48:30Z");
}

TEST(Rfc3339, ParsesOffsetsAndFractionsAndRejectsGarbage) {
  auto t = rfc3339::parse("2026-12-19T06:48:30.12+03:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, at(1797652110, 120'000'000));
  EXPECT_EQ(*rfc3339::parse("2026-12-19 03:48:30z"), at(1797652110));
  for (const char* bad : {"", "2026-12-19", "2026-13-01T00:00:00Z", "2026-12-19T03:48:30", "2026-12-19T03:48:30.Z",
                          "2026-12-19T03:48:30Zjunk", "2026-02-30T00:00:00Z"}) {
    EXPECT_FALSE(rfc3339::parse(bad)) << bad;
  }
  // The 64-bit nanosecond range, to the last nanosecond at either end; past it an error, not a wrap.
  EXPECT_EQ(rfc3339::parse("2262-04-11T23:47:16.854775807Z").value().time_since_epoch().count(), INT64_MAX);
  EXPECT_EQ(rfc3339::parse("1677-09-21T00:12:43.145224192Z").value().time_since_epoch().count(), INT64_MIN);
  for (const char* edge : {"2262-04-11T23:47:16.854775807Z", "1677-09-21T00:12:43.145224192Z"})
    EXPECT_EQ(rfc3339::format(rfc3339::parse(edge).value(), rfc3339::Offset::Z), edge);
  for (const char* far : {"2262-04-11T23:47:16.854775808Z", "1677-09-21T00:12:43.145224191Z", "0001-01-01T00:00:00Z",
                          "9999-12-31T23:59:59Z"}) {
    auto r = rfc3339::parse(far);
    ASSERT_FALSE(r) << far;
    EXPECT_EQ(r.error().full(), "RFC 3339 date-time \"" + std::string(far) + "\" is out of range");
  }
}

TEST(Utf8, ValidatesTrimsCutsAndRepairs) {
  EXPECT_TRUE(utf8::valid("Привет 😀"));
  for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(utf8::valid(bad)) << bad;
  }
  // One U+FFFD per maximal ill-formed prefix, as standard lossy decoders give.
  const std::string r = "\xEF\xBF\xBD";
  for (const auto& [bad, want] :
       std::vector<std::pair<std::string, std::string>>{{"a\xff"
                                                         "b",
                                                         "a" + r + "b"},
                                                        {"\xe2\x82", r},         // a character cut short at the end
                                                        {"\xe2\x82z", r + "z"},  // ... or in the middle
                                                        {"\xf0\x9f\x98", r},
                                                        {"\xc0\xaf", r + r},  // overlong: no prefix is well formed
                                                        {"\xed\xa0\x80", r + r + r},          // surrogate
                                                        {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
                                                        {"\x80\x80", r + r},
                                                        {"\xd0\x9f\xd1", "\xd0\x9f" + r}}) {
    EXPECT_EQ(utf8::lossy(bad), want) << bad;
  }
  EXPECT_EQ(utf8::trim("\u00a0\u3000 Анна\t\n"), "Анна");
  EXPECT_EQ(utf8::trim(" \u2003 "), "");
  EXPECT_EQ(utf8::cut("Привет", 3), "При");
  EXPECT_EQ(utf8::cut("ab", 5), "ab");
  EXPECT_EQ(utf8::length("Жёлтый😀"), 7u);
}

TEST(ErrorValue, FullFormJoinsContextOutermostFirst) {
  Result<int> r = fail("connection refused");
  r = with_context(std::move(r), "загрузка");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "загрузка");
  EXPECT_EQ(r.error().full(), "загрузка: connection refused");
  EXPECT_EQ(r.error().root_message(), "connection refused");
  EXPECT_EQ(debug_quote("a\"b\n"), "\"a\\\"b\\n\"");
}

Result<int> twice(Result<int> in) {
  const int v = TRY_CTX(std::move(in), "удвоение");
  return v * 2;
}

TEST(ErrorValue, TryPropagatesWithContext) {
  EXPECT_EQ(*twice(3), 6);
  auto r = twice(fail("нет"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "удвоение: нет");
}

}  // namespace
}  // namespace vornic_desktop
