#include "desktop-app/core/money_records.h"

#include <algorithm>
#include <array>

#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"
#include "decisions/text_rules.h"
#include "desktop-app/core/money_texts.h"

namespace qm::desktop {

namespace {

std::string trimmed(std::string_view text) { return std::string(utils::trim(text)); }

bool is_marker_line(std::string_view line) { return utils::trim(line) == "---"; }

bool digit_runs(std::string_view text, char separator, std::size_t runs) {
  const auto pieces = decisions::split_on(text, separator);
  if (pieces.size() != runs) return false;
  return std::all_of(pieces.begin(), pieces.end(), [](std::string_view p) {
    return !p.empty() && std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
}

// "2024-03-05T14:30", "2024-03-05T14:30:15" and "2024-03-05 14:30".
bool is_named_at(std::string_view cell) {
  std::size_t cut = cell.find('T');
  const bool t = cut != std::string_view::npos;
  if (!t) cut = cell.find(' ');
  if (cut == std::string_view::npos) return false;
  const std::string_view time = cell.substr(cut + 1);
  return digit_runs(cell.substr(0, cut), '-', 3) && (digit_runs(time, ':', 2) || (t && digit_runs(time, ':', 3)));
}

Certainty certainty_of(std::string_view cell) {
  const std::string word = utils::unicode_lower(utils::trim(cell));
  if (word == "named") return Certainty::named;
  if (word == "guess") return Certainty::guess;
  if (word.empty() || word == "unnamed") return Certainty::unnamed;
  if (word == "you-said" || word == "you said") return Certainty::you_said;
  return Certainty::other;
}

constexpr std::array<std::string_view, 11> kKnownColumns = {"id",   "date",      "account",  "bank text", "amount",  "name",
                                                            "certainty", "category", "verbs", "evidence", "named_at"};

}  // namespace

std::vector<std::string> split_middle_dots(std::string_view text) {
  constexpr std::string_view kDot = "\u00B7";
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t at = text.find(kDot);
    std::string piece = trimmed(text.substr(0, at));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + kDot.size());
  }
}

std::optional<std::string> money_frontmatter_field(std::string_view text, std::string_view key) {
  const auto lines = decisions::split_lines(text);
  if (lines.empty() || !is_marker_line(lines[0])) return std::nullopt;
  std::optional<std::string> found;
  for (std::size_t i = 1; i < lines.size() && !is_marker_line(lines[i]); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || utils::trim(line.substr(0, colon)) != key || key.empty()) continue;
    std::string_view value = utils::trim(line.substr(colon + 1));
    value = utils::trim(value.substr(0, value.find("  #")));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    found = std::string(value);
  }
  return found;
}

std::string money_note_body(std::string_view text) {
  const auto lines = decisions::split_lines(text);
  if (lines.empty() || !is_marker_line(lines[0])) return std::string(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!is_marker_line(lines[i])) continue;
    std::string body;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (j > i + 1) body += '\n';
      body += lines[j];
    }
    return body;
  }
  return std::string(text);
}

std::vector<NoteSection> note_sections(std::string_view text) {
  std::vector<NoteSection> sections;
  std::string title;
  bool titled = false;
  std::vector<std::string_view> lines;
  const auto close = [&] {
    std::string body;
    bool first = true;
    for (std::string_view line : lines) {
      if (!titled && line.starts_with("# ")) continue;
      if (!first) body += '\n';
      body += line;
      first = false;
    }
    body = trimmed(body);
    if (titled || !body.empty()) sections.push_back({title, std::move(body)});
  };
  for (std::string_view line : decisions::split_lines(text)) {
    if (line.starts_with("## ")) {
      close();
      title = trimmed(line.substr(3));
      titled = true;
      lines.clear();
    } else {
      lines.push_back(line);
    }
  }
  close();
  return sections;
}

MoneyNote read_money_note(std::string_view text) {
  const std::string body = money_note_body(text);
  MoneyNote note;
  for (std::string_view line : decisions::split_lines(body)) {
    if (line.starts_with("# ")) {
      note.title = trimmed(line.substr(2));
      break;
    }
  }
  note.sections = note_sections(body);
  auto tables = decisions::markdown_tables(body);
  if (!tables.empty()) note.table = std::move(tables.front());
  return note;
}

std::string table_cell(const std::vector<std::string>& row, std::optional<std::size_t> column) {
  return column && *column < row.size() ? row[*column] : std::string();
}

std::vector<LedgerRow> read_ledger_rows(std::string_view text) {
  std::vector<LedgerRow> rows;
  for (const auto& table : decisions::markdown_tables(text)) {
    std::array<std::optional<std::size_t>, kKnownColumns.size()> at;
    for (std::size_t k = 0; k < kKnownColumns.size(); ++k) at[k] = decisions::table_column(table.header, kKnownColumns[k]);
    if (!at[0] || !at[4]) continue;
    std::vector<std::pair<std::size_t, std::string>> extra;
    for (std::size_t c = 0; c < table.header.size(); ++c) {
      const std::string lower = utils::unicode_lower(table.header[c]);
      if (std::find(kKnownColumns.begin(), kKnownColumns.end(), lower) == kKnownColumns.end()) {
        extra.emplace_back(c, table.header[c]);
      }
    }
    for (const auto& cells : table.rows) {
      LedgerRow row;
      row.id = table_cell(cells, at[0]);
      if (row.id.empty()) continue;
      row.date = table_cell(cells, at[1]);
      row.account = table_cell(cells, at[2]);
      row.bank_text = table_cell(cells, at[3]);
      row.amount = table_cell(cells, at[4]);
      row.cents = parse_money_amount(row.amount);
      row.name = table_cell(cells, at[5]);
      row.certainty_text = table_cell(cells, at[6]);
      row.certainty = certainty_of(row.certainty_text);
      row.category = table_cell(cells, at[7]);
      row.verbs = split_middle_dots(table_cell(cells, at[8]));
      row.evidence = table_cell(cells, at[9]);
      if (std::string named = table_cell(cells, at[10]); is_named_at(named)) row.named_at = std::move(named);
      for (const auto& [column, header] : extra) row.extra.emplace_back(header, table_cell(cells, column));
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void sort_ledger_rows(std::vector<LedgerRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const LedgerRow& a, const LedgerRow& b) {
    return a.date != b.date ? a.date < b.date : a.id < b.id;
  });
}

std::string clean_cell_text(std::string_view text) {
  return trimmed(decisions::replace_all(decisions::replace_all(std::string(text), "**", ""), "__", ""));
}

std::vector<Commitment> read_commitments(std::string_view text) {
  std::vector<Commitment> out;
  for (const auto& table : decisions::markdown_tables(text)) {
    const auto name_col = decisions::table_column(table.header, "commitment");
    if (!name_col) continue;
    const auto year_col = decisions::table_column(table.header, "€/year");
    const auto cadence_col = decisions::table_column(table.header, "cadence");
    const auto seen_col = decisions::table_column(table.header, "last seen");
    const auto status_col = decisions::table_column(table.header, "status");
    const auto recoverable_col = decisions::table_column(table.header, "recoverable");
    for (const auto& cells : table.rows) {
      Commitment c;
      const std::string cell = trimmed(table_cell(cells, name_col));
      const std::size_t mid = cell.find("](");
      if (cell.starts_with('[') && cell.ends_with(')') && mid != std::string::npos) {
        c.name = clean_cell_text(cell.substr(1, mid - 1));
        c.link = cell.substr(mid + 2, cell.size() - mid - 3);
      } else {
        c.name = clean_cell_text(cell);
      }
      if (c.name.empty()) continue;
      c.yearly_cents = parse_money_amount(table_cell(cells, year_col));
      c.cadence = table_cell(cells, cadence_col);
      c.last_seen = table_cell(cells, seen_col);
      c.status = clean_cell_text(table_cell(cells, status_col));
      c.recoverable = table_cell(cells, recoverable_col);
      out.push_back(std::move(c));
    }
    break;
  }
  return out;
}

}  // namespace qm::desktop
