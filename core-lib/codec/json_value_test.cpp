#include "core-lib/codec/json_value.h"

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
  EXPECT_TRUE(v.is_null());
  EXPECT_EQ(moved.as_array()[1].as_f64(), 1.5);
}

}  // namespace
}  // namespace qm::json
