#include "base/text_collectors.h"

#include <gtest/gtest.h>

namespace qm::base {
namespace {

TEST(TextCollectorsTest, NumberCharsKeepOnlyWhatANumberCanHold) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"(1\u00a0234,50\u00a0€)", "1234,50"},  // parentheses, no-break spaces, currency sign
      {"-12.5", "-12.5"},
      {"+3", "+3"},
      {"12,50-", "12,50-"},  // a trailing minus stays where it stands
      {"EUR 1'000.00 Kr", "1000.00"},
      {"no digits here", ""},
      {"1.2.3,,--", "1.2.3,,--"},  // no judgement on several separators
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(number_chars_only(c.in), c.out) << c.in;
}

TEST(TextCollectorsTest, LeadingWordStopsAtTheFirstCharacterOutsideAWord) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"Grå\u00f6l rest", "Grå\u00f6l"},  // letters with diacritics
      {"Bash(ls -la)", "Bash"},           // before an opening parenthesis
      {" leading space", ""},
      {"x\u00b2y\u2167z rest", "x\u00b2y\u2167z"},  // No and Nl inside the word
      {"snake_case9-rest", "snake_case9"},
      {"done.", "done"},
      {"日本語 text", "日本語"},
      {"a\u00a0b", "a"},  // a no-break space ends it
      {"ab\xff", "ab"},   // ill-formed bytes end it
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(leading_word(c.in), c.out) << c.in;
}

TEST(TextCollectorsTest, Latin1BytesBecomeTheirCodePoints) {
  EXPECT_EQ(latin1_to_text("\xe9"), "\u00e9");
  EXPECT_EQ(latin1_to_text(""), "");
  EXPECT_EQ(latin1_to_text("\x80"), "\u0080");  // a C1 control, not the euro sign
  EXPECT_EQ(latin1_to_text(std::string_view("a\0\xff", 3)), std::string("a\0\u00ff", 4));
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = latin1_to_text(all);
  EXPECT_EQ(text.size(), 256u + 128u);
}

}  // namespace
}  // namespace qm::base
