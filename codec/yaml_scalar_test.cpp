#include "codec/yaml_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::codec::yaml {
namespace {

TEST(YamlScalar, PlainScalarsAreTypedByTheCoreSchema) {
  struct Case {
    std::string_view text;
    std::string found;
  };
  const Case cases[] = {
      {"", "unit value"},
      {"~", "unit value"},
      {"null", "unit value"},
      {"NULL", "unit value"},
      {"nUll", "string \"nUll\""},
      {"True", "boolean `true`"},
      {"FALSE", "boolean `false`"},
      {"yes", "string \"yes\""},
      {"on", "string \"on\""},
      {"tRUE", "string \"tRUE\""},
      {"0", "integer `0`"},
      {"-0", "integer `0`"},
      {"+7", "integer `7`"},
      {"007", "string \"007\""},
      {"-0123", "string \"-0123\""},
      {"0x1F", "integer `31`"},
      {"0x1f", "integer `31`"},
      {"-0x1F", "integer `-31`"},
      {"0X1F", "string \"0X1F\""},
      {"0x-1", "string \"0x-1\""},
      {"0o17", "integer `15`"},
      {"0b101", "integer `5`"},
      {"0x", "string \"0x\""},
      {"+-5", "string \"+-5\""},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "integer `18446744073709551616` as u128"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "integer `-9223372036854775809` as i128"},
      {"-1", "integer `-1`"},
      {"1.5", "floating point `1.5`"},
      {"-2e-3", "floating point `-0.002`"},
      {".5", "floating point `0.5`"},
      {"5.", "floating point `5.0`"},
      {"1E3", "floating point `1000.0`"},
      {"+.inf", "floating point `inf`"},
      {"-.Inf", "floating point `-inf`"},
      {".NaN", "floating point `NaN`"},
      {"+.nan", "string \"+.nan\""},
      {"1e999", "string \"1e999\""},
      {"1e-999", "floating point `0.0`"},
      {"inf", "string \"inf\""},
      {"nan", "string \"nan\""},
      {"infinity", "string \"infinity\""},
      {"1e", "string \"1e\""},
      {".", "string \".\""},
      {"2024-05-01", "string \"2024-05-01\""},
      {"12:30", "string \"12:30\""},
      {"a\"b\\c\td", "string \"a\\\"b\\\\c\\td\""},
      {"bell\x07", "string \"bell\\u{7}\""},
  };
  for (const Case& c : cases) EXPECT_EQ(found(resolve_plain(c.text)), c.found) << c.text;
}

TEST(YamlScalar, ScalarsThatAreNotPlainOrCarryACoreTag) {
  EXPECT_EQ(found(Event::scalar("5", ScalarStyle::DoubleQuoted)), "string \"5\"");
  EXPECT_EQ(found(Event::scalar("5", ScalarStyle::DoubleQuoted, std::string(kTagInt))), "integer `5`");
  EXPECT_EQ(found(Event::scalar("true", ScalarStyle::Plain, std::string(kTagStr))), "string \"true\"");
  EXPECT_EQ(found(Event::scalar("true", ScalarStyle::Plain, "!word")), "boolean `true`");
  EXPECT_EQ(found(Event::sequence_start()), "sequence");
  EXPECT_EQ(found(Event::mapping_start()), "map");
}

TEST(YamlScalar, TypedIntegerReaders) {
  EXPECT_EQ(parse_u64("4294967296"), 4294967296u);
  EXPECT_EQ(parse_u64("+7"), 7u);
  EXPECT_EQ(parse_u64("0o17"), 15u);
  EXPECT_EQ(parse_u64("-0"), std::nullopt);
  EXPECT_EQ(parse_u64("-1"), std::nullopt);
  EXPECT_EQ(parse_u64("007"), std::nullopt);
  EXPECT_EQ(parse_u64("3.0"), std::nullopt);
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_i64("-0x10"), -16);
  EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_i64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parse_i64("0xFFFFFFFFFFFFFFFF"), std::nullopt);
}

TEST(YamlScalar, FloatReaderTakesDecimalIntegersButNoWordsOrPrefixes) {
  EXPECT_EQ(parse_f64("5"), 5.0);
  EXPECT_EQ(parse_f64("007"), 7.0);
  EXPECT_EQ(parse_f64("+1.5"), 1.5);
  EXPECT_EQ(parse_f64(".inf"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*parse_f64(".NAN")));
  EXPECT_EQ(parse_f64("inf"), std::nullopt);
  EXPECT_EQ(parse_f64("0x10"), std::nullopt);
  EXPECT_EQ(parse_f64("1e400"), std::nullopt);
  EXPECT_EQ(parse_f64("++1"), std::nullopt);
  EXPECT_EQ(parse_f64(" 1"), std::nullopt);
}

TEST(YamlScalar, TextStyleQuotesWhatWouldReadBackAsSomethingElse) {
  for (std::string_view text :
       {"",   "~",    "null",  "Null",  "true", "FALSE", "123",   "-7",
        "+7", "0x1F", "-0x1F", "0o17",  "0b1",  "1.5",   "1e3",   ".5",
        "5.", ".inf", "+.INF", "-.Inf", ".NaN", "0123",  "-0123", "99999999999999999999999999999"}) {
    EXPECT_EQ(text_style(text), ScalarStyle::SingleQuoted) << text;
  }
  for (std::string_view text : {"inf", "nan", "yes", "12:30", "1e999", "it's", "Note:", "0X1F", "hello world"}) {
    EXPECT_EQ(text_style(text), ScalarStyle::Any) << text;
  }
  EXPECT_EQ(text_style("a\nb"), ScalarStyle::Literal);
}

TEST(YamlScalar, SameMeaningLooksPastStyles) {
  using S = ScalarStyle;
  EXPECT_TRUE(same_meaning(Event::scalar("x, x]", S::Plain), Event::scalar("x, x]", S::SingleQuoted)));
  EXPECT_TRUE(same_meaning(Event::scalar("a\nb", S::Literal), Event::scalar("a\nb", S::DoubleQuoted)));
  EXPECT_TRUE(
      same_meaning(Event::sequence_start(CollectionStyle::Flow), Event::sequence_start(CollectionStyle::Block)));
  EXPECT_FALSE(same_meaning(Event::scalar("123", S::Plain), Event::scalar("123", S::SingleQuoted)));
  EXPECT_TRUE(same_meaning(Event::scalar("123", S::Plain, std::string(kTagStr)),
                           Event::scalar("123", S::DoubleQuoted, std::string(kTagStr))));
  EXPECT_FALSE(same_meaning(Event::scalar("x", S::Plain, "!t"), Event::scalar("x", S::Plain)));
  EXPECT_TRUE(same_meaning(Event::scalar("", S::Plain), Event::scalar("~", S::Plain)));
  EXPECT_FALSE(same_meaning(Event::scalar("", S::Plain), Event::scalar("", S::SingleQuoted)));
}

}  // namespace
}  // namespace qm::codec::yaml
