// The lenient members: a value of the wrong type reads as none (or no
// items) and never fails the record.
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core/models/session_replies.h"

namespace qm::models {
namespace {

template <class T>
qm::Result<T> read(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return qm::fail("not JSON");
  return codec::read_from_value<T>(std::move(*value));
}

TEST(LooseValues, AWrongTypeIsNoneAndNeverFailsTheRecord) {
  const struct {
    const char* text;
    std::optional<std::string> session;
    std::optional<std::int64_t> spawned_at;
  } cases[] = {
      {R"({"session":"a","spawned_at":9223372036854775807})", "a", INT64_MAX},
      {R"({"session":"","spawned_at":-3})", "", -3},
      {R"({"session":7,"spawned_at":9223372036854775808})", std::nullopt, std::nullopt},
      {R"({"session":null,"spawned_at":1.5})", std::nullopt, std::nullopt},
      {R"({"session":["a"],"spawned_at":"12"})", std::nullopt, std::nullopt},
      {R"({"spawned_at":null})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto glance = read<ParsedSessionGlance>(c.text);
    ASSERT_TRUE(glance) << c.text;
    EXPECT_EQ(glance->session.text, c.session) << c.text;
    EXPECT_EQ(glance->spawned_at.number, c.spawned_at) << c.text;
  }
  // A record would read an array by position; an item that is no object is
  // no entry.
  for (const char* no_object : {"[]", R"(["a",5])", R"("a")", "null", "3"}) {
    EXPECT_FALSE(object_as<ParsedSessionGlance>(*json::parse(no_object))) << no_object;
  }
}

TEST(LooseValues, AListKeepsItsItemsAsTheyCameAndAnythingElseIsEmpty) {
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"ok":true,"parsed":[1,{},null]})", 3},
      {R"({"ok":true,"parsed":{"a":1}})", 0},
      {R"({"ok":true,"parsed":null})", 0},
      {R"({"ok":true})", 0},
  };
  for (const auto& [text, items] : cases) {
    auto glance = read<SessionsGlance>(text);
    ASSERT_TRUE(glance) << text;
    EXPECT_EQ(glance->parsed.items.size(), items) << text;
  }
  auto kept = read<SessionsGlance>(R"({"ok":true,"parsed":[{"session":"a","x":[1]}]})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(json::to_text(kept->parsed.items.at(0)), R"({"session":"a","x":[1]})");
  // The only member that can fail the record is its `ok`.
  EXPECT_FALSE(read<SessionsGlance>(R"({"ok":"true"})"));
  EXPECT_FALSE(read<SessionsGlance>("{}")->ok);
}

}  // namespace
}  // namespace qm::models
