#include "decisions/bill_rows.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

constexpr std::string_view kStatusWords[] = {"found", "asked",    "later", "approved",  "scheduled",
                                             "paid",  "declined", "yours", "automatic", "failed"};

std::vector<std::string> cells_of(std::string_view line) {
  std::string_view t = base::trim(line);
  if (t.starts_with('|')) t.remove_prefix(1);
  if (t.ends_with('|')) t.remove_suffix(1);
  std::vector<std::string> cells;
  for (std::string_view c : split_on(t, '|')) cells.emplace_back(base::trim(c));
  return cells;
}

bool is_separator(std::string_view line) {
  const std::string_view t = base::trim(line);
  return t.starts_with('|') && t.find('-') != std::string_view::npos &&
         t.find_first_not_of("|:- ") == std::string_view::npos;
}

std::string cell(const std::vector<std::string>& row, std::optional<size_t> column) {
  return column && *column < row.size() ? row[*column] : std::string();
}

}  // namespace

std::optional<MarkdownTable> markdown_table_at(const std::vector<std::string_view>& lines, size_t index) {
  if (index + 1 >= lines.size() || !base::trim(lines[index]).starts_with('|') || !is_separator(lines[index + 1])) {
    return std::nullopt;
  }
  MarkdownTable table;
  table.header = cells_of(lines[index]);
  size_t i = index + 2;
  for (; i < lines.size() && base::trim(lines[i]).starts_with('|'); ++i) table.rows.push_back(cells_of(lines[i]));
  table.end = i;
  return table;
}

std::optional<size_t> table_column(const std::vector<std::string>& header, std::string_view name) {
  const std::string want = base::unicode_lower(name);
  for (size_t i = 0; i < header.size(); ++i) {
    if (base::unicode_lower(header[i]) == want) return i;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_amount_cents(std::string_view text) {
  std::string t = replace_all(std::string(text), "\u2212", "-");
  for (std::string_view drop : {"\u20AC", "\u202F", "\u00A0", " "}) t = replace_all(std::move(t), drop, "");
  if (t.empty() || t == "-" || t == "\u2014") return std::nullopt;
  const size_t comma = t.rfind(','), dot = t.rfind('.');
  char decimal = 0;
  if (comma != std::string::npos && dot != std::string::npos) {
    decimal = comma > dot ? ',' : '.';
    const char thousands = decimal == ',' ? '.' : ',';
    t.erase(std::remove(t.begin(), t.end(), thousands), t.end());
  } else if (comma != std::string::npos) {
    decimal = ',';
  } else if (dot != std::string::npos) {
    decimal = '.';
  }
  bool negative = false;
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  const size_t point = decimal ? t.find(decimal) : std::string::npos;
  const std::string whole = t.substr(i, point == std::string::npos ? std::string::npos : point - i);
  const std::string fraction = point == std::string::npos ? "" : t.substr(point + 1);
  const auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !digits(whole) || !digits(fraction) || (point != std::string::npos && fraction.empty())) {
    return std::nullopt;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : whole) {
    if (value > (kMax - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > (kMax - 100) / 100) return std::nullopt;
  value *= 100;
  if (fraction.size() >= 1) value += (fraction[0] - '0') * 10;
  if (fraction.size() >= 2) value += fraction[1] - '0';
  if (fraction.size() >= 3 && fraction[2] >= '5') value += 1;
  return negative ? -value : value;
}

AmountParts split_amount_currency(std::string_view text) {
  const std::string_view t = base::trim(text);
  const size_t space = t.rfind(' ');
  if (space != std::string_view::npos && t.size() - space - 1 == 3 &&
      std::all_of(t.begin() + static_cast<std::ptrdiff_t>(space) + 1, t.end(),
                  [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return {std::string(base::trim(t.substr(0, space))), std::string(t.substr(space + 1))};
  }
  return {std::string(t), std::nullopt};
}

std::vector<MarkdownTable> markdown_tables(std::string_view text) {
  const auto lines = split_lines(text);
  std::vector<MarkdownTable> tables;
  for (size_t i = 0; i < lines.size();) {
    auto table = markdown_table_at(lines, i);
    if (!table) {
      ++i;
      continue;
    }
    i = table->end;
    tables.push_back(std::move(*table));
  }
  return tables;
}

std::vector<BillRow> read_bill_rows(std::string_view note) {
  std::vector<BillRow> out;
  for (const auto& table : markdown_tables(note)) {
    const auto bill_col = table_column(table.header, "bill");
    const auto status_col = table_column(table.header, "status");
    if (!bill_col || !status_col) continue;
    const auto amount_col = table_column(table.header, "amount"), due_col = table_column(table.header, "due"),
               from_col = table_column(table.header, "from"), row_col = table_column(table.header, "row");
    for (const auto& r : table.rows) {
      BillRow row;
      row.bill = cell(r, bill_col);
      if (row.bill.empty()) continue;
      const std::string status = cell(r, status_col);
      const size_t colon = status.find(':');
      row.status_word = std::string(base::trim(std::string_view(status).substr(0, colon)));
      row.status_note =
          colon == std::string::npos ? "" : std::string(base::trim(std::string_view(status).substr(colon + 1)));
      const std::string word = base::unicode_lower(row.status_word);
      for (size_t k = 0; k < std::size(kStatusWords); ++k) {
        if (word == kStatusWords[k]) row.status = static_cast<BillStatus>(k);
      }
      row.amount = cell(r, amount_col);
      AmountParts parts = split_amount_currency(row.amount);
      row.amount_cents = parse_amount_cents(parts.number);
      row.currency = std::move(parts.currency);
      row.due = cell(r, due_col);
      row.from = cell(r, from_col);
      row.row = cell(r, row_col);
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace qm::decisions
