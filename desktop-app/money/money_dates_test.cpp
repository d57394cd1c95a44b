// Money dates in the person's language, the source table of round.md and
// the test whether the round is under way.
#include "desktop-app/money/money_dates.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(MoneyDates, LabelsInEachLanguageWithTheEnglishFallback) {
  struct Case {
    std::string_view date, language, with_year, short_label;
  };
  for (const Case& c : std::initializer_list<Case>{{"2025-03-07", "en", "7 Mar 2025", "7 Mar"},
                                                   {"2025-03-07", "de", "7. März 2025", "7. März"},
                                                   {"2025-03-07", "fr", "7 mars 2025", "7 mars"},
                                                   {"2025-03-07", "ja", "2025年3月7日", "3月7日"},
                                                   {"2025-03-07", "sv", "7 mars 2025", "7 mars"},
                                                   {"2025-03-07", "fi", "7.3.2025", "7.3."},
                                                   {"2025-03-07", "en-GB", "7 Mar 2025", "7 Mar"},
                                                   {"2025-03-07", "DE", "7 Mar 2025", "7 Mar"},
                                                   {"2025-02-31", "en", "31 Feb 2025", "31 Feb"},
                                                   {"abcd-03-07", "de", "7. März 2000", "7. März"},
                                                   {"abcd-03-07", "en", "7 Mar abcd", "7 Mar"},
                                                   {"2025/03/07", "en", "2025/03/07", "2025/03/07"},
                                                   {"", "de", "", ""}}) {
    EXPECT_EQ(date_label_with_year(c.date, c.language), c.with_year) << c.date << " " << c.language;
    EXPECT_EQ(short_date_label(c.date, c.language), c.short_label) << c.date << " " << c.language;
  }
  EXPECT_FALSE(split_dashed_date("2025-13-01"));
}

TEST(MoneyDates, PeriodLabelsAndWords) {
  EXPECT_EQ(english_period_label("2025-00"), "January 2025");
  EXPECT_EQ(english_period_label("2025-13"), "December 2025");
  EXPECT_EQ(english_period_label("2025-Q1"), "Q1 2025");
  EXPECT_EQ(english_period_label("3m-2025-01"), "3 months to January 2025");
  EXPECT_EQ(english_period_label("spring"), "spring");
  const auto en = decisions::locale_chain("en"), sv = decisions::locale_chain("sv");
  EXPECT_EQ(period_words("12m-2025-03", en), "12 months to March 2025");
  EXPECT_EQ(period_words("2025-03", sv), "mars 2025");
  EXPECT_EQ(period_words("2025-Q1", sv), "Q1 2025");
  EXPECT_EQ(date_words("2025-03-05", en), "5 March");
  EXPECT_EQ(date_words("last spring", en), "last spring");
}

TEST(MoneyDates, DayNumbersReadIntegersAndSkipTheRest) {
  EXPECT_EQ(money_day_number("1970-01-02"), 1);
  EXPECT_EQ(money_day_number("2025-3-07"), money_day_number("2025-03-07"));
  EXPECT_EQ(money_day_number("2025-03-07T10:00"), money_day_number("2025-03-07"));
  EXPECT_FALSE(money_day_number("March 7"));
  EXPECT_FALSE(money_day_number("2025-13-01"));
}

TEST(MoneyDates, CoverageRowsOfTheFirstSourceTable) {
  const std::string round =
      "| account | x |\n|---|---|\n| a | b |\n\n"
      "| Source | Rows | Window | Status |\n|---|---|---|---|\n"
      "| Bank A | 120 | 2025-01-01 – 2025-03-31 | done |\n"
      "| Bank B | 0 | 2025-01-01 | done |\n"
      "| — later | 3 | | |\n"
      "|  | 3 | | |\n"
      "| Card | — | 2025-02-01x and 2025-02-03 | not yet |\n\n"
      "| source |\n|---|\n| ignored |\n";
  const auto rows = read_coverage_rows(round, "en");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (CoverageRow{"Bank A", "120", "1 Jan 2025 – 31 Mar 2025", "2025-01-01", "2025-03-31", "done"}));
  EXPECT_EQ(rows[1], (CoverageRow{"Card", "", "2025-02-01x and 3 Feb 2025", "2025-02-03", "", "not yet"}));
}

TEST(MoneyDates, UnderWayAndUnnamedRowsInDateOrder) {
  EXPECT_TRUE(round_under_way("running", true));
  EXPECT_TRUE(round_under_way("waiting-on-you", false));
  EXPECT_FALSE(round_under_way("waiting-on-you", true));
  EXPECT_FALSE(round_under_way("Running", false));
  EXPECT_FALSE(round_under_way(std::nullopt, false));
  std::vector<LedgerRow> rows(4);
  rows[0].id = "b", rows[0].date = "2025-03-02";
  rows[1].id = "z", rows[1].date = "2025-03-01";
  rows[2].id = "a", rows[2].date = "2025-03-02";
  rows[3].id = "n", rows[3].date = "2025-01-01", rows[3].certainty = Certainty::named;
  const auto unnamed = unnamed_ledger_rows(rows);
  ASSERT_EQ(unnamed.size(), 3u);
  EXPECT_EQ(unnamed[0].id + unnamed[1].id + unnamed[2].id, "zab");
}

}  // namespace
}  // namespace qm::desktop
