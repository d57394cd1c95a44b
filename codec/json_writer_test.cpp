#include "codec/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "codec/float_format.h"
#include "codec/json_reader.h"

namespace qm::json {
namespace {

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_string(out, "a\"b\\c/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9");
  EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\"");
}

// Plain texts are appended as they are, and a text with one byte to escape
// anywhere (the scans go sixteen and eight bytes at a time) is escaped,
// after whatever the buffer already holds.
TEST(JsonWriter, AppendsPlainAndEscapedTextsOfEveryLength) {
  const auto by_byte = [](std::string_view text) {
    std::string out = "[\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (static_cast<unsigned char>(c) < 0x20) {
        out += c == '\0' ? "\\u0000" : "\\u001f";
      } else {
        out += c;
      }
    }
    return out + '"';
  };
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string plain;
    for (std::size_t i = 0; i < size; ++i) plain += i % 5 == 4 ? "\xc3\xa9"[i % 2] : static_cast<char>('a' + i % 26);
    std::string out = "[";
    append_string(out, plain);
    EXPECT_EQ(out, by_byte(plain)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char stop : {'"', '\\', '\n', '\0', '\x1f'}) {
        std::string text = plain;
        text[at] = stop;
        out = "[";
        append_string(out, text);
        EXPECT_EQ(out, by_byte(text)) << size << " " << at << " " << static_cast<int>(stop);
      }
    }
  }
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
  Value v = Object{};
  v["b"] = Array{};
  v["a"] = Object{};
  v["c"] = Array{Value(1), Value(-2), Value(2.0), Value(nullptr), Value(true), Value("x")};
  v["d"] = Value(Object{{"e", Value(Array{})}});
  EXPECT_EQ(to_text(v), R"({"a":{},"b":[],"c":[1,-2,2.0,null,true,"x"],"d":{"e":[]}})");
  EXPECT_EQ(to_text(v, Layout::pretty),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [],\n"
            "  \"c\": [\n"
            "    1,\n"
            "    -2,\n"
            "    2.0,\n"
            "    null,\n"
            "    true,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"d\": {\n"
            "    \"e\": []\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_text(Value(Object{}), Layout::pretty), "{}");
  EXPECT_EQ(to_text(Value(Array{}), Layout::pretty), "[]");
}

TEST(JsonWriter, NonFiniteFloatsAreNull) {
  std::string out;
  Writer w(out);
  w.begin_array();
  w.f64(std::nan(""));
  w.f64(INFINITY);
  w.f64(0.1);
  w.u64(18446744073709551615ull);
  w.i64(-9223372036854775807ll - 1);
  w.end_array();
  EXPECT_EQ(out, "[null,null,0.1,18446744073709551615,-9223372036854775808]");
  EXPECT_TRUE(Value(std::nan("")).is_null());
}

TEST(JsonWriter, CompactTextOutgrowsItsEstimate) {
  // Escapes make the text up to six times longer than the estimate, which
  // counts each string's own length; the writer must grow, never overrun.
  const std::string controls(3000, '\x01');
  const std::string quotes = std::string(2000, '"') + "\xc3\xa9" + std::string(7, '\\');
  Value v =
      Array{Value(controls), Value(Object{{quotes, Value(quotes)}}), Value(-0.000012345678901234567), Value(1e300)};
  std::string expected = "[";
  append_string(expected, controls);
  expected += ",{";
  append_string(expected, quotes);
  expected += ":";
  append_string(expected, quotes);
  expected += "}," + codec::format_float(-0.000012345678901234567) + "," + codec::format_float(1e300) + "]";
  EXPECT_EQ(to_text(v), expected);

  // Streamed after text already in the buffer, the value is appended to it.
  std::string out = "prefix";
  Writer w(out);
  w.begin_object();
  w.key("k");
  w.value(v);
  w.end_object();
  EXPECT_EQ(out, "prefix{\"k\":" + expected + "}");
}

TEST(JsonWriter, ParseAndWriteRoundTrip) {
  const char* text = R"({"a":[1,-1,1.5,1e16,"\u00e9\ud83d\ude00",{"k":null}],"b":false})";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error().display();
  EXPECT_EQ(to_text(*v), "{\"a\":[1,-1,1.5,1e16,\"\xc3\xa9\xf0\x9f\x98\x80\",{\"k\":null}],\"b\":false}");
}

}  // namespace
}  // namespace qm::json
