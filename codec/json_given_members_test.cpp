// Reading a JSON text's members as it gave them: where a path leads, whether
// any object repeats a key, and the members kept in text order.
#include "codec/json_given_members.h"

#include <gtest/gtest.h>

namespace qm::json {
namespace {

TEST(GivenMembers, APathLeadsToTheValueTheParserKeeps) {
  const std::string_view line =
      R"( {"id":1,"params":{"arguments":{"a":1},"arguments" : {"name":"x","name":"y"} },"p":[0,{"k":[]}]} )";
  struct Case {
    std::vector<Step> path;
    std::optional<std::string_view> text;
  };
  const Case cases[] = {
      {{}, R"({"id":1,"params":{"arguments":{"a":1},"arguments" : {"name":"x","name":"y"} },"p":[0,{"k":[]}]})"},
      {{"params", "arguments"}, R"({"name":"x","name":"y"})"},
      {{"params", "arguments", "name"}, R"("y")"},
      {{"p", std::size_t{1}, "k"}, "[]"},
      {{"p", std::size_t{2}}, std::nullopt},
      {{"id", "x"}, std::nullopt},
      {{"missing"}, std::nullopt},
      {{std::size_t{0}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(value_text_at(line, c.path), c.text) << c.path.size();
  const Step one[] = {"a"};
  for (std::string_view broken : {R"({"a":)", R"({"a" 1})", R"({"b":1,)", "{}", ""})
    EXPECT_EQ(value_text_at(broken, one), std::nullopt) << broken;
}

TEST(GivenMembers, AKeyGivenTwiceIsSeenAtAnyDepthAndOnlyWithinOneObject) {
  struct Case {
    std::string_view text;
    bool repeats;
  };
  const Case cases[] = {
      {R"({"name":"a","name":"b"})", true},
      {R"({"name":"a","na\u006de":"b"})", true},
      {R"({"a":{"x":1},"b":{"x":1}})", false},
      {R"({"a":[{"x":1,"y":{"z":[1,{"q":1,"q":2}]}}]})", true},
      {R"([{"x":1},{"x":2}])", false},
      {R"({"a":"x:y","b":[],"c":{}})", false},
      {R"({"a":1,"b":)", false},
      {"7", false},
      {"{}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(repeats_a_key(c.text), c.repeats) << c.text;
}

TEST(GivenMembers, TheMembersStayInTextOrderWithTheirRepeats) {
  auto content = parse_as_given(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(content) << content.error().message();
  ASSERT_EQ(content->map.size(), 3U);
  EXPECT_EQ(content->map[0].key, "b");
  EXPECT_EQ(content->map[1].key, "a");
  EXPECT_EQ(content->map[2].key, "b");
  EXPECT_EQ(content->map[2].value.u, 3U);
  ASSERT_FALSE(parse_as_given(R"({"b":1} x)"));
  ASSERT_FALSE(parse_as_given(R"({"b":)"));
}

}  // namespace
}  // namespace qm::json
