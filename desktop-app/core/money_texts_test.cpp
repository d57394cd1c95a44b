#include "desktop-app/core/money_texts.h"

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
           {"1.234,56", 123456}, {"1,234.56", 123456}, {"12,50", 1250}, {"1,234", 123}, {"\u221212,5 €", -1250},
           {".5", 50}, {"-0.005", -1}, {"+3", 300}, {"1\u00A0000", 100000}, {"", std::nullopt}, {"-", std::nullopt},
           {"\u2014", std::nullopt}, {".", std::nullopt}, {"12 kr", std::nullopt}, {"$5", std::nullopt},
           {"92233720368547758", 9223372036854775800}, {"92233720368547759", std::nullopt}, {"99999999999999999999", std::nullopt}, {"1.2.3", std::nullopt},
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

TEST(MoneyPeriods, KindsAndTheMonthsAPeriodCovers) {
  using K = PeriodKind::Kind;
  EXPECT_EQ(period_kind("2024").kind, K::year);
  EXPECT_EQ(period_kind("2024-03").kind, K::month);
  EXPECT_EQ(period_kind("2024-99").kind, K::month);  // any two digits
  EXPECT_EQ(period_kind("2024-Q2").kind, K::quarter);
  EXPECT_EQ(period_kind("12m-2024-03"), (PeriodKind{K::rolling, 12, "2024-03"}));
  EXPECT_EQ(period_kind("1m-2024-03").kind, K::none);
  EXPECT_EQ(period_kind("in March").kind, K::none);
  using Months = std::vector<std::string>;
  EXPECT_EQ(months_of_period("2024-Q2"), (Months{"2024-04", "2024-05", "2024-06"}));
  EXPECT_EQ(months_of_period("3m-2025-01"), (Months{"2024-11", "2024-12", "2025-01"}));
  EXPECT_EQ(months_of_period("12m-2024-03").front(), "2023-04");
  EXPECT_EQ(months_of_period("2024").size(), 12u);
  EXPECT_EQ(months_of_period("2024-03"), (Months{"2024-03"}));
  EXPECT_TRUE(months_of_period("in words").empty());
  for (std::string_view yes : {"2024-03", "+2024-12"}) EXPECT_TRUE(is_year_month(yes)) << yes;
  for (std::string_view no : {"2024-3", "2024-13", "2024-00", "24-03", "2024-03-01"}) EXPECT_FALSE(is_year_month(no)) << no;
  EXPECT_EQ(date_prefix("2024-02-31T10:00"), "2024-02-31");
  EXPECT_EQ(date_prefix("2024-13-01"), std::nullopt);
  EXPECT_EQ(english_period_label("12m-2025-03"), "12 months to March 2025");
  EXPECT_EQ(english_period_label("2025-Q1"), "Q1 2025");
}

TEST(MoneyPeriods, WordsForPeriodsDatesCountsAndLabels) {
  const decisions::TextLocale en{"en", std::nullopt}, de{"de", std::nullopt};
  EXPECT_EQ(period_words("2025-03", en), "March 2025");
  EXPECT_EQ(period_words("2025-03", de), "M\u00e4rz 2025");
  EXPECT_EQ(period_words("3m-2025-01", en), "3 months to January 2025");
  EXPECT_EQ(period_words("2025", en), "2025");
  EXPECT_EQ(date_words("2025-03-05", en), "5 March");
  EXPECT_EQ(date_words("soon", en), "soon");
  EXPECT_EQ(a_year_text("about 1200 per year", en), "\u20ac1,200 a year");
  EXPECT_EQ(a_year_text("1200", en), "\u20ac1,200");
  EXPECT_EQ(a_year_text("no digits", en), "no digits");
  EXPECT_EQ(ledger_actions_text("3 to do", en), "3 actions");
  EXPECT_EQ(ledger_actions_text("Three to do", en), "3 actions");
  EXPECT_EQ(ledger_actions_text("one", en), "1 action");
  EXPECT_EQ(ledger_actions_text("Several", en), "Several");
  EXPECT_EQ(strip_label_prefix("Vendor: \u00b7 Rovu", "vendor"), "Rovu");
  EXPECT_EQ(strip_label_prefix("Rovu", "vendor"), "Rovu");
  EXPECT_EQ(text_after_label("vendor: rovu ab", "vendor", "Vendor: Rovu AB"), "Rovu AB");
  EXPECT_EQ(text_after_label("nothing", "vendor", "Nothing"), "");
  EXPECT_EQ(default_axis(en), (MoneyAxis{"category", "The usual groups", {}}));
}

}  // namespace
}  // namespace qm::desktop
