#include "api/records.h"

#include <gtest/gtest.h>

namespace vornic_desktop::api {
namespace {

TEST(Me, ReadsDefaultsAndWritesEveryKeyInDeclaredOrder) {
  auto me = json::read_value<Me>(json::Value{{"telegram_linked", false}, {"extra", {{"deep", {1, 2}}}}});
  ASSERT_TRUE(me) << me.error().full();
  EXPECT_FALSE(me->email);
  EXPECT_FALSE(me->name);
  EXPECT_EQ(me->bot_username, "");
  EXPECT_EQ(json::dump(me->to_ordered()), R"({"email":null,"name":null,"telegram_linked":false,"bot_username":""})");
}

TEST(Me, ErrorsAndNulls) {
  auto missing = json::read_value<Me>(json::Value{{"email", "a@b"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `telegram_linked`");
  auto null_bot = json::read_value<Me>(json::Value{{"telegram_linked", true}, {"bot_username", nullptr}});
  ASSERT_FALSE(null_bot);
  EXPECT_EQ(null_bot.error().message(), "invalid type: null, expected a string");
  auto null_email = json::read_value<Me>(json::Value{{"telegram_linked", true}, {"email", nullptr}});
  ASSERT_TRUE(null_email);
  EXPECT_FALSE(null_email->email);
  // A reply parsed as a dynamic value keeps the last of repeated keys.
  auto twice = json::read_value<Me>(*json::parse(R"({"name":"a","name":"b","telegram_linked":true})"));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->name, "b");
  auto short_array = json::read_value<Me>(json::Value::parse(R"([null, "n", true])"));
  ASSERT_TRUE(short_array) << short_array.error().full();
  EXPECT_EQ(short_array->bot_username, "");
}

TEST(Chat, IdMustBeAnIntegerInRange) {
  const auto chat = [](json::Value id) {
    return json::read_value<Chat>(json::Value{{"id", id}, {"title", "t"}, {"kind", "group"}, {"auto_keywords", "*"}});
  };
  ASSERT_TRUE(chat(12));
  EXPECT_EQ(chat(12)->id, 12);
  EXPECT_EQ(chat(-5)->id, -5);
  EXPECT_FALSE(chat(12.5));
  EXPECT_FALSE(chat("12"));
  EXPECT_FALSE(chat(json::Value(18446744073709551615ull)));
  auto no_kw = json::read_value<Chat>(json::Value{{"id", 1}, {"title", "t"}, {"kind", "group"}});
  ASSERT_FALSE(no_kw);
  EXPECT_EQ(no_kw.error().message(), "missing field `auto_keywords`");
  EXPECT_EQ(json::dump(chat(12)->to_ordered()), R"({"id":12,"title":"t","kind":"group","auto_keywords":"*"})");
}

TEST(Segment, ReadsAnyKeyOrderAndWritesBothForms) {
  auto s = json::read_text<Segment>(R"({"text":"привет","speaker":"Я","end":3,"start":1.25})");
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_DOUBLE_EQ(s->end, 3.0);
  EXPECT_EQ(json::dump(s->to_ordered()), R"({"speaker":"Я","start":1.25,"end":3.0,"text":"привет"})");
  EXPECT_EQ(json::dump(s->to_value()), R"({"end":3.0,"speaker":"Я","start":1.25,"text":"привет"})");
  auto missing = json::read_text<Segment>(R"({"start":1,"end":2})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message().rfind("missing field `speaker`", 0), 0u);
  auto positional = json::read_text<Segment>(R"(["Я", 0, 1])");
  ASSERT_FALSE(positional);
  EXPECT_EQ(positional.error().message().rfind("invalid length 3, expected struct Segment with 4 elements", 0), 0u);
}

TEST(SpeakerMarkAndTokens, RequiredKeysAndDuplicates) {
  auto mark = json::read_text<SpeakerMark>(R"({"name": "Анна", "t": 12.34})");
  ASSERT_TRUE(mark);
  EXPECT_EQ(json::dump(mark->to_value()), R"({"name":"Анна","t":12.34})");
  auto only_name = json::read_text<SpeakerMark>(R"({"name":"x"})");
  ASSERT_FALSE(only_name);
  EXPECT_EQ(only_name.error().message().rfind("missing field `t`", 0), 0u);
  auto dup = json::read_text<Tokens>(R"({"access_token":"a","access_token":"b","refresh_token":"r"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message().rfind("duplicate field `access_token`", 0), 0u);
  auto no_refresh = json::read_text<Tokens>(R"({"access_token":"a"})");
  ASSERT_FALSE(no_refresh);
  EXPECT_EQ(no_refresh.error().message().rfind("missing field `refresh_token`", 0), 0u);
}

}  // namespace
}  // namespace vornic_desktop::api
