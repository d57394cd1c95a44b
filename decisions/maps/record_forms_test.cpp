#include "decisions/maps/record_forms.h"

#include <gtest/gtest.h>

#include "codec/json_reader.h"

namespace qm::decisions::maps {
namespace {

json::Value parse(std::string_view text) { return *json::parse(text); }

template <class T>
std::string failure(Result<T> (*reader)(json::Value), std::string_view text) {
  auto read = reader(parse(text));
  return read ? "read" : read.error().message();
}

TEST(RecordForms, FailuresAndShapes) {
  struct Case {
    std::string_view text;
    std::string_view failure;
  };
  const Case pass[] = {
      {"{}", "read"},
      {"[]", "read"},
      {R"({"checked": null})", "invalid type: null, expected a sequence"},
      {R"({"doubts": "x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"doubts": [{"about": "a", "why": "w"}]})", "missing field `source`"},
      {R"({"checked": [["x", "y"]], "other": {"any": 1}})", "read"},
  };
  for (const Case& c : pass) EXPECT_EQ(failure(read_pass_output, c.text), c.failure) << c.text;
  EXPECT_EQ(failure(read_doubt, R"({"source": "s"})"), "missing field `about`");
  EXPECT_EQ(failure(read_checked, R"(["x"])"), "invalid length 1, expected struct Checked with 2 elements");
  EXPECT_EQ(failure(read_checked, R"(["x", "y", "z"])"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(failure(read_message, R"({"kind": "said", "text": "hi", "at": 1.5})"),
            "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(failure(read_message, R"({"kind": "said", "text": "hi", "at": 9223372036854775808})"),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(failure(read_message, R"("said")"), "invalid type: string \"said\", expected struct Message");
  EXPECT_EQ(failure(read_workspace, R"({"workspace_id": "w"})"), "missing field `name`");
  EXPECT_EQ(failure(read_message_list, R"({})"), "invalid type: map, expected a sequence");

  EXPECT_EQ(*read_checked(parse(R"(["x", "y"])")), (Checked{"x", "y"}));
  EXPECT_EQ(*read_message(parse(R"([null, "tool", "ran ls"])")), (Message{std::nullopt, "tool", "ran ls"}));
  EXPECT_EQ(read_message(parse(R"({"kind": "said", "text": "hi", "at": -5})"))->at, -5);
  EXPECT_EQ(read_message(parse(R"({"kind": "said", "text": "hi", "at": null})"))->at, std::nullopt);
}

TEST(RecordForms, RoundTrip) {
  const PassOutput pass{{{"the date", "mail: m1"}}, {{"line 3", "no source", "said: me"}}};
  EXPECT_EQ(*read_pass_output(codec::to_json_value(pass)), pass);
  const std::vector<Message> messages{{12, "said", "hello"}, {std::nullopt, "tool", "Bash"}};
  EXPECT_EQ(*read_message_list(parse(codec::to_json_text(messages))), messages);
  const Workspace w{"w1", "Shop"};
  EXPECT_EQ(*read_workspace(codec::to_json_value(w)), w);
}

}  // namespace
}  // namespace qm::decisions::maps
