// The payments of a month's rows file and the recurring commitments of
// ledger.md, read from the money folder's tables (money_records.h). Pure
// readers over text that never fail: a row that cannot be read is skipped,
// a cell that cannot be read has no value.
//
//   for (const LedgerRow& row : read_ledger_rows(rows_text)) total += row.cents.value_or(0);
//   read_commitments(ledger_text);                 // the first table with a `commitment` column
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop-app/money/money_records.h"

namespace qm::desktop {

enum class Certainty : std::uint8_t { named, guess, unnamed, you_said, other };

// A row's cells of the columns outside the known ones: the headers as
// written, shared by every row of the table, and the row's own cells, kept
// only as far as the row has them (a cell the row lacks reads as empty). A
// table of many columns and short rows so costs what its text holds.
class ExtraCells {
 public:
  ExtraCells() = default;
  ExtraCells(std::initializer_list<std::pair<std::string, std::string>> pairs);
  ExtraCells(std::shared_ptr<const std::vector<std::string>> headers, std::vector<std::string> cells);

  std::size_t size() const { return headers_ ? headers_->size() : 0; }
  bool empty() const { return size() == 0; }
  std::pair<std::string_view, std::string_view> operator[](std::size_t i) const {
    return {(*headers_)[i], i < cells_.size() ? std::string_view(cells_[i]) : std::string_view()};
  }
  // (header, cell) for every extra column, in the table's order.
  std::vector<std::pair<std::string, std::string>> pairs() const;

  class iterator {
   public:
    iterator(const ExtraCells* of, std::size_t at) : of_(of), at_(at) {}
    std::pair<std::string_view, std::string_view> operator*() const { return (*of_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator&) const = default;

   private:
    const ExtraCells* of_;
    std::size_t at_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  friend bool operator==(const ExtraCells& a, const ExtraCells& b);

 private:
  std::shared_ptr<const std::vector<std::string>> headers_;
  std::vector<std::string> cells_;
};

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
  ExtraCells extra;
  friend bool operator==(const LedgerRow&, const LedgerRow&) = default;
};

struct Commitment {
  std::optional<std::int64_t> yearly_cents;
  std::string name;
  std::string cadence;
  std::string last_seen;
  std::string status;
  std::string recoverable;
  std::optional<std::string> link;
  friend bool operator==(const Commitment&, const Commitment&) = default;
};

// The rows of every table with an `id` and an `amount` column, in order.
std::vector<LedgerRow> read_ledger_rows(std::string_view text);
// The rows of the first table with a `commitment` column.
std::vector<Commitment> read_commitments(std::string_view text);
// The pieces between middle dots (U+00B7), trimmed, empty ones dropped.
std::vector<std::string> split_middle_dots(std::string_view text);
// Without "**" and "__", trimmed.
std::string clean_cell_text(std::string_view text);
// "2024-03-05T14:30", "2024-03-05T14:30:15" and "2024-03-05 14:30".
bool is_named_at(std::string_view text);
// By date, then id, bytewise; equal rows keep their order.
bool ledger_row_before(const LedgerRow& a, const LedgerRow& b);
void sort_ledger_rows(std::vector<LedgerRow>& rows);

// Sums and differences of cents, held at the ends of 64 bits.
std::int64_t add_cents(std::int64_t a, std::int64_t b);
std::int64_t subtract_cents(std::int64_t a, std::int64_t b);

}  // namespace qm::desktop
