#include "desktop-app/money/money_home_rows.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "desktop-app/money/money_dates.h"
#include "desktop-app/money/money_texts.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

std::string money_word(std::string_view key, const decisions::TextLocale& words,
                       const std::vector<decisions::Placeholder>& values = {}) {
  return ui_text("money", key, words, values);
}

std::string_view certainty_word(const LedgerRow& row) {
  switch (row.certainty) {
    case Certainty::named:
      return "named";
    case Certainty::guess:
      return "guess";
    case Certainty::unnamed:
      return "unnamed";
    case Certainty::you_said:
      return "you-said";
    case Certainty::other:
      break;
  }
  return row.certainty_text;
}

// The evidence note's text without its front matter and heading lines.
std::optional<std::string> evidence_text(const LedgerRow& row, const RowNotes& notes) {
  if (row.evidence.size() < 3 || !row.evidence.ends_with(".md")) return std::nullopt;
  for (const auto& [key, text] : notes.evidence) {
    if (key != row.evidence) continue;
    std::string kept;
    bool first = true;
    const std::string whole = note_body(text);
    for (std::string_view line : decisions::split_lines(whole)) {
      if (line.starts_with("# ")) continue;
      if (!first) kept += '\n';
      kept += line;
      first = false;
    }
    std::string body(base::trim(kept));
    if (!body.empty()) return body;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> evidence_view(const LedgerRow& row, const RowNotes& notes,
                                         const decisions::TextLocale& words) {
  if (auto text = evidence_text(row, notes)) return *text;
  if (row.certainty == Certainty::unnamed) return money_word("evidence_none", words);
  if (row.certainty == Certainty::named && row.evidence == "bank text") return money_word("evidence_bank_text", words);
  return std::nullopt;
}

std::vector<MoneyRowVerb> verbs_view(const LedgerRow& row, const decisions::TextLocale& words) {
  const std::string right = money_word("verb_right", words), not_right = money_word("verb_not_right", words),
                    ask = money_word("verb_ask_about_row", words);
  const auto takes_words = [&](const std::string& verb) { return verb == ask || verb == not_right; };
  std::vector<std::string> verbs;
  for (const auto& verb : row.verbs) {
    if (!takes_words(verb) && verb != right) verbs.push_back(verb);
  }
  if (row.certainty == Certainty::guess) {
    verbs.insert(verbs.end(), {right, not_right, ask});
  } else if (row.certainty == Certainty::unnamed) {
    verbs.push_back(ask);
  } else {
    verbs.insert(verbs.end(), {not_right, ask});
  }
  std::vector<MoneyRowVerb> out;
  for (const auto& verb : verbs) {
    out.push_back({money_word(verb == not_right ? "verb_placeholder_correct" : "verb_placeholder_ask", words),
                   takes_words(verb), verb});
  }
  return out;
}

std::optional<MoneyRowLines> lines_view(const LedgerRow& row, const RowNotes& notes) {
  for (const auto& [key, text] : notes.lines) {
    if (key != row.id) continue;
    MoneyRowLines out;
    const auto tables = decisions::markdown_tables(text);
    if (tables.empty()) {
      out.text = text;
      return out;
    }
    const auto& table = tables.front();
    const auto column = [&](std::string_view name, std::size_t fallback) {
      return decisions::table_column(table.header, name).value_or(fallback);
    };
    const std::size_t line = column("line", 0), amount = column("amount", 1), source = column("source", 2);
    out.rows.emplace();
    for (const auto& cells : table.rows) {
      out.rows->push_back({table_cell(cells, amount), table_cell(cells, line), table_cell(cells, source)});
    }
    return out;
  }
  return std::nullopt;
}

bool listed_in(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::int64_t total_of(const std::vector<LedgerRow>& rows) {
  std::int64_t total = 0;
  for (const auto& r : rows) total = add_cents(total, r.cents.value_or(0));
  return total;
}

std::optional<std::string> in_report(const std::string& label, const std::optional<MarkdownTable>& table,
                                     const decisions::TextLocale& words) {
  if (!table || table->header.size() < 2) return std::nullopt;
  const std::string lowered = base::unicode_lower(label);
  for (const auto& cells : table->rows) {
    if (cells.empty() || base::unicode_lower(cells[0]) != lowered) continue;
    if (cells.size() < 2) return std::nullopt;
    return money_word("group_in_report", words, {{"figure", cells[1]}});
  }
  return std::nullopt;
}

std::optional<std::string> row_status(const LedgerRow& row, const GroupsContext& context,
                                      const decisions::TextLocale& words) {
  if (context.live_row && *context.live_row == row.id) return money_word("status_looking_now", words);
  if (listed_in(context.settling, row.id))
    return money_word("status_named_moving", words, {{"category", row.category}});
  switch (row.certainty) {
    case Certainty::guess:
      return money_word("certainty_guess", words);
    case Certainty::unnamed:
      return money_word("certainty_unnamed", words);
    case Certainty::you_said:
      return money_word("certainty_you_said", words);
    case Certainty::other:
      return row.certainty_text;
    case Certainty::named:
      break;
  }
  return std::nullopt;
}

// A date's YYYY-MM, "" when it is shorter or would be cut inside a character.
std::string month_of(std::string_view date) {
  if (date.size() < 7 || (date.size() > 7 && (static_cast<unsigned char>(date[7]) & 0xC0) == 0x80)) return "";
  return std::string(date.substr(0, 7));
}

}  // namespace

MoneyRowView ledger_row_view(const LedgerRow& row, const RowNotes& notes, const decisions::TextLocale& words) {
  MoneyRowView v;
  v.id = row.id;
  v.day = short_date_label(row.date, words.language);
  v.name = row.name;
  v.bank_text = row.bank_text;
  v.account = row.account;
  v.certainty = std::string(certainty_word(row));
  v.unresolved = row.certainty == Certainty::guess || row.certainty == Certainty::unnamed;
  v.amount = row.cents ? format_money_digits(*row.cents, words.language, true) : row.amount;
  if (row.certainty == Certainty::you_said && !row.evidence.empty()) v.you_said = row.evidence;
  v.evidence = evidence_view(row, notes, words);
  v.named_at = row.named_at;
  v.named_at_key = row.certainty == Certainty::guess ? "named_at_guessed" : "named_at_named";
  v.verbs = verbs_view(row, words);
  v.lines = lines_view(row, notes);
  return v;
}

std::string row_group_key(const LedgerRow& row, const std::optional<std::string>& axis) {
  if (!axis || *axis == "category") return row.category;
  for (const auto& [header, value] : row.extra) {
    if (header == *axis) return std::string(value);
  }
  return "";
}

std::vector<ReportGroup> group_rows(const std::vector<LedgerRow>& rows, const std::optional<std::string>& axis,
                                    const std::vector<std::string>& listed, const std::vector<std::string>& settling,
                                    const decisions::TextLocale& words) {
  std::vector<LedgerRow> unnamed;
  std::vector<ReportGroup> made;
  for (const auto& row : rows) {
    const std::string key = row_group_key(row, axis);
    if (row.certainty == Certainty::unnamed || key.empty() || listed_in(settling, row.id)) {
      unnamed.push_back(row);
      continue;
    }
    auto at = std::find_if(made.begin(), made.end(), [&](const ReportGroup& g) { return g.label == key; });
    if (at == made.end()) at = made.insert(made.end(), ReportGroup{key, {}, 0, false});
    at->rows.push_back(row);
  }
  std::vector<ReportGroup> out;
  for (const auto& label : listed) {
    auto at = std::find_if(made.begin(), made.end(),
                           [&](const ReportGroup& g) { return g.label == label && !g.rows.empty(); });
    if (at != made.end()) {
      out.push_back(std::move(*at));
      made.erase(at);
    }
  }
  std::stable_sort(made.begin(), made.end(),
                   [](const ReportGroup& a, const ReportGroup& b) { return a.label < b.label; });
  for (auto& g : made) out.push_back(std::move(g));
  for (const auto& label : listed) {
    const bool shown = std::any_of(out.begin(), out.end(), [&](const ReportGroup& g) { return g.label == label; });
    const bool settling_here = std::any_of(rows.begin(), rows.end(), [&](const LedgerRow& r) {
      return listed_in(settling, r.id) && row_group_key(r, axis) == label;
    });
    if (!shown && settling_here) out.push_back(ReportGroup{label, {}, 0, false});
  }
  if (!unnamed.empty()) {
    out.insert(out.begin(), ReportGroup{ui_text("money", "outline_unnamed_group", words), std::move(unnamed), 0, true});
  }
  for (auto& g : out) g.total = total_of(g.rows);
  return out;
}

std::vector<MoneyGroupView> groups_view(const std::vector<ReportGroup>& groups, const GroupsContext& context,
                                        const decisions::TextLocale& words) {
  std::optional<MarkdownTable> table;
  if (context.report_text) table = read_money_note(*context.report_text).table;
  std::vector<MoneyGroupView> out;
  for (const auto& g : groups) {
    MoneyGroupView& v = out.emplace_back();
    v.label = g.label;
    v.unnamed = g.unnamed;
    v.rows_word =
        decisions::plural_category("money", "rows_count", static_cast<std::int64_t>(g.rows.size()), {}, words);
    v.total = g.rows.empty() ? std::string("\u2014") : format_money_digits(g.total, words.language, true);
    v.in_report = in_report(g.label, table, words);
    v.plus.push_back(money_word(g.unnamed ? "plus_find_out" : "plus_split", words));
    for (const auto& row : g.rows) {
      MoneyRowView& r = v.rows.emplace_back(ledger_row_view(row, context.notes, words));
      const auto status = row_status(row, context, words);
      r.status = status ? json::Value(*status) : json::Value();
    }
  }
  return out;
}

std::optional<std::string> unnamed_card(const std::vector<LedgerRow>& all_rows, const decisions::TextLocale& words) {
  const auto unnamed = unnamed_ledger_rows(all_rows);
  if (unnamed.empty()) return std::nullopt;
  const std::int64_t sum = total_of(unnamed);
  // The magnitude of the smallest sum is one cent short: it cannot be negated.
  const std::int64_t magnitude = sum == std::numeric_limits<std::int64_t>::min()
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : (sum < 0 ? -sum : sum);
  const std::string payments =
      decisions::plural_category("money", "payments_count", static_cast<std::int64_t>(unnamed.size()), {}, words);
  return money_word("unnamed_card", words,
                    {{"payments", payments}, {"amount", format_money(magnitude, words.language)}});
}

std::vector<MoneyUnnamedView> unnamed_view(const std::vector<LedgerRow>& all_rows, const RowNotes& notes,
                                           const decisions::TextLocale& words) {
  // The dated rows of each account in day order, so that the rows within
  // three days of a payment are found without a pass over all rows.
  std::map<std::string, std::vector<std::pair<std::int64_t, const LedgerRow*>>, std::less<>> by_account;
  for (const auto& r : all_rows) {
    if (const auto d = money_day_number(r.date)) by_account[r.account].emplace_back(*d, &r);
  }
  for (auto& [account, days] : by_account) {
    std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::vector<MoneyUnnamedView> out;
  for (const auto& u : unnamed_ledger_rows(all_rows)) {
    MoneyUnnamedView& v = out.emplace_back();
    v.month = month_of(u.date);
    v.month_words = period_words(v.month, words);
    v.row = ledger_row_view(u, notes, words);
    if (const auto day = money_day_number(u.date)) {
      std::vector<const LedgerRow*> found;
      const auto& days = by_account[u.account];
      auto it = std::lower_bound(days.begin(), days.end(), *day - 3,
                                 [](const auto& e, std::int64_t d) { return e.first < d; });
      for (; it != days.end() && it->first <= *day + 3; ++it) {
        if (it->second->id != u.id) found.push_back(it->second);
      }
      // Back in file order first, so that equal rows keep it in the sort.
      std::sort(found.begin(), found.end());
      std::vector<LedgerRow> near;
      for (const LedgerRow* r : found) near.push_back(*r);
      sort_ledger_rows(near);
      std::vector<const LedgerRow*> earlier, later;
      for (const auto& r : near) {
        if (ledger_row_before(r, u))
          earlier.push_back(&r);
        else if (ledger_row_before(u, r))
          later.push_back(&r);
      }
      for (std::size_t i = earlier.size() > 2 ? earlier.size() - 2 : 0; i < earlier.size(); ++i) {
        v.before.push_back(ledger_row_view(*earlier[i], notes, words));
      }
      for (std::size_t i = 0; i < later.size() && i < 2; ++i)
        v.after.push_back(ledger_row_view(*later[i], notes, words));
    }
  }
  return out;
}

}  // namespace qm::desktop
