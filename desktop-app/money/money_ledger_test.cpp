// The money folder's record readers: front matter, ledger rows and
// commitments, over small texts that show one rule each.
#include "desktop-app/money/money_ledger.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(MoneyLedger, FrontMatterFields) {
  struct Case {
    std::string text, key;
    std::optional<std::string> want;
  } cases[] = {
      {"---\na: \"quoted\"  # comment\n---\n", "a", "quoted"},
      {"---\na: x # not a comment\n---\n", "a", "x # not a comment"},
      {"---\na: 1\na: 2\n---\n", "a", "2"},
      {"---\nA: 1\n---\n", "a", std::nullopt},
      {"---\na: 1\n", "a", "1"},  // never closed: the rest is front matter
      {"---", "a", std::nullopt},
      {"a: 1\n", "a", std::nullopt},
      {"---\n: x\nno colon\na:\n---\n", "a", ""},
      {"---\na: \"\n---\n", "a", "\""},
      {"---\r\na: 'single'\r\n---\r\n", "a", "'single'"},
  };
  for (const auto& c : cases) EXPECT_EQ(money_frontmatter_field(c.text, c.key), c.want) << c.text;
}

TEST(MoneyLedger, LedgerRowsFromTheirTables) {
  const std::string text =
      "# March\n\n| ID | Date | Amount | Certainty | Verbs | named_at | Note |\n|---|---|---|---|---|---|---|\n"
      "| r1 | 2025-03-02 | −12,5 | Named | keep · cancel ·  | 2024-03-05T14:30 | first |\n"
      "| | 2025-03-01 | 10 | | | | skipped |\n"
      "| r2 | 2025-03-01 | 12 kr | maybe | | 2024-03-05 14:30:15 |\n\n"
      "| other | table |\n|---|---|\n| x | y |\n\n"
      "| id | amount | certainty | named_at |\n|:--|--:|---|---|\n| r3 | 1 234,50 € | you said | 2024-03-05 14:30 |\n";
  auto rows = read_ledger_rows(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cents, -1250);
  EXPECT_EQ(rows[0].certainty, Certainty::named);
  EXPECT_EQ(rows[0].verbs, (std::vector<std::string>{"keep", "cancel"}));
  EXPECT_EQ(rows[0].named_at, "2024-03-05T14:30");
  EXPECT_EQ(rows[0].extra.pairs(), (std::vector<std::pair<std::string, std::string>>{{"Note", "first"}}));
  EXPECT_EQ(rows[1].cents, std::nullopt);
  EXPECT_EQ(rows[1].certainty, Certainty::other);
  EXPECT_EQ(rows[1].certainty_text, "maybe");
  EXPECT_EQ(rows[1].named_at, std::nullopt);
  EXPECT_EQ(rows[1].extra.pairs(), (std::vector<std::pair<std::string, std::string>>{{"Note", ""}}));  // a short row
  EXPECT_EQ(rows[2].cents, 123450);
  EXPECT_EQ(rows[2].certainty, Certainty::you_said);
  EXPECT_EQ(rows[2].named_at, "2024-03-05 14:30");
  EXPECT_TRUE(rows[2].date.empty());
  sort_ledger_rows(rows);
  EXPECT_EQ(rows[0].id, "r3");
  EXPECT_EQ(rows[1].id, "r2");
  for (std::string_view ok : {"2024-03-05T14:30", "2024-03-05T14:30:15", "2024-3-5 1:3"})
    EXPECT_TRUE(is_named_at(ok)) << ok;
  for (std::string_view bad :
       {"2024-03-05", "2024-03-05 14:30:15", "2024-03-05T14", "2024--05T14:30", "2024-03-05T14:3a", ""}) {
    EXPECT_FALSE(is_named_at(bad)) << bad;
  }
}

TEST(MoneyLedger, CommitmentsFromTheFirstTableThatHasThem) {
  const std::string text =
      "| what | x |\n|---|---|\n| a | b |\n\n"
      "| Commitment | €/year | cadence | last seen | status | recoverable |\n|---|---|---|---|---|---|\n"
      "| [**Streaming**](items/stream.md) | 155,88 | monthly | 2025-03-02 | **keep** | no |\n"
      "| [](items/none.md) | 1 | | | | |\n"
      "| __Gym__ | n/a | | | cancel | |\n| | 5 | | | | |\n\n"
      "| commitment |\n|---|\n| Later table |\n";
  const auto all = read_commitments(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (Commitment{15588, "Streaming", "monthly", "2025-03-02", "keep", "no", "items/stream.md"}));
  EXPECT_EQ(all[1].name, "Gym");
  EXPECT_EQ(all[1].yearly_cents, std::nullopt);
  EXPECT_EQ(all[1].link, std::nullopt);
  EXPECT_TRUE(read_commitments("| a |\n|---|\n| b |\n").empty());
  EXPECT_EQ(clean_cell_text("  **a** __b__ "), "a b");
}

TEST(MoneyLedger, LedgerRowsReadEveryTableWithIdAndAmount) {
  const std::string text =
      "| ID | Date | Amount | Certainty | Verbs | Shop | named_at |\n|---|---|---|---|---|---|---|\n"
      "| r1 | 2025-03-01 | 1 234,50 € | Named | split · ask ·  | Ica | 2024-03-05T14:30 |\n"
      "|  | 2025-03-02 | 5 | guess |\n"
      "| r2 | 2025-03-03 | twelve | maybe | | | 2024-03-05 14:30:15 |\n"
      "| r3 | 2025-03-04 |\n\n"
      "| note | amount |\n|---|---|\n| x | 1 |\n\n"
      "| id | amount | certainty | named_at |\n|--|--|--|--|\n| r4 | −12,5 | you said | 2024-03-05 14:30 |\n";
  const auto rows = read_ledger_rows(text);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].cents, 123450);
  EXPECT_EQ(rows[0].certainty, Certainty::named);
  EXPECT_EQ(rows[0].verbs, (std::vector<std::string>{"split", "ask"}));
  EXPECT_EQ(rows[0].named_at, "2024-03-05T14:30");
  EXPECT_EQ(rows[0].extra.pairs(), (std::vector<std::pair<std::string, std::string>>{{"Shop", "Ica"}}));
  EXPECT_EQ(rows[1].id, "r2");
  EXPECT_FALSE(rows[1].cents);
  EXPECT_EQ(rows[1].certainty, Certainty::other);
  EXPECT_EQ(rows[1].certainty_text, "maybe");
  EXPECT_FALSE(rows[1].named_at);
  EXPECT_EQ(rows[2].certainty, Certainty::unnamed);  // a short row: the empty cell
  EXPECT_EQ(rows[2].extra.pairs(), (std::vector<std::pair<std::string, std::string>>{{"Shop", ""}}));
  EXPECT_EQ(rows[3].cents, -1250);
  EXPECT_EQ(rows[3].certainty, Certainty::you_said);
  EXPECT_EQ(rows[3].named_at, "2024-03-05 14:30");
}

// A wide export: every extra column in order, a full row's cells, a short
// row's missing cells empty, and the known columns wherever they stand.
TEST(MoneyLedger, AWideTableKeepsEveryExtraColumnOfEveryRow) {
  std::string header = "| Note 0 |", separator = "|---|", full = "| n0 |";
  for (int i = 1; i < 190; ++i) {
    header += " Note " + std::to_string(i) + " |";
    separator += "---|";
    full += " n" + std::to_string(i) + " |";
  }
  header += " AMOUNT | Named_At | id |";
  separator += "---|---|---|";
  const std::string text =
      header + "\n" + separator + "\n" + full + " 5 | 2024-03-05T14:30 | r1 |\n| x | y |\n" + full + " 1,5 | | r2 |\n";
  const auto rows = read_ledger_rows(text);
  ASSERT_EQ(rows.size(), 2u);  // the short row has no id cell
  for (const LedgerRow& row : rows) {
    ASSERT_EQ(row.extra.size(), 190u);
    EXPECT_EQ(row.extra[0], (std::pair<std::string_view, std::string_view>("Note 0", "n0")));
    EXPECT_EQ(row.extra[189], (std::pair<std::string_view, std::string_view>("Note 189", "n189")));
  }
  EXPECT_EQ(rows[0].cents, 500);
  EXPECT_EQ(rows[0].named_at, "2024-03-05T14:30");
  EXPECT_EQ(rows[1].cents, 150);
  EXPECT_EQ(rows[0].extra, rows[1].extra);

  const auto short_rows =
      read_ledger_rows("| id | amount | a | b | c |\n|---|---|---|---|---|\n| r1 | 1 | x |\n| r2 |\n");
  ASSERT_EQ(short_rows.size(), 2u);
  EXPECT_EQ(short_rows[0].extra.pairs(),
            (std::vector<std::pair<std::string, std::string>>{{"a", "x"}, {"b", ""}, {"c", ""}}));
  EXPECT_EQ(short_rows[1].extra.pairs(),
            (std::vector<std::pair<std::string, std::string>>{{"a", ""}, {"b", ""}, {"c", ""}}));
  EXPECT_FALSE(short_rows[1].cents);
}

TEST(MoneyLedger, CommitmentsComeFromTheFirstTableWithACommitmentColumn) {
  const std::string text =
      "| Commitment | €/year | Cadence | Status |\n|---|---|---|---|\n"
      "| [**Netflix**](items/netflix.md) | 120 | Monthly | **Kept**: cheaper |\n"
      "| [](items/x.md) | 5 | | |\n"
      "| Gym | n/a | yearly | __found__ |\n\n"
      "| commitment |\n|---|\n| Later table |\n";
  const auto list = read_commitments(text);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "Netflix");
  EXPECT_EQ(list[0].link, "items/netflix.md");
  EXPECT_EQ(list[0].yearly_cents, 12000);
  EXPECT_EQ(list[0].status, "Kept: cheaper");
  EXPECT_EQ(list[1].name, "Gym");
  EXPECT_FALSE(list[1].yearly_cents);
  EXPECT_FALSE(list[1].link);
  EXPECT_EQ(list[1].status, "found");
  EXPECT_TRUE(read_commitments("| name | €/year |\n|---|---|\n| a | 1 |\n").empty());
}

}  // namespace
}  // namespace qm::desktop
