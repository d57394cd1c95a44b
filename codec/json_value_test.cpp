#include "codec/json_value.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qm::json {
namespace {

std::vector<std::string> keys(const Object& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o) out.push_back(k);
  return out;
}

TEST(JsonObject, KeepsKeysSortedAndEachOnceLikeAMap) {
  // A list keeps the first of equal keys; members taken from a text keep the last.
  Object listed{{"b", Value(1)}, {"a", Value(2)}, {"b", Value(3)}};
  EXPECT_EQ(keys(listed), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(listed.at("b").as_u64(), 1u);
  std::vector<Object::value_type> members;
  for (const char* k : {"z", "b", "a", "b", "ab", ""}) members.emplace_back(k, Value(std::string(k) + "!"));
  members[3].second = Value("last");
  Object parsed = Object::from_members(std::move(members));
  EXPECT_EQ(keys(parsed), (std::vector<std::string>{"", "a", "ab", "b", "z"}));
  EXPECT_EQ(parsed.at("b").as_string(), "last");

  Object o;
  o["m"] = 1;
  o["c"] = 2;
  EXPECT_TRUE(o.insert_or_assign("x", Value(3)).second);
  EXPECT_FALSE(o.insert_or_assign("c", Value(4)).second);
  EXPECT_FALSE(o.emplace("m", Value(9)).second);  // emplace never replaces
  EXPECT_EQ(keys(o), (std::vector<std::string>{"c", "m", "x"}));
  EXPECT_EQ(o.at("c").as_u64(), 4u);
  EXPECT_EQ(o.at("m").as_u64(), 1u);
  EXPECT_EQ(o.erase("m"), 1u);
  EXPECT_EQ(o.erase("m"), 0u);
  EXPECT_FALSE(o.contains("m"));
  EXPECT_THROW((void)o.at("m"), std::out_of_range);
  EXPECT_EQ(o, (Object{{"x", Value(3)}, {"c", Value(4)}}));
}

TEST(JsonValue, CopiesAndMovesOwnTheirPayload) {
  Value v = Object{{"list", Value(Array{Value("a long string that lives on the heap"), Value(1.5)})}};
  Value copy = v;
  copy["list"].push_back(Value(nullptr));
  EXPECT_EQ(v["list"].as_array().size(), 2u);
  EXPECT_EQ(copy["list"].as_array().size(), 3u);
  // A member assigned over its own parent is taken before the parent goes.
  v = std::move(v["list"]);
  ASSERT_TRUE(v.is_array());
  EXPECT_EQ(v.as_array()[0].as_string(), "a long string that lives on the heap");
  Value moved = std::move(v);
  EXPECT_TRUE(v.is_null());  // NOLINT(bugprone-use-after-move): a moved-from value is null
  EXPECT_EQ(moved.as_array()[1].as_f64(), 1.5);
}

TEST(JsonValue, StringsOnBothSidesOfTheInlineLimitKeepTheirBytes) {
  // 14 bytes fit inside the value, 15 take a heap block; an inner NUL counts.
  const std::vector<std::string> texts = {"",
                                          "a",
                                          std::string("n\0l", 3),
                                          std::string(14, 'x'),
                                          std::string(15, 'y'),
                                          std::string(300, 'z') + "caf\xc3\xa9"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.size());
    Value v(t);
    ASSERT_EQ(v.kind(), Kind::string);
    EXPECT_EQ(v.as_string(), t);
    EXPECT_EQ(v.as_string().size(), t.size());
    EXPECT_EQ(v.as_string().c_str()[t.size()], '\0');
    Value copy = v;
    Value moved = std::move(v);
    EXPECT_EQ(copy, moved);
    EXPECT_TRUE(v.is_null());  // NOLINT(bugprone-use-after-move): a moved-from value is null
    copy.set_string("other");
    EXPECT_EQ(std::string(moved.as_string()), t);
    EXPECT_EQ(fmt::format("[{}]", moved.as_string()), "[" + t + "]");
  }
  // Keys order by bytes, as the strings they stand for do.
  EXPECT_LT(Str("ab"), Str(std::string(20, 'b')));
  EXPECT_LT(Str(std::string(20, 'a')), Str("b"));
  EXPECT_EQ(Str(std::string(20, 'a')) + "!", std::string(20, 'a') + "!");
}

TEST(JsonArray, GrowsInsertsAndErasesWithoutLosingHeldValues) {
  const std::string big(40, 'q');
  Array a;
  for (int k = 0; k < 100; ++k) a.push_back(k % 2 ? Value(big + std::to_string(k)) : Value(Array{Value(k)}));
  a.insert(a.begin() + 1, Value("front"));
  a.erase(a.begin() + 10, a.begin() + 20);
  EXPECT_EQ(erase_if(a, [](const Value& v) { return v.is_array(); }), 45u);
  ASSERT_EQ(a.size(), 46u);
  EXPECT_EQ(a[0].as_string(), "front");
  EXPECT_EQ(a[1].as_string(), big + "1");
  EXPECT_EQ(a.back().as_string(), big + "99");
  // An element appended to its own full array is made before the array moves.
  a.resize(a.capacity());
  a.push_back(a[1]);
  EXPECT_EQ(a.back().as_string(), big + "1");
  EXPECT_EQ(Array(a.begin(), a.begin() + 2), (Array{Value("front"), Value(big + "1")}));
}

}  // namespace
}  // namespace qm::json
