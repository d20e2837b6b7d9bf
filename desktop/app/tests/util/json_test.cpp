#include "util/json.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace vornic_desktop::json {
namespace {

struct Probe {
  std::string name;
  double t = 0;
  std::optional<std::string> note;
  int64_t count = 7;

  static Result<Probe> from_json(const Node& n) {
    Probe p;
    Record r("Probe");
    r.required("name", p.name).required("t", p.t).optional("note", p.note).defaulted("count", p.count);
    TRY(r.read(n));
    return p;
  }
};

struct ErrorCase {
  const char* text;
  const char* message;  // the error's message up to any position suffix
};

class ProbeErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ProbeErrors, GiveTheReadersMessage) {
  auto r = read_text<Probe>(GetParam().text);
  ASSERT_FALSE(r.has_value()) << GetParam().text;
  EXPECT_EQ(r.error().message().substr(0, std::string(GetParam().message).size()), GetParam().message)
      << r.error().message();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeErrors,
    ::testing::Values(ErrorCase{R"({"t":1})", "missing field `name`"}, ErrorCase{R"({})", "missing field `name`"},
                      ErrorCase{R"({"name":"a","name":"b","t":1})", "duplicate field `name`"},
                      ErrorCase{R"({"name":1,"t":1})", "invalid type: integer `1`, expected a string"},
                      ErrorCase{R"({"name":"a","t":"1"})", "invalid type: string \"1\", expected f64"},
                      ErrorCase{R"({"name":"a","t":1,"count":1.5})",
                                "invalid type: floating point `1.5`, expected i64"},
                      ErrorCase{R"({"name":"a","t":1,"count":null})", "invalid type: null, expected i64"},
                      ErrorCase{R"({"name":"a","t":1,"count":18446744073709551615})", "invalid value: integer"},
                      ErrorCase{R"(null)", "invalid type: null, expected struct Probe"},
                      ErrorCase{R"("x")", "invalid type: string \"x\", expected struct Probe"},
                      ErrorCase{R"(["a"])", "invalid length 1, expected struct Probe with 4 elements"},
                      ErrorCase{R"(["a",1,"n",2,3])", "invalid length 5, expected struct Probe with 4 elements"},
                      ErrorCase{R"({"name":"a","t":1)", "EOF while parsing an object"},
                      ErrorCase{R"({"name":"a)", "EOF while parsing a string"},
                      ErrorCase{"", "EOF while parsing a value"},
                      ErrorCase{"{\"name\":\"\xff\",\"t\":1}", "invalid unicode code point"},
                      ErrorCase{"{\"name\":\"a\",\"t\":1} x", "trailing characters"},
                      ErrorCase{"{\"name\":\"a\",\"t\":1,}", "trailing comma"},
                      ErrorCase{"{\"name\":\"a\",\"t\":1,\"x\":[1,]}", "trailing comma"},
                      ErrorCase{"{\"name\":\"\\udc00\",\"t\":1}", "lone leading surrogate in hex escape"},
                      ErrorCase{"{\"name\":\"\\ud800\",\"t\":1}", "unexpected end of hex escape"},
                      ErrorCase{"{\"name\":\"a\nb\",\"t\":1}", "control character"}));

TEST(JsonRecord, SkipsUnknownKeysOfAnyShapeAndTakesNullAsNone) {
  auto p = read_text<Probe>(R"({"extra":{"deep":[1,{"x":null}]},"t":3,"note":null,"name":"Анна","extra":2})");
  ASSERT_TRUE(p) << p.error().full();
  EXPECT_EQ(p->name, "Анна");
  EXPECT_DOUBLE_EQ(p->t, 3.0);  // an integer is taken as its float value
  EXPECT_FALSE(p->note);
  EXPECT_EQ(p->count, 7);  // defaulted field keeps its default when absent
}

TEST(JsonRecord, ReadsArraysPositionally) {
  auto p = read_text<Probe>(R"(["a", 1.5, "n"])");
  ASSERT_TRUE(p) << p.error().full();
  EXPECT_EQ(p->note, "n");
  EXPECT_EQ(p->count, 7);
}

TEST(JsonRecord, TheLargestSignedIntegerFitsASignedField) {
  const std::string text = R"({"name":"a","t":1,"count":9223372036854775807})";
  auto from_text = read_text<Probe>(text);
  ASSERT_TRUE(from_text) << from_text.error().full();
  EXPECT_EQ(from_text->count, INT64_MAX);
  // Built values hold a non-negative integer as unsigned.
  auto from_value = read_value<Probe>(Value{{"name", "a"}, {"t", 1}, {"count", uint64_t{INT64_MAX}}});
  ASSERT_TRUE(from_value) << from_value.error().full();
  EXPECT_EQ(from_value->count, INT64_MAX);
}

TEST(JsonRecord, TextErrorsCarryAPositionDynamicOnesDoNot) {
  auto from_text = read_text<Probe>("{\n\"t\": 1}");
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message(), "missing field `name` at line 2 column 7");
  auto from_value = read_value<Probe>(Value{{"t", 1}});
  ASSERT_FALSE(from_value);
  EXPECT_EQ(from_value.error().message(), "missing field `name`");
}

TEST(JsonRecord, DynamicValuesKeepTheLastOfRepeatedKeys) {
  auto v = parse(R"({"name":"a","name":"b","t":1})");
  ASSERT_TRUE(v);
  auto p = read_value<Probe>(*v);
  ASSERT_TRUE(p) << p.error().full();
  EXPECT_EQ(p->name, "b");
}

TEST(JsonParse, RejectsDeepNestingWithoutCrashing) {
  std::string deep(100000, '[');
  auto r = parse_node(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonParse, DecodesEscapesAndNumbers) {
  auto v = parse(R"({"s":"\u0416\ud83d\ude00\n","big":18446744073709551615,"neg":-5,"f":1e3})");
  ASSERT_TRUE(v) << v.error().full();
  EXPECT_EQ((*v)["s"], "Ж😀\n");
  EXPECT_EQ((*v)["big"].get<uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ((*v)["neg"].get<int64_t>(), -5);
  EXPECT_DOUBLE_EQ((*v)["f"].get<double>(), 1000.0);
}

// Sets LC_NUMERIC to a locale whose decimal separator is a comma, building one with localedef when none is
// installed; false when neither works.
bool use_comma_locale() {
  for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) return true;
  const std::string dir = std::filesystem::temp_directory_path() / "vornic-json-locale";
  std::filesystem::create_directories(dir);
  const std::string out = dir + "/ru_RU.UTF-8";
  char* argv[] = {const_cast<char*>("localedef"),
                  const_cast<char*>("-i"),
                  const_cast<char*>("ru_RU"),
                  const_cast<char*>("-f"),
                  const_cast<char*>("UTF-8"),
                  const_cast<char*>(out.c_str()),
                  nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  ::setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
}

TEST(JsonParse, NumbersIgnoreTheUsersLocale) {
  // The GUI toolkit sets the user's locale at start; "1.5" must not become 1 where the separator is ",".
  if (!use_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma can be set";
  auto v = parse(R"({"f":1.5,"e":2.5e1})");
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_TRUE(v) << v.error().full();
  EXPECT_EQ((*v)["f"].get<double>(), 1.5);
  EXPECT_EQ((*v)["e"].get<double>(), 25.0);
}

TEST(JsonDump, SortsDynamicKeysAndNeverThrowsOnBadUtf8) {
  Value v = Value::object();
  v["b"] = 1;
  v["a"] = std::string("x\xffy");
  EXPECT_EQ(dump(v), "{\"a\":\"x\xEF\xBF\xBDy\",\"b\":1}");
  Ordered o = Ordered::object();
  o["b"] = 1;
  o["a"] = Ordered::array();
  EXPECT_EQ(dump(o, 2), "{\n  \"b\": 1,\n  \"a\": []\n}");
}

}  // namespace
}  // namespace vornic_desktop::json
