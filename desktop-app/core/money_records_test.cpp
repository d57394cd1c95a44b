// The money folder's text grammars: front matter, tables, sections, ledger
// rows and commitments.
#include "desktop-app/core/money_ledger.h"
#include "desktop-app/core/money_records.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(MoneyRecords, FrontMatterValuesLoseCommentsAndOnePairOfQuotes) {
  const std::string note =
      "---\nstatus: \"running\"  # the round's own\nnote: a # b\nkey: first\nkey: second\nKey: capital\nempty:\n---\nbody: x\n";
  EXPECT_EQ(money_frontmatter_field(note, "status"), "running");
  EXPECT_EQ(money_frontmatter_field(note, "note"), "a # b");
  EXPECT_EQ(money_frontmatter_field(note, "key"), "second");
  EXPECT_EQ(money_frontmatter_field(note, "Key"), "capital");
  EXPECT_EQ(money_frontmatter_field(note, "empty"), "");
  EXPECT_FALSE(money_frontmatter_field(note, "body"));
  EXPECT_FALSE(money_frontmatter_field("status: running\n", "status"));
  EXPECT_FALSE(money_frontmatter_field("---", "status"));
  // Never closed: every line after the marker is front matter.
  EXPECT_EQ(money_frontmatter_field("---\na: 1\nstatus: open", "status"), "open");
}

TEST(MoneyRecords, SectionsAndTheNoteReadWhole) {
  const auto sections = note_sections("# Title\n## One\n\nbody 1\n### sub\n##Two\n## Empty\n");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0], (NoteSection{"One", "body 1\n### sub\n##Two"}));
  EXPECT_EQ(sections[1], (NoteSection{"Empty", ""}));
  EXPECT_EQ(note_sections("lead\n# dropped\n## A\nx").front(), (NoteSection{"", "lead"}));

  const auto note = read_money_note("---\ntitle: x\n---\n# March\n## Spent\n| group | sum |\n|:--|--:|\n| Food | 1 |\n");
  EXPECT_EQ(note.title, "March");
  ASSERT_TRUE(note.table);
  EXPECT_EQ(note.table->header, (std::vector<std::string>{"group", "sum"}));
  EXPECT_EQ(note.table->rows, (std::vector<std::vector<std::string>>{{"Food", "1"}}));
  EXPECT_FALSE(read_money_note("| a | b |\n| c | d |\n").table);
  EXPECT_FALSE(read_money_note("| a |\n| | |\n").table);
}

TEST(MoneyRecords, LedgerRowsReadEveryTableWithIdAndAmount) {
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
  EXPECT_EQ(rows[0].extra, (std::vector<std::pair<std::string, std::string>>{{"Shop", "Ica"}}));
  EXPECT_EQ(rows[1].id, "r2");
  EXPECT_FALSE(rows[1].cents);
  EXPECT_EQ(rows[1].certainty, Certainty::other);
  EXPECT_EQ(rows[1].certainty_text, "maybe");
  EXPECT_FALSE(rows[1].named_at);
  EXPECT_EQ(rows[2].certainty, Certainty::unnamed);  // a short row: the empty cell
  EXPECT_EQ(rows[2].extra, (std::vector<std::pair<std::string, std::string>>{{"Shop", ""}}));
  EXPECT_EQ(rows[3].cents, -1250);
  EXPECT_EQ(rows[3].certainty, Certainty::you_said);
  EXPECT_EQ(rows[3].named_at, "2024-03-05 14:30");
}

TEST(MoneyRecords, CommitmentsComeFromTheFirstTableWithACommitmentColumn) {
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
