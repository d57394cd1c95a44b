#include "desktop-app/money/money_ledger.h"

#include <algorithm>
#include <limits>

#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"
#include "decisions/text_rules.h"
#include "desktop-app/money/money_texts.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kKnownColumns[] = {"id",       "date",  "account",  "bank text", "amount", "name",
                                              "certainty", "category", "verbs", "evidence", "named_at"};

bool digit_runs(std::string_view text, char separator, std::size_t runs) {
  std::size_t count = 1;
  bool run_has_digit = false;
  for (char c : text) {
    if (c == separator) {
      if (!run_has_digit) return false;
      ++count;
      run_has_digit = false;
    } else if (c >= '0' && c <= '9') {
      run_has_digit = true;
    } else {
      return false;
    }
  }
  return run_has_digit && count == runs;
}

Certainty read_certainty(std::string_view cell) {
  const std::string word = utils::unicode_lower(utils::trim(cell));
  if (word == "named") return Certainty::named;
  if (word == "guess") return Certainty::guess;
  if (word == "unnamed" || word.empty()) return Certainty::unnamed;
  if (word == "you-said" || word == "you said") return Certainty::you_said;
  return Certainty::other;
}

}  // namespace

std::vector<std::string> split_middle_dots(std::string_view text) {
  constexpr std::string_view kDot = "\u00B7";
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t at = text.find(kDot);
    const std::string_view piece = utils::trim(text.substr(0, at));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + kDot.size());
  }
}

bool is_named_at(std::string_view text) {
  std::size_t cut = text.find('T');
  const bool by_t = cut != std::string_view::npos;
  if (!by_t) cut = text.find(' ');
  if (cut == std::string_view::npos) return false;
  const std::string_view day = text.substr(0, cut), time = text.substr(cut + 1);
  return digit_runs(day, '-', 3) && (digit_runs(time, ':', 2) || (by_t && digit_runs(time, ':', 3)));
}

std::vector<LedgerRow> read_ledger_rows(std::string_view text) {
  std::vector<LedgerRow> rows;
  for (const auto& table : decisions::markdown_tables(text)) {
    const auto column = [&](std::string_view name) { return decisions::table_column(table.header, name); };
    const auto id_col = column("id"), amount_col = column("amount");
    if (!id_col || !amount_col) continue;
    std::vector<std::pair<std::size_t, std::string>> extra_cols;
    for (std::size_t i = 0; i < table.header.size(); ++i) {
      const std::string lower = utils::unicode_lower(table.header[i]);
      if (std::find(std::begin(kKnownColumns), std::end(kKnownColumns), lower) == std::end(kKnownColumns)) {
        extra_cols.emplace_back(i, table.header[i]);
      }
    }
    for (const auto& cells : table.rows) {
      LedgerRow row;
      row.id = table_cell(cells, id_col);
      if (row.id.empty()) continue;
      row.date = table_cell(cells, column("date"));
      row.account = table_cell(cells, column("account"));
      row.bank_text = table_cell(cells, column("bank text"));
      row.amount = table_cell(cells, amount_col);
      row.cents = parse_money_amount(row.amount);
      row.name = table_cell(cells, column("name"));
      row.certainty_text = table_cell(cells, column("certainty"));
      row.certainty = read_certainty(row.certainty_text);
      row.category = table_cell(cells, column("category"));
      row.verbs = split_middle_dots(table_cell(cells, column("verbs")));
      row.evidence = table_cell(cells, column("evidence"));
      if (std::string named = table_cell(cells, column("named_at")); is_named_at(named)) row.named_at = std::move(named);
      for (const auto& [at, header] : extra_cols) row.extra.emplace_back(header, table_cell(cells, at));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string clean_cell_text(std::string_view text) {
  std::string out = decisions::replace_all(std::string(text), "**", "");
  out = decisions::replace_all(std::move(out), "__", "");
  return std::string(utils::trim(out));
}

std::vector<Commitment> read_commitments(std::string_view text) {
  std::vector<Commitment> out;
  for (const auto& table : decisions::markdown_tables(text)) {
    const auto column = [&](std::string_view name) { return decisions::table_column(table.header, name); };
    const auto name_col = column("commitment");
    if (!name_col) continue;
    for (const auto& cells : table.rows) {
      Commitment c;
      const std::string whole = table_cell(cells, name_col);
      const std::string_view cell = utils::trim(whole);
      std::string name(cell);
      if (const std::size_t mid = cell.find("]("); cell.starts_with('[') && cell.ends_with(')') && mid != std::string_view::npos) {
        name = std::string(cell.substr(1, mid - 1));
        c.link = std::string(cell.substr(mid + 2, cell.size() - mid - 3));
      }
      c.name = clean_cell_text(name);
      if (c.name.empty()) continue;
      c.yearly_cents = parse_money_amount(table_cell(cells, column("€/year")));
      c.cadence = table_cell(cells, column("cadence"));
      c.last_seen = table_cell(cells, column("last seen"));
      c.status = clean_cell_text(table_cell(cells, column("status")));
      c.recoverable = table_cell(cells, column("recoverable"));
      out.push_back(std::move(c));
    }
    break;
  }
  return out;
}

bool ledger_row_before(const LedgerRow& a, const LedgerRow& b) { return a.date != b.date ? a.date < b.date : a.id < b.id; }

void sort_ledger_rows(std::vector<LedgerRow>& rows) { std::stable_sort(rows.begin(), rows.end(), ledger_row_before); }

std::int64_t add_cents(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t subtract_cents(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace qm::desktop
