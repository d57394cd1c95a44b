#include "decisions/bill_rows.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(ReadBillRows, ReadsEveryBillsTableInOrder) {
  const std::string note =
      "# Bills\n\n| Bill | Amount | Status | Due |\n|---|--:|---|---|\n"
      "| Rent | 1 200,00 EUR | Paid: by card on the 3rd | 2025-03-01 |\n"
      "| | 5 | found | |\n| Gym | 30 | approved? | |\n\n"
      "| Thing | Note |\n|---|---|\n| a | b |\n\n"
      "| bill | status |\r\n| --- | --- |\r\n| Water | approved |\r\n| Short |\r\n";
  const auto rows = read_bill_rows(note);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (BillRow{"Rent", "1 200,00 EUR", 120000, "EUR", "2025-03-01", "", "Paid", "by card on the 3rd",
                              BillStatus::paid, ""}));
  EXPECT_EQ(rows[1].bill, "Gym");
  EXPECT_EQ(rows[1].status_word, "approved?");
  EXPECT_EQ(rows[1].status, std::nullopt);
  EXPECT_EQ(rows[1].amount_cents, 3000);
  EXPECT_EQ(rows[2],
            (BillRow{"Water", "", std::nullopt, std::nullopt, "", "", "approved", "", BillStatus::approved, ""}));
  EXPECT_EQ(rows[3].bill, "Short");
  EXPECT_EQ(rows[3].status_word, "");
  EXPECT_TRUE(read_bill_rows("| bill |\n|---|\n| x |\n").empty());
}

TEST(SplitAmountCurrency, TakesThreeCapitals) {
  EXPECT_EQ(split_amount_currency(" 1 200,00 EUR "), (AmountParts{"1 200,00", "EUR"}));
  EXPECT_EQ(split_amount_currency("12 eur"), (AmountParts{"12 eur", std::nullopt}));
  EXPECT_EQ(split_amount_currency("12 EURO"), (AmountParts{"12 EURO", std::nullopt}));
}

TEST(ParseAmountCents, ReadsCommonForms) {
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"1 200,50", 120050},
      {"1.200,5", 120050},
      {"1,200.555", 120056},
      {"\u221212,30 \u20AC", -1230},
      {"7", 700},
      {"-", std::nullopt},
      {"\u2014", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (auto [in, want] : cases) EXPECT_EQ(parse_amount_cents(in), want) << in;
}

}  // namespace
}  // namespace qm::decisions
