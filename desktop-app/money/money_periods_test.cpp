// Period keys, their months and report order, and the money round's texts
// rewritten into the person's words.
#include "desktop-app/money/money_dates.h"
#include "desktop-app/money/money_periods.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

using Months = std::vector<std::string>;

TEST(MoneyPeriods, KindsAndMonthsOfPeriods) {
  EXPECT_EQ(period_kind("2024").tag, PeriodTag::year);
  EXPECT_EQ(period_kind("2024-03").tag, PeriodTag::month);
  EXPECT_EQ(period_kind("2024-Q2").tag, PeriodTag::quarter);
  const auto rolling = period_kind("12m-2024-03");
  EXPECT_EQ(rolling.tag, PeriodTag::rolling);
  EXPECT_EQ(rolling.count, 12);
  EXPECT_EQ(rolling.end_month, "2024-03");
  for (std::string_view none : {"1m-2024-03", "37m-2024-03", "spring", "2024-3", "", "12m-2024-Q1"}) {
    EXPECT_EQ(period_kind(none).tag, PeriodTag::none) << none;
  }
  EXPECT_EQ(months_of_period("2024-Q2"), (Months{"2024-04", "2024-05", "2024-06"}));
  EXPECT_EQ(months_of_period("3m-2025-01"), (Months{"2024-11", "2024-12", "2025-01"}));
  EXPECT_EQ(months_of_period("2024").size(), 12u);
  EXPECT_EQ(months_of_period("12m-2024-03").front(), "2023-04");
  EXPECT_TRUE(months_of_period("spring").empty());
}

TEST(MoneyPeriods, YearMonthsDatePrefixesAndSubPeriods) {
  EXPECT_TRUE(is_year_month("2024-03"));
  for (std::string_view no : {"2024-3", "2024-13", "2024-00", "24-03", "2024-03-01"})
    EXPECT_FALSE(is_year_month(no)) << no;
  EXPECT_EQ(date_prefix("2024-02-31T10:00"), "2024-02-31");
  EXPECT_FALSE(date_prefix("2024-13-01"));
  EXPECT_TRUE(is_sub_period("2025", std::nullopt, "2025-Q1"));
  EXPECT_FALSE(is_sub_period("2025", std::nullopt, "2025"));
  EXPECT_FALSE(is_sub_period("2025", "2025-03", "2025-03"));
  EXPECT_FALSE(is_sub_period("12", std::nullopt, "12m-2025-03"));
}

TEST(MoneyPeriods, ReportOrderKeepsTheNewestWindowOfEachLength) {
  EXPECT_EQ(order_periods({"2024.md", "2025-01.md", "12m-2025-01.md", "12m-2025-03.md", "3m-2025-02.md", "2025-Q1.md",
                           "2025-03.md", "notes.md", "2025-02.txt", "joint-2025-03.md"}),
            (Months{"12m-2025-03", "3m-2025-02", "2025-03", "2025-01", "2025-Q1", "2024"}));
}

TEST(MoneyPeriods, TextsOfTheRoundInThePersonsWords) {
  const auto en = decisions::locale_chain("en");
  EXPECT_EQ(a_year_text("about 1200 per year", en), "€1,200 a year");
  EXPECT_EQ(a_year_text("€310", en), "€310");
  EXPECT_EQ(a_year_text("nothing yet", en), "nothing yet");
  EXPECT_EQ(ledger_actions_text("3 actions", en), "3 actions");
  EXPECT_EQ(ledger_actions_text("One change", en), "1 action");
  EXPECT_EQ(ledger_actions_text("several", en), "several");
  EXPECT_EQ(strip_label_prefix("Vendor: \u00B7 Rovu", "vendor"), "Rovu");
  EXPECT_EQ(strip_label_prefix("Rovu", ""), "Rovu");
  EXPECT_EQ(text_after_label("kept: cheaper", "kept", "Kept: Cheaper"), "Cheaper");
  EXPECT_EQ(text_after_label("ended", "kept", "Ended"), "");
  EXPECT_EQ(a_year_text("1200", en), "\u20ac1,200");
  EXPECT_EQ(a_year_text("no digits", en), "no digits");
  EXPECT_EQ(ledger_actions_text("3 to do", en), "3 actions");
  EXPECT_EQ(ledger_actions_text("Three to do", en), "3 actions");
  EXPECT_EQ(ledger_actions_text("one", en), "1 action");
  EXPECT_EQ(ledger_actions_text("Several", en), "Several");
  EXPECT_EQ(strip_label_prefix("Rovu", "vendor"), "Rovu");
  EXPECT_EQ(text_after_label("vendor: rovu ab", "vendor", "Vendor: Rovu AB"), "Rovu AB");
  EXPECT_EQ(text_after_label("nothing", "vendor", "Nothing"), "");
  EXPECT_EQ(default_axis(en), (MoneyAxis{"The usual groups", "category", {}}));
}

TEST(MoneyPeriods, KindsAndTheMonthsAPeriodCovers) {
  EXPECT_EQ(period_kind("2024").tag, PeriodTag::year);
  EXPECT_EQ(period_kind("2024-03").tag, PeriodTag::month);
  EXPECT_EQ(period_kind("2024-99").tag, PeriodTag::month);  // any two digits
  EXPECT_EQ(period_kind("2024-Q2").tag, PeriodTag::quarter);
  EXPECT_EQ(period_kind("12m-2024-03").tag, PeriodTag::rolling);
  EXPECT_EQ(period_kind("1m-2024-03").tag, PeriodTag::none);
  EXPECT_EQ(period_kind("in March").tag, PeriodTag::none);
  EXPECT_EQ(months_of_period("2024-03"), (Months{"2024-03"}));
  EXPECT_TRUE(months_of_period("in words").empty());
  EXPECT_TRUE(is_year_month("+2024-12"));
  EXPECT_EQ(date_prefix("2024-13-01"), std::nullopt);
  EXPECT_EQ(english_period_label("12m-2025-03"), "12 months to March 2025");
  EXPECT_EQ(english_period_label("2025-Q1"), "Q1 2025");
}

TEST(MoneyPeriods, WordsForPeriodsAndDates) {
  const decisions::TextLocale en{"en", std::nullopt}, de{"de", std::nullopt};
  EXPECT_EQ(period_words("2025-03", en), "March 2025");
  EXPECT_EQ(period_words("2025-03", de), "M\u00e4rz 2025");
  EXPECT_EQ(period_words("3m-2025-01", en), "3 months to January 2025");
  EXPECT_EQ(period_words("2025", en), "2025");
  EXPECT_EQ(date_words("2025-03-05", en), "5 March");
  EXPECT_EQ(date_words("soon", en), "soon");
}

}  // namespace
}  // namespace qm::desktop
