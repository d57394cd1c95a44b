#include "desktop-app/money/money_ledger.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"
#include "desktop-app/money/money_texts.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kKnownColumns[] = {"id",        "date",     "account", "bank text", "amount",  "name",
                                              "certainty", "category", "verbs",   "evidence",  "named_at"};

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
  const std::string word = base::unicode_lower(base::trim(cell));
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
    const std::string_view piece = base::trim(text.substr(0, at));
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
  for (auto& table : decisions::markdown_tables(text)) {
    // The header is read once per table: each known column's place, and the
    // extra columns' places and names, which the table's rows share.
    std::optional<std::size_t> at[std::size(kKnownColumns)];
    std::vector<std::size_t> extra_at;
    auto extra_names = std::make_shared<std::vector<std::string>>();
    for (std::size_t i = 0; i < table.header.size(); ++i) {
      const std::string lower = base::unicode_lower(table.header[i]);
      const auto known = std::find(std::begin(kKnownColumns), std::end(kKnownColumns), lower);
      if (known == std::end(kKnownColumns)) {
        extra_at.push_back(i);
        extra_names->push_back(table.header[i]);
      } else if (auto& first = at[known - std::begin(kKnownColumns)]; !first) {
        first = i;
      }
    }
    const auto &id_col = at[0], &date_col = at[1], &account_col = at[2], &bank_col = at[3], &amount_col = at[4],
               &name_col = at[5], &certainty_col = at[6], &category_col = at[7], &verbs_col = at[8],
               &evidence_col = at[9], &named_at_col = at[10];
    if (!id_col || !amount_col) continue;
    const std::shared_ptr<const std::vector<std::string>> shared_names = std::move(extra_names);
    for (auto& cells : table.rows) {
      const auto take = [&](const std::optional<std::size_t>& column) {
        return column && *column < cells.size() ? std::move(cells[*column]) : std::string();
      };
      LedgerRow row;
      row.id = take(id_col);
      if (row.id.empty()) continue;
      std::vector<std::string> extra_cells;
      for (std::size_t k = 0; k < extra_at.size() && extra_at[k] < cells.size(); ++k) {
        extra_cells.push_back(std::move(cells[extra_at[k]]));
      }
      row.date = take(date_col);
      row.account = take(account_col);
      row.bank_text = take(bank_col);
      row.amount = take(amount_col);
      row.cents = parse_money_amount(row.amount);
      row.name = take(name_col);
      row.certainty_text = take(certainty_col);
      row.certainty = read_certainty(row.certainty_text);
      row.category = take(category_col);
      row.verbs = split_middle_dots(take(verbs_col));
      row.evidence = take(evidence_col);
      if (std::string named = take(named_at_col); is_named_at(named)) row.named_at = std::move(named);
      row.extra = ExtraCells(shared_names, std::move(extra_cells));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

ExtraCells::ExtraCells(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  auto headers = std::make_shared<std::vector<std::string>>();
  for (const auto& [header, cell] : pairs) {
    headers->push_back(header);
    cells_.push_back(cell);
  }
  headers_ = std::move(headers);
}

ExtraCells::ExtraCells(std::shared_ptr<const std::vector<std::string>> headers, std::vector<std::string> cells)
    : headers_(std::move(headers)), cells_(std::move(cells)) {}

std::vector<std::pair<std::string, std::string>> ExtraCells::pairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(size());
  for (const auto [header, cell] : *this) out.emplace_back(header, cell);
  return out;
}

bool operator==(const ExtraCells& a, const ExtraCells& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::string clean_cell_text(std::string_view text) {
  std::string out = decisions::replace_all(std::string(text), "**", "");
  out = decisions::replace_all(std::move(out), "__", "");
  return std::string(base::trim(out));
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
      const std::string_view cell = base::trim(whole);
      std::string name(cell);
      if (const std::size_t mid = cell.find("](");
          cell.starts_with('[') && cell.ends_with(')') && mid != std::string_view::npos) {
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

bool ledger_row_before(const LedgerRow& a, const LedgerRow& b) {
  return a.date != b.date ? a.date < b.date : a.id < b.id;
}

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
