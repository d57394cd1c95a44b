// Bills written as Markdown tables in a note (one row per bill, with its
// name, amount, due date, sender and status), and the table and amount
// readers they build on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

enum class BillStatus : std::uint8_t {
  found,
  asked,
  later,
  approved,
  scheduled,
  paid,
  declined,
  yours,
  automatic,
  failed
};

struct BillRow {
  std::string bill;
  std::string amount;
  std::optional<std::int64_t> amount_cents;
  std::optional<std::string> currency;
  std::string due;
  std::string from;
  std::string status_word;
  std::string status_note;
  std::optional<BillStatus> status;
  std::string row;
  friend bool operator==(const BillRow&, const BillRow&) = default;
};

struct MarkdownTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  size_t end = 0;  // the index of the first line after the table
};

// A table starting at line `index` (a header line and a separator line).
std::optional<MarkdownTable> markdown_table_at(const std::vector<std::string_view>& lines, size_t index);
// Every table of `text`, in order: tried at each line, reading on after a
// table found there.
std::vector<MarkdownTable> markdown_tables(std::string_view text);
std::optional<size_t> table_column(const std::vector<std::string>& header, std::string_view name);
// An amount as hundredths: "1 200,50 €" gives 120050.
std::optional<std::int64_t> parse_amount_cents(std::string_view text);

struct AmountParts {
  std::string number;
  std::optional<std::string> currency;
  friend bool operator==(const AmountParts&, const AmountParts&) = default;
};

AmountParts split_amount_currency(std::string_view text);
std::vector<BillRow> read_bill_rows(std::string_view note);

}  // namespace qm::decisions
