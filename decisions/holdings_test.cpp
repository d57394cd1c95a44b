#include "decisions/holdings.h"

#include <limits>

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(HoldingsFromTables, CountingTablesAndRows) {
  const std::string note =
      "# What you own\n\n"
      "| Account | Holding | Worth |\n"
      "|---|---|---|\n"
      "| no | value | column |\n\n"
      "| Holding | Account | ISIN | Units | VALUE | Currency | read_at | Source |\n"
      "|:--|--|--|--:|--:|--|--|--|\n"
      "| Global Index | ISK | IE00B4L5Y983 | 12 | 1,000.00 | EUR | 2026-03-01 | bank.pdf |\n"
      "|  | ISK | | | n/a |\n"
      "| | | | | 5.00 |\n"
      "| Bond | Pension |\n"
      "text between\n"
      "| Items | Value |\n|---|---|\n| x | 1 |\n\n"
      "| holding | value |\n|---|---|\n| Cash | 250,50 |\n";
  const auto rows = holdings_from_tables(note);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (HoldingRow{100000, "ISK", "Global Index", "IE00B4L5Y983", "12", "1,000.00", "EUR", "2026-03-01",
                                 "bank.pdf"}));
  EXPECT_EQ(rows[1].holding, "");
  EXPECT_EQ(rows[1].account, "ISK");
  EXPECT_EQ(rows[1].amount, std::nullopt);
  EXPECT_EQ(rows[1].value, "n/a");
  EXPECT_EQ(rows[2].holding, "Bond");
  EXPECT_EQ(rows[2].value, "");
  EXPECT_EQ(rows[2].source, "");
  EXPECT_EQ(rows[3].holding, "Cash");
  EXPECT_EQ(rows[3].account, "");
  EXPECT_EQ(rows[3].amount, 25050);
  EXPECT_TRUE(holdings_from_tables("").empty());

  EXPECT_EQ(holding_totals_by_account(rows),
            (std::vector<std::pair<std::string, std::int64_t>>{{"ISK", 100000}, {"Pension", 0}, {"", 25050}}));
  EXPECT_TRUE(holding_totals_by_account({}).empty());

  HoldingRow huge;
  huge.account = "big";
  huge.amount = std::numeric_limits<std::int64_t>::max() - 1;
  HoldingRow debt = huge;
  debt.amount = -huge.amount.value() - 1;
  EXPECT_EQ(holding_totals_by_account({huge, huge}).front().second, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(holding_totals_by_account({debt, debt}).front().second, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(holding_totals_by_account({huge, debt}).front().second, -1);
}

TEST(ResearchAsks, KeysAndTheRoundsMessage) {
  const std::pair<std::string, std::optional<std::string_view>> keys[] = {
      {"cost", "research_cost"},
      {"where", "research_where"},
      {"inside", "research_inside"},
      {"overlap", "research_overlap"},
      {"top_companies", "research_top"},
      {"reset", "research_reset"},
      {"Cost", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [kind, key] : keys) EXPECT_EQ(research_text_key(kind), key) << kind;

  const std::string tail =
      ". Follow the money-research skill: arithmetic about what they hold, never advice; write the answer to "
      "`research/` with its data and that data's date, and mark the ask done in `asks/`.";
  EXPECT_EQ(research_ask_text("inside", "Global Index", "IE00B4L5Y983", "ISK"),
            "From What you own: they asked what is inside this fund, one level down about *Global Index* (ISIN "
            "IE00B4L5Y983) in ISK" +
                tail);
  EXPECT_EQ(
      research_ask_text("cost", "Fund", "", std::nullopt),
      "From What you own: they asked what this holding cost them in money over the last year about *Fund*" + tail);
  EXPECT_EQ(research_ask_text("where", std::nullopt, "IE00B4L5Y983", "ISK"),
            "From What you own: they asked where in the world their money is, by country and region, counting "
            "through the funds" +
                tail);
  const std::string reset =
      "From What you own: they asked what happens to their payment at this loan's next reset, from its own terms "
      "and today's reference rate" +
      tail;
  EXPECT_EQ(research_ask_text("mortgage", "", std::nullopt, std::nullopt), reset);
  EXPECT_EQ(research_ask_text("reset", std::nullopt, std::nullopt, std::nullopt), reset);
}

}  // namespace
}  // namespace qm::decisions
