#include "codec/json_reader.h"
#include "codec/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <map>

#include <cmath>

namespace qm::json {
namespace {

std::string parse_error(std::string_view text) {
  auto v = parse(text);
  return v ? "ok" : v.error().display();
}

TEST(JsonReader, SyntaxFailuresWithPositions) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ea", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"{\n  \"a\": 1,\n  \"a\" 2\n}", "expected `:` at line 3 column 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingLimit) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(parse_error(ok), "ok");
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Kind kind;
  };
  const Case cases[] = {
      {"2", Kind::u64},
      {"-2", Kind::i64},
      {"2.0", Kind::f64},
      {"2e0", Kind::f64},
      {"-0", Kind::f64},
      {"18446744073709551615", Kind::u64},
      {"18446744073709551616", Kind::f64},
      {"-9223372036854775808", Kind::i64},
      {"-9223372036854775809", Kind::f64},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551615")->as_u64(), 18446744073709551615ull);
  EXPECT_EQ(parse("-9223372036854775808")->as_i64(), INT64_MIN);
  EXPECT_TRUE(std::signbit(parse("-0")->as_f64()));
  EXPECT_EQ(parse("1e-400")->as_f64(), 0.0);
  EXPECT_EQ(parse("0.1")->as_f64(), 0.1);
  EXPECT_EQ(parse("123456789.123456789e-3")->as_f64(), 123456.789123456789);
  EXPECT_EQ(parse_error("1e99999999999"), "number out of range at line 1 column 12");
  EXPECT_EQ(parse("0e99999999999")->as_f64(), 0.0);
  EXPECT_EQ(parse("1e-99999999999")->as_f64(), 0.0);
}

// Floats with few digits and a small exponent take a short path; it must give
// the same bits as the full conversion, on both sides of its bounds.
TEST(JsonReader, FloatsAreTheNearestDouble) {
  const char* texts[] = {
      "0.0",
      "-0.0",
      "0.1",
      "-0.3",
      "1.5e-3",
      "0.123456e-3",
      "-12.345670",
      "1e22",
      "1e23",
      "1e-22",
      "1e-23",
      "9007199254740992.0",
      "9007199254740993.0",
      "9007199254740993e-22",
      "900719925474099.3",
      "4.9e-324",
      "1.7976931348623157e308",
      "2.2250738585072014e-308",
      "0.30000000000000004",
      "1.00000000000000000000",
      "0.000000000000000000000000000000001",
      "123456789012345678901234567890.5",
      "1.5E+3",
      "25e-1",
  };
  for (const char* text : texts) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    ASSERT_EQ(v->kind(), Kind::f64) << text;
    double expected = std::strtod(text, nullptr);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_f64()), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

TEST(JsonReader, ObjectsSortKeysAndKeepTheLastRepeat) {
  auto v = parse(R"({"b":1,"a":2,"b":3,"":4,"ab":5})");
  ASSERT_TRUE(v);
  std::vector<std::string> keys;
  for (const auto& [k, e] : v->as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "ab", "b"}));
  EXPECT_EQ(v->find("b")->as_u64(), 3u);
}

TEST(JsonReader, SmallObjectsSortInByteOrder) {
  // Keys that tie on their first eight bytes, embedded zero bytes against a
  // shorter key, bytes beyond ASCII (after every ASCII byte), repeats of long
  // keys: each object holds its keys in std::string order, the last repeat
  // winning, whatever the order in the text.
  const std::vector<std::string> pool = {
      "",          "a",         R"(a\u0000)", R"(a\u0000b)", "abcdefgh",  "abcdefghi",
      "abcdefgh0", "abcdefgg~", R"(\u00e9)",  "z",           "zzzzzzzzz", R"(\u007f)",
  };
  auto unescaped = [](const std::string& key) {
    auto v = parse("\"" + key + "\"");
    return v->as_string();
  };
  std::uint64_t state = 7;
  for (int round = 0; round < 200; ++round) {
    std::map<std::string, int> expected;
    std::string text = "{";
    const int count = 1 + round % 30;
    for (int k = 0; k < count; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const std::string& key = pool[(state >> 33) % pool.size()];
      if (k) text += ',';
      text += "\"" + key + "\":" + std::to_string(k);
      expected[unescaped(key)] = k;
    }
    text += "}";
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    std::vector<std::pair<std::string, int>> got;
    for (const auto& [key, value] : v->as_object()) got.emplace_back(key, static_cast<int>(value.as_u64()));
    const std::vector<std::pair<std::string, int>> want(expected.begin(), expected.end());
    EXPECT_EQ(got, want) << text;
  }
}

TEST(JsonReader, SiblingObjectsSortEachOnTheirOwnKeys) {
  // Objects of one array in one document: the same keys again (in the same
  // or another order), keys that tie with the last object's on length and
  // first eight bytes but differ later, escaped keys, repeats, and objects of
  // another depth in between. Each holds exactly its own keys, sorted.
  const std::vector<std::string> keys = {"uuid", "title", "abcdefgh1", "abcdefgh2", R"(k\u00e9)", "count", "a"};
  std::uint64_t state = 11;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  };
  std::vector<std::string> order = {"uuid", "abcdefgh2", "abcdefgh1", "count"};
  std::vector<std::map<std::string, int>> expected;
  std::string text = "[";
  for (int round = 0; round < 300; ++round) {
    switch (round < 2 ? 1 : next() % 4) {
      case 0:
        break;  // the same keys in the same order
      case 1:
        if (round < 2) {
          // The two keys that tie on length and prefix trade places.
          std::swap(order[1], order[2]);
          break;
        }
        std::swap(order[next() % order.size()], order[next() % order.size()]);
        break;
      case 2:
        order[next() % order.size()] = keys[next() % keys.size()];
        break;  // may repeat a key
      default:
        order.resize(1 + next() % 6, keys[next() % keys.size()]);
        break;
    }
    std::map<std::string, int> want;
    std::string object = "{";
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int value = round * 10 + static_cast<int>(k);
      if (k) object += ',';
      object += "\"" + order[k] + "\":" + std::to_string(value);
      want[parse("\"" + order[k] + "\"")->as_string()] = value;
    }
    object += "}";
    if (round) text += ',';
    // Now and then the object sits one level deeper, beside one of its own.
    text += next() % 5 == 0 ? "[" + object + ",{\"title\":0,\"a\":1}]" : object;
    expected.push_back(std::move(want));
  }
  text += "]";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error().display();
  ASSERT_EQ(v->as_array().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Value& e = v->as_array()[i];
    const Value& object = e.is_array() ? e.as_array()[0] : e;
    std::map<std::string, int> got;
    for (const auto& [key, value] : object.as_object()) got[key] = static_cast<int>(value.as_u64());
    EXPECT_EQ(got, expected[i]) << "object " << i;
    EXPECT_TRUE(std::is_sorted(object.as_object().begin(), object.as_object().end(),
                               [](const auto& a, const auto& b) { return a.first < b.first; }));
  }
}

TEST(JsonReader, StringStopsAreFoundAtEveryPlace) {
  // A string's first quote, backslash or control byte, and its bytes beyond
  // ASCII, found wherever they fall against the scan's sixteen- and
  // eight-byte steps, in keys and in values.
  for (std::size_t len = 0; len < 40; ++len) {
    const std::string run(len, 'x');
    const std::string cases[][2] = {
        {"\"" + run + "\"", "ok"},
        {"\"" + run + "\\n" + run + "\"", "ok"},
        {"\"" + run + "\xc3\xa9\"", "ok"},
        {"\"" + run + "\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                    std::to_string(len + 2)},
        {"\"" + run + "\xc3\"", "invalid unicode code point at line 1 column " + std::to_string(len + 3)},
        {"\"" + run + "\xff" + run + "\"",
         "invalid unicode code point at line 1 column " + std::to_string(2 * len + 3)},
        {"\"" + run, "EOF while parsing a string at line 1 column " + std::to_string(len + 1)},
    };
    for (const auto& [string, answer] : cases) {
      EXPECT_EQ(parse_error(string), answer) << len << ": " << string;
      if (answer == "ok") {
        auto value = parse(string);
        auto member = parse("{" + string + ":" + string + "}");
        ASSERT_TRUE(member) << string;
        EXPECT_EQ(member->as_object().begin()->first, value->as_string());
        EXPECT_EQ(member->as_object().begin()->second, *value);
      }
    }
    EXPECT_EQ(parse("\"" + run + "\"")->as_string(), run);
    EXPECT_EQ(parse("\"" + run + "\\n" + run + "\"")->as_string(), run + "\n" + run);
  }
}

TEST(JsonReader, StringEscapes) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "\u0000"])");
  ASSERT_TRUE(v) << v.error().display();
  const Array& a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(a[1].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(a[2].as_string(), std::string(1, '\0'));
}

TEST(JsonReader, EscapedKeysAndValuesKeepEachOther) {
  // An escaped key and an escaped value are both unescaped through the same
  // buffer: the key must survive the value that follows it.
  auto v = parse(R"({"k\u00e9":"v\n","a\"":"\"","z":{"q\t":"x\u0041"},"e\\":[1,"\/"]})");
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(v->find("k\xc3\xa9")->as_string(), "v\n");
  EXPECT_EQ(v->find("a\"")->as_string(), "\"");
  EXPECT_EQ(v->find("z")->find("q\t")->as_string(), "xA");
  EXPECT_EQ(v->find("e\\")->as_array()[1].as_string(), "/");
  EXPECT_EQ(v->as_object().size(), 4u);
}

TEST(JsonReader, KeysForetoldByTheLastObjectReadAsAnyOther) {
  // An object after one of the same depth, whose keys the reader expects
  // again: whatever the text of the second says, it reads as it would with
  // no object before it (blanks in the first one's place keep the columns).
  struct Case {
    std::string first;
    std::string second;
  };
  const std::string fourteen = "abcdefghijklmn";
  const Case cases[] = {
      {R"({"ab":1,"cd":2})", R"({"ab":3,"cd":4})"},
      {R"({"ab":1,"cd":2})", R"({"cd":3,"ab":4})"},
      {R"({"ab":1,"cd":2})", R"({"ab":3,"cd":4,"ab":5})"},
      {R"({"ab":1,"cd":2})", R"({"ab":3})"},
      {R"({"ab":1,"cd":2})", R"({"abc":3,"c":4})"},
      {R"({"ab":1,"cd":2})", R"({"a\u0062":3,"cd":4})"},
      {R"({"ab":1,"cd":2})", R"({"ab" : 3,"cd":4})"},
      {R"({"ab":1,"cd":2})", "{\"ab\x01\":3}"},
      {R"({"ab":1,"cd":2})", "{\"ab\xff\":3}"},
      {R"({"ab":1,"cd":2})", R"({"ab":3,"cd")"},
      {R"({"ab":1,"cd":2})", R"({"ab",3})"},
      {"{\"\xc3\xa9\":1}", "{\"\xc3\xa9\":2}"},
      {"{\"\xc3\xa9\":1}", "{\"\xc3\":2}"},
      {R"({"":1})", R"({"":2})"},
      {R"({"a\nb":1})", "{\"a\nb\":2}"},
      {"{\"" + fourteen + "\":1}", "{\"" + fourteen + "\":2}"},
      {"{\"" + fourteen + "o\":1}", "{\"" + fourteen + "o\":2}"},
      {"{\"" + fourteen + "\":1}", "{\"" + fourteen + "o\":2}"},
  };
  auto answer = [](const std::string& text) {
    auto v = parse(text);
    if (!v) return v.error().display();
    return to_text(v->as_array()[1]);
  };
  // Enough text after the object that the reader may look sixteen bytes on.
  const std::string after = ",0,0,0,0,0,0,0,0,0,0]";
  for (const Case& c : cases) {
    const std::string alone = "[" + std::string(c.first.size() - 1, ' ') + "0," + c.second + after;
    EXPECT_EQ(answer("[" + c.first + "," + c.second + after), answer(alone)) << c.first << c.second;
  }
}

TEST(JsonReader, LargeObjectsSortAndKeepTheLastRepeat) {
  // Beyond the small-object sort: 40 keys in descending order, two repeated.
  std::string text = "{";
  for (int k = 39; k >= 0; --k)
    text += "\"key" + std::to_string(k / 10) + std::to_string(k % 10) + "\":" + std::to_string(k) + ",";
  text += R"("key20":"last","key00":"first"})";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error().display();
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), 40u);
  EXPECT_TRUE(std::is_sorted(o.begin(), o.end(), [](const auto& a, const auto& b) { return a.first < b.first; }));
  EXPECT_EQ(o.at("key20").as_string(), "last");
  EXPECT_EQ(o.at("key00").as_string(), "first");
  EXPECT_EQ(o.at("key39").as_u64(), 39u);
}

TEST(JsonReader, EveryStringIsCheckedForUtf8) {
  const std::string bad = "invalid unicode code point at line 1 column ";
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"[\"\xc3\xa9\",\"plain ascii after a non-ascii string\"]", true},
      {"\"\xff\"", false},                  // a byte never in UTF-8
      {"\"abcdefgh\xc3\"", false},          // cut short at the end
      {"\"\\u00e9\xe2\x82\"", false},       // an escape, then bad bytes
      {"{\"k\\n\xed\xa0\x80\":1}", false},  // an escaped key with a surrogate
      {"[\"\\ud83d\\ude00\", \"\xf0\x9f\x98\x80\"]", true},
      // Plain runs between escapes: valid ones, a character cut by an escape
      // (its lead byte before, or a continuation byte after), bad bytes in a
      // middle run.
      {"\"\xc3\xa9\\n\xe2\x82\xac\\t\xf0\x9f\x98\x80 end\"", true},
      {"\"caf\xc3\\n\"", false},
      {"\"\\u00e9\xa9\"", false},
      {"\"a\\nb\xc0\xaf\\nc\"", false},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    EXPECT_EQ(static_cast<bool>(v), c.valid) << c.text;
    if (!v && !c.valid) {
      EXPECT_TRUE(v.error().display().starts_with(bad)) << v.error().display();
    }
  }
  // A string with bad bytes fails on them only once it is read to its end:
  // a bad escape or the end of the text after them is the failure.
  EXPECT_EQ(parse_error("\"\xff\\q\""), "invalid escape at line 1 column 4");
  EXPECT_EQ(parse_error("\"\xff\\n"), "EOF while parsing a string at line 1 column 4");
  EXPECT_EQ(parse_error("\"\xff\\n\x01\""),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5");
  EXPECT_EQ(parse_error("\"\xff\\n\""), "invalid unicode code point at line 1 column 5");
}

TEST(JsonReader, SkippingHasNoDepthLimit) {
  std::string deep(5000, '[');
  deep += '1';
  deep.append(5000, ']');
  TextReader reader(deep);
  EXPECT_TRUE(reader.ignore_value());
  EXPECT_TRUE(reader.end());
  struct Case {
    const char* text;
    const char* error;
  };
  // Skipping is a separate path with the same syntax texts.
  const Case cases[] = {
      {"[1,]", "expected value at line 1 column 4"},
      {"{\"a\":1,}", "key must be a string at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[\"a", "EOF while parsing a string at line 1 column 3"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e400]", "ok"},
      {"[\"\\uDC00\"]", "ok"},
  };
  for (const Case& c : cases) {
    TextReader r(c.text);
    auto s = r.ignore_value();
    EXPECT_EQ(s ? std::string("ok") : s.error().text, c.error) << c.text;
  }
}

}  // namespace
}  // namespace qm::json
