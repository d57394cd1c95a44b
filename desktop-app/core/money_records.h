// The plain-text grammars of the money folder's notes: the front matter of a
// money note, Markdown tables, "## " sections, a note read whole, and the
// payments and regular commitments the money round keeps in tables.
//
//   auto status = money_frontmatter_field(round_md, "status");   // "running"
//   for (const auto& row : read_ledger_rows(rows_md)) ...        // every table with id and amount
//   auto note = read_money_note(report_md);                       // title, sections, first table
//
// Every reader is a pure function over text and never fails: what it cannot
// read gives nothing (no value, an empty list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/bill_rows.h"  // MarkdownTable, markdown_tables, markdown_table_at, table_column

namespace qm::desktop {

using decisions::MarkdownTable;

// One key of the front matter; a later line with the same key wins, a value
// loses a trailing "  # comment" and one pair of double quotes.
std::optional<std::string> money_frontmatter_field(std::string_view text, std::string_view key);

// The text after a closed front matter; the whole text otherwise.
std::string money_note_body(std::string_view text);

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

enum class Certainty : std::uint8_t { named, guess, unnamed, you_said, other };

struct LedgerRow {
  std::string id;
  std::string date;
  std::string account;
  std::string bank_text;
  std::string amount;
  std::optional<std::int64_t> cents;
  std::string name;
  Certainty certainty = Certainty::unnamed;
  std::string certainty_text;  // the cell as written, for `other`
  std::string category;
  std::vector<std::string> verbs;
  std::string evidence;
  std::optional<std::string> named_at;
  std::vector<std::pair<std::string, std::string>> extra;  // (header as written, cell)
};
std::vector<LedgerRow> read_ledger_rows(std::string_view text);

// Payments in date order, then id, both by bytes; equal rows keep their order.
void sort_ledger_rows(std::vector<LedgerRow>& rows);

struct Commitment {
  std::optional<std::int64_t> yearly_cents;
  std::string name;
  std::string cadence;
  std::string last_seen;
  std::string status;
  std::string recoverable;
  std::optional<std::string> link;
};
std::vector<Commitment> read_commitments(std::string_view text);

// The pieces between middle dots (U+00B7), trimmed, empty ones dropped.
std::vector<std::string> split_middle_dots(std::string_view text);

// Without "**" and "__", trimmed.
std::string clean_cell_text(std::string_view text);

}  // namespace qm::desktop
