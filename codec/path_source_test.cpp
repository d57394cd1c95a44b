#include "codec/path_source.h"

#include <gtest/gtest.h>

#include <map>

namespace qm::codec {
namespace {

enum class Mood { calm, busy };
struct Inner {
  Mood mood = Mood::calm;
  std::uint32_t count = 0;
};
struct Outer {
  std::vector<Inner> items;
  std::map<std::string, Inner> named;
};

}  // namespace

template <>
inline constexpr auto describe_enum<Mood> = enumeration<Mood>("Mood", word(Mood::calm, "calm"),
                                                              word(Mood::busy, "busy"));
template <>
inline constexpr auto describe<Inner> = record<Inner>("Inner", field(&Inner::mood, "mood"),
                                                      field(&Inner::count, "count").defaulted());
template <>
inline constexpr auto describe<Outer> = record<Outer>("Outer", field(&Outer::items, "items").defaulted(),
                                                      field(&Outer::named, "named").defaulted());

namespace {

TEST(PathSource, NamesWhereAFailureLiesAndTellsSyntaxFromShape) {
  struct Case {
    const char* text;
    TextFailure::Kind kind;
    const char* error;
  } cases[] = {
      {R"({"items":[{"mood":"calm"},{"mood":"sad"}]})", TextFailure::Kind::shape,
       "items[1].mood: unknown variant `sad`, expected `calm` or `busy` at line 1 column 39"},
      {R"({"named":{"a b":{"mood":"busy","count":-1}}})", TextFailure::Kind::shape,
       "named.a b.count: invalid value: integer `-1`, expected u32 at line 1 column 41"},
      {R"({"items":[{"count":1}]})", TextFailure::Kind::shape, "items[0]: missing field `mood` at line 1 column 21"},
      {R"({"items":[["busy",2],["calm","x"]]})", TextFailure::Kind::shape,
       "items[1][1]: invalid type: string \"x\", expected u32 at line 1 column 32"},
      {R"({"items":[{"mood":"busy",}]})", TextFailure::Kind::syntax, "trailing comma at line 1 column 26"},
      {R"({"items":[]} x)", TextFailure::Kind::syntax, "trailing characters at line 1 column 14"},
      // A shape failure early in a text that is broken later on is the syntax failure.
      {R"({"items":[{"count":"x"}]  ,)", TextFailure::Kind::syntax, "EOF while parsing an object at line 1 column 27"},
      {"[", TextFailure::Kind::syntax, "EOF while parsing a list at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = read_from_text_with_path<Outer>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text;
    EXPECT_EQ(r.error().text, c.error) << c.text;
  }
  auto ok = read_from_text_with_path<Outer>(R"({"items":[{"mood":"busy","other":[[{}]]}],"named":{}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->items.at(0).mood, Mood::busy);
}

TEST(JsonCheck, KeepsTheNestingLimitWithoutBuildingAnything) {
  EXPECT_TRUE(json::check(std::string(127, '[') + std::string(127, ']')));
  auto deep = json::check(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(json::check("{\"a\":1} 2").error().message(), "trailing characters at line 1 column 9");
}

}  // namespace
}  // namespace qm::codec
