#include "core-lib/services/importers/json_elements.h"

#include <gtest/gtest.h>

namespace qm::services::importers {
namespace {

struct Split {
  std::vector<std::string> elements;
  std::string rest;
  std::optional<std::string> fault;
};

// The document fed one byte at a time, so every piece boundary is tried.
Split split(std::vector<std::string> path, std::string_view text, std::size_t most = 1000) {
  Split out;
  JsonElementSplitter s(
      std::move(path),
      [&](std::string_view e) {
        out.elements.emplace_back(e);
        return true;
      },
      most, most);
  for (char c : text)
    if (!s.feed(std::string_view(&c, 1))) break;
  s.finish();
  out.rest = s.rest();
  out.fault = s.fault();
  return out;
}

TEST(JsonElementSplitter, HandsOverTheElementsOfThePathsArrayAndKeepsTheRest) {
  const std::string reply = R"({"success": true, "note": "a [fake] \"messages\": [1]",
    "data": {"other": [9], "messages": [ {"Text": "a, ] } \\\" b", "Nested": [1, [2]]}, ["x", {"y": 1}] , 7, "s,t" ]},
    "after": 1})";
  const Split s = split({"data", "messages"}, reply);
  EXPECT_EQ(s.elements, (std::vector<std::string>{R"({"Text": "a, ] } \\\" b", "Nested": [1, [2]]})",
                                                  R"(["x", {"y": 1}])", "7", R"("s,t")"}));
  EXPECT_EQ(s.rest, R"({"success": true, "note": "a [fake] \"messages\": [1]",
    "data": {"other": [9], "messages": []},
    "after": 1})");
  EXPECT_FALSE(s.fault);

  // The document itself as the array; no such array: nothing handed over.
  EXPECT_EQ(split({}, " [1, {\"a\": [2]}]\n").elements, (std::vector<std::string>{"1", R"({"a": [2]})"}));
  EXPECT_EQ(split({"messages"}, R"({"data": {"messages": [1]}})").elements, std::vector<std::string>{});
  EXPECT_EQ(split({"data", "messages"}, R"([{"data": {"messages": [1]}}])").elements, std::vector<std::string>{});
  // A cut document hands over what it has; the caller's reader finds the fault.
  EXPECT_EQ(split({}, R"([{"chat": )").elements, std::vector<std::string>{R"({"chat":)"});

  const Split big = split({}, "[1, \"" + std::string(2000, 'x') + "\"]");
  EXPECT_EQ(big.fault, "element 2 is longer than 1000 bytes, the most an element may hold");
  EXPECT_EQ(split({}, "{\"a\": \"" + std::string(2000, 'x') + "\"}").fault,
            "the reply outside its elements is longer than 1000 bytes");
  EXPECT_EQ(split({}, std::string(500, '[')).fault, "recursion limit exceeded");
  EXPECT_FALSE(split({}, std::string(127, '[') + std::string(127, ']')).fault);
}

}  // namespace
}  // namespace qm::services::importers
