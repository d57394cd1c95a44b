#include "base/unicode.h"

#include <gtest/gtest.h>

namespace qm::base {
namespace {

TEST(Unicode, LowerCasesFullyAndLeavesAsciiFastPathAlike) {
  EXPECT_EQ(unicode_lower("Hello WORLD"), "hello world");
  EXPECT_EQ(unicode_lower("ÖLÇÜ"), "ölçü");
  EXPECT_EQ(unicode_lower("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(unicode_lower("ALLOW 😀"), "allow 😀");
  EXPECT_EQ(ascii_lower("ÄB"), "Äb");
}

TEST(Unicode, UpperCasesTheFirstLetterByTheLanguagesRules) {
  EXPECT_EQ(upper_first_letter("diciembre de 2026", "es"), "Diciembre de 2026");
  EXPECT_EQ(upper_first_letter("ñandú y ño", "es"), "Ñandú y ño");
  EXPECT_EQ(upper_first_letter("istanbul", "tr"), "\u0130stanbul");
  EXPECT_EQ(upper_first_letter("istanbul", "en"), "Istanbul");
  EXPECT_EQ(upper_first_letter("e\u0301t\u00e9", "fr"), "E\u0301t\u00e9");  // the mark stays with its letter
  EXPECT_EQ(upper_first_letter("декабрь 2026", "ru"), "Декабрь 2026");
  EXPECT_EQ(upper_first_letter("", "es"), "");
}

TEST(Unicode, ClassifiesLettersAndNumbers) {
  EXPECT_TRUE(is_alphabetic(U'é'));
  EXPECT_TRUE(is_alphabetic(U'日'));
  EXPECT_FALSE(is_alphabetic(U'-'));
  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_FALSE(is_numeric(U'x'));
}

}  // namespace
}  // namespace qm::base
