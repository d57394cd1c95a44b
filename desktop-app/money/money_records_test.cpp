// The money folder's text grammars: front matter, tables and sections.
#include "desktop-app/money/money_records.h"

#include <gtest/gtest.h>

namespace qm::desktop {
namespace {

TEST(MoneyRecords, FrontMatterValuesLoseCommentsAndOnePairOfQuotes) {
  const std::string note =
      "---\nstatus: \"running\"  # the round's own\nnote: a # b\nkey: first\nkey: second\nKey: "
      "capital\nempty:\n---\nbody: x\n";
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

  const auto note =
      read_money_note("---\ntitle: x\n---\n# March\n## Spent\n| group | sum |\n|:--|--:|\n| Food | 1 |\n");
  EXPECT_EQ(note.title, "March");
  ASSERT_TRUE(note.table);
  EXPECT_EQ(note.table->header, (std::vector<std::string>{"group", "sum"}));
  EXPECT_EQ(note.table->rows, (std::vector<std::vector<std::string>>{{"Food", "1"}}));
  EXPECT_FALSE(read_money_note("| a | b |\n| c | d |\n").table);
  EXPECT_FALSE(read_money_note("| a |\n| | |\n").table);
}

}  // namespace
}  // namespace qm::desktop
