#include "decisions/counted_word.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(CountedUiWord, PluralFormsFollowTheCount) {
  const auto en = locale_chain("en");
  struct Case {
    std::string key;
    std::vector<Placeholder> pairs;
    std::optional<std::string> text;
  } cases[] = {
      {"menu_items", {{"count", "1"}}, "1 item"},
      {"menu_items", {{"count", "3"}}, "3 items"},
      {"menu_items", {{"count", "+3"}}, "3 items"},
      {"menu_items", {{"count", "three"}}, std::nullopt},  // no plain "menu_items"
      {"menu_items", {{"count", "99999999999999999999"}}, std::nullopt},
      {"menu_tooltip_open_questions", {{"app", "Tallyfern"}, {"count", "2"}}, "Tallyfern \u2014 2 open questions"},
      {"menu_items", {{"count", "2"}, {"count", "1"}}, "2 items"},  // only the first count
      {"account_signed_in_as", {{"email", "a@b.co"}}, "Signed in as a@b.co"},
      {"account_signed_in_as", {{"count", "2"}, {"email", "a@b.co"}}, "Signed in as a@b.co"},
      {"account_title", {}, "Your account"},
      {"no_such_key_anywhere", {{"count", "1"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(counted_ui_word("shell", c.key, c.pairs, en), c.text) << c.key;
  // Mac reads PC in a plain text as in a counted one.
  EXPECT_EQ(counted_ui_word("shell", "report_diagnosis_offer", {}, en)->find("Mac"), std::string::npos);
}

}  // namespace
}  // namespace qm::decisions
