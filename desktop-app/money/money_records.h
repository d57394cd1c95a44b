// The plain-text grammars of the money folder's notes: the front matter of a
// money note, Markdown tables, "## " sections and a note read whole. The
// payments and regular commitments kept in those tables are read by
// money_ledger.h.
//
//   auto status = money_frontmatter_field(round_md, "status");   // "running"
//   auto note = read_money_note(report_md);                       // title, sections, first table
//
// Every reader is a pure function over text and never fails: what it cannot
// read gives nothing (no value, an empty list).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/bill_rows.h"  // MarkdownTable, markdown_tables, markdown_table_at, table_column

namespace qm::desktop {

using decisions::MarkdownTable;

// One key of the front matter; a later line with the same key wins, a value
// loses a trailing "  # comment" and one pair of double quotes.
std::optional<std::string> money_frontmatter_field(std::string_view text, std::string_view key);

struct NoteSection {
  std::string title;
  std::string body;
  friend bool operator==(const NoteSection&, const NoteSection&) = default;
};
std::vector<NoteSection> note_sections(std::string_view text);

struct MoneyNote {
  std::optional<std::string> title;
  std::vector<NoteSection> sections;
  std::optional<MarkdownTable> table;
};
MoneyNote read_money_note(std::string_view text);

// The cell under a column, "" when the row is short or the column missing.
std::string table_cell(const std::vector<std::string>& row, std::optional<std::size_t> column);

}  // namespace qm::desktop
