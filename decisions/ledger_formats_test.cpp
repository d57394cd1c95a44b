#include "decisions/ledger_formats.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(FormatAmount, GroupingSeparatorsAndThePlusSign) {
  const std::tuple<double, bool, std::string, std::string, std::string> cases[] = {
      {1234567.891, false, " ", ",", "1 234 567,89"},
      {999.5, false, " ", ",", "999,50"},
      {0.004, false, " ", ",", "0,00"},
      {-1234.5, false, " ", ",", "1 234,50"},
      {-1234.5, true, " ", ",", "1 234,50"},
      {1234.5, true, " ", ",", "+1 234,50"},
      {0.0, true, " ", ",", "0,00"},
      {100000.0, false, "\xE2\x80\xAF", ".",
       "100\xE2\x80\xAF"
       "000.00"},
      {1234567.0, false, ",", ".", "1,234,567.00"},
      {123.456, true, "'", ".", "+123.46"},
  };
  for (const auto& [amount, plus, thousands, decimal, want] : cases) {
    EXPECT_EQ(format_amount(amount, plus, thousands, decimal), want) << amount;
  }
}

TEST(LedgerDates, LeadingYearAndShortDate) {
  EXPECT_EQ(leading_year("2026-03-14"), "2026");
  EXPECT_EQ(leading_year("2026"), "2026");
  EXPECT_EQ(leading_year("202"), std::nullopt);
  EXPECT_EQ(leading_year("20x6-01"), std::nullopt);
  EXPECT_EQ(leading_year(""), std::nullopt);

  const std::tuple<std::string, std::optional<std::string_view>, std::string> cases[] = {
      {"2026-03-14", "2026", "03-14"},
      {"2026-03-14", "2025", "2026-03-14"},
      {"2026-03-14", std::nullopt, "03-14"},
      {"2026-03", "2026", "2026-03"},
      {"26-03-14", std::nullopt, "26-03-14"},
      {"20a6-03-14", std::nullopt, "20a6-03-14"},
      {"2026-03-14-x", std::nullopt, "2026-03-14-x"},
      {"", std::nullopt, ""},
  };
  for (const auto& [date, year, want] : cases) EXPECT_EQ(short_date(date, year), want) << date;
}

}  // namespace
}  // namespace qm::decisions
