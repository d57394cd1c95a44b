#include "desktop-app/money/money_texts.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(MoneyTexts, AmountsInEachLanguagesStyle) {
  struct Case {
    std::int64_t cents;
    std::string_view language;
    std::string_view text;
  };
  for (const auto& c : std::vector<Case>{
           {-123450, "en", "\u2212€1,234.50"},
           {123400, "en", "€1,234"},
           {123456789, "EN-gb", "€1,234,567.89"},
           {-123450, "fr", "\u22121\u00A0234,50\u00A0€"},
           {123450, "sv", "1\u00A0234,50\u00A0€"},
           {123450, "nl", "€\u00A01.234,50"},
           {5, "de", "0,05\u00A0€"},
           {100000, "tr", "€1.000"},
           {INT64_MIN, "en", "\u2212€92,233,720,368,547,758.08"},
       }) {
    EXPECT_EQ(format_money(c.cents, c.language), c.text) << c.cents << " " << c.language;
  }
  EXPECT_EQ(format_money_digits(-100, "en", true), "\u22121.00");
  EXPECT_EQ(format_money_digits(100, "sv", false), "1");
}

TEST(MoneyTexts, AmountsAreReadToWholeCents) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> cents;
  };
  for (const auto& c : std::vector<Case>{
           {"1.234,56", 123456},
           {"1,234.56", 123456},
           {"12,50", 1250},
           {"1,234", 123},
           {"\u221212,5 €", -1250},
           {".5", 50},
           {"-0.005", -1},
           {"+3", 300},
           {"1\u00A0000", 100000},
           {"", std::nullopt},
           {"-", std::nullopt},
           {"\u2014", std::nullopt},
           {".", std::nullopt},
           {"12 kr", std::nullopt},
           {"$5", std::nullopt},
           {"92233720368547758", 9223372036854775800},
           {"92233720368547759", std::nullopt},
           {"99999999999999999999", std::nullopt},
           {"1.2.3", std::nullopt},
       }) {
    EXPECT_EQ(parse_money_amount(c.text), c.cents) << c.text;
  }
}

TEST(MoneyTexts, VerifiedSavingsAYear) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> cents;
  };
  for (const auto& c : std::vector<Case>{
           {"Running total of verified savings: **€1 240 a year**", 100},
           {"Running total of verified savings: **1,240 a year**", 124},
           {"x\nrunning total of verified savings: **1240.50 per Year** more", 124050},
           {"Running total of verified savings: **€12 a month**", std::nullopt},
           {"Running total of verified savings: **0 a year**", std::nullopt},
           {"Running total of verified savings: 12 a year", std::nullopt},
           {"Running total of verified savings:\n**12 a year**", std::nullopt},
           {"nothing here", std::nullopt},
       }) {
    EXPECT_EQ(verified_savings_per_year(c.text), c.cents) << c.text;
  }
}

}  // namespace
}  // namespace qm::desktop
