#include "base/optional_words.h"

#include <gtest/gtest.h>

namespace qm::base {
namespace {

TEST(OptionalWords, AbsentValuesAreNoneOrLeftOut) {
  EXPECT_EQ(text_or_none(std::nullopt), "none");
  EXPECT_EQ(text_or_none("en"), "en");
  EXPECT_EQ(quoted_or_none("a\"b"), "\"a\\\"b\"");
  EXPECT_EQ(quoted_or_none(std::nullopt), "none");
  EXPECT_EQ(number_or_none(std::optional<int>(3)), "3");
  EXPECT_EQ(number_or_none(std::optional<std::uint32_t>()), "none");

  const std::optional<std::string> period = "2025-W10", map = "rovu", none, blank = " ";
  EXPECT_EQ(words_with("weekly", {{"", period}, {"map", map}}), "weekly 2025-W10 map rovu");
  EXPECT_EQ(words_with("weekly", {{"", none}, {"map", none}}), "weekly");
  EXPECT_EQ(words_with("growth-round", {{"", blank}, {"map", map}}), "growth-round map rovu");
}

}  // namespace
}  // namespace qm::base
