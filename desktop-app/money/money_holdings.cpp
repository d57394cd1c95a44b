#include "desktop-app/money/money_holdings.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/bill_rows.h"
#include "decisions/language.h"
#include "decisions/screen_choices.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/money/money_asks.h"
#include "desktop-app/money/money_books.h"
#include "desktop-app/money/money_dates.h"
#include "desktop-app/money/money_ledger.h"
#include "desktop-app/money/money_texts.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDot = " \u00B7 ";

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The date of a read_at cell: its first ten characters when they are one.
std::optional<std::string> read_date_of(std::string_view read_at) {
  const std::string_view head = base::utf8_prefix(read_at, 10);
  if (!parse_dashed_date(head)) return std::nullopt;
  return std::string(head);
}

std::string holdings_cell(const decisions::MarkdownTable& table, const std::vector<std::string>& row,
                          std::string_view column) {
  return table_cell(row, decisions::table_column(table.header, column));
}

std::string join_present(const std::vector<std::string>& parts, std::string_view separator) {
  std::vector<std::string> kept;
  for (const auto& p : parts) {
    if (!p.empty()) kept.push_back(p);
  }
  return decisions::join(kept, separator);
}

std::string text_of(const fs::path& folder, const std::string& name) {
  return read_nonblank_file(folder / name).value_or("");
}

using Words = decisions::TextLocale;

std::string money_word(const Words& words, std::string_view key, const std::vector<decisions::Placeholder>& fill = {}) {
  return ui_text("money", key, words, fill);
}

struct PutIn {
  std::string account;
  std::int64_t cents = 0;
};

std::vector<PutIn> read_put_ins(std::string_view text) {
  std::vector<PutIn> out;
  for (const auto& table : decisions::markdown_tables(text)) {
    if (!decisions::table_column(table.header, "account") || !decisions::table_column(table.header, "put in") ||
        decisions::table_column(table.header, "holding")) {
      continue;
    }
    for (const auto& row : table.rows) {
      if (auto cents = parse_money_amount(holdings_cell(table, row, "put in"))) {
        out.push_back({holdings_cell(table, row, "account"), *cents});
      }
    }
  }
  return out;
}

// ---- debts, pensions and costs ------------------------------------------

// Each row whose `name` cell is not empty, of every table that has the
// `name` and `other` columns; fn(table, row, name).
template <typename Fn>
void each_named_row(std::string_view text, std::string_view name, std::string_view other, Fn&& fn) {
  for (const auto& table : decisions::markdown_tables(text)) {
    if (!decisions::table_column(table.header, name) || !decisions::table_column(table.header, other)) continue;
    for (const auto& row : table.rows) {
      const std::string cell = holdings_cell(table, row, name);
      if (!cell.empty()) fn(table, row, cell);
    }
  }
}

std::vector<MoneyDebt> debt_items(StateTables& tables, const Words& words, const std::optional<std::string>& currency) {
  std::vector<MoneyDebt> items;
  const std::string& lang = words.language;
  each_named_row(
      read_money_file(money_folder_path(tables, decisions::MoneyEntry::debts)).value_or(""), "loan", "balance",
      [&](const decisions::MarkdownTable& table, const std::vector<std::string>& row, const std::string& loan) {
        const std::string balance_text = holdings_cell(table, row, "balance");
        const auto balance = parse_money_amount(balance_text);
        const std::string terms =
            join_present({holdings_cell(table, row, "reference"), holdings_cell(table, row, "margin")}, " + ");
        std::vector<std::string> parts{join_present({holdings_cell(table, row, "rate"), terms}, kDot)};
        const std::string reset = holdings_cell(table, row, "next reset");
        if (parse_dashed_date(reset)) {
          parts.push_back(money_word(words, "holdings_next_reset", {{"date", date_label_with_year(reset, lang)}}));
        } else {
          parts.push_back(reset);
        }
        if (auto read = read_date_of(holdings_cell(table, row, "read_at"))) {
          parts.push_back(money_word(words, "holdings_read", {{"date", short_date_label(*read, lang)}}));
        }
        MoneyDebt& item = items.emplace_back();
        item.loan = loan;
        item.balance = balance ? money_text(*balance, currency, lang) : balance_text;
        item.detail = join_present(parts, kDot);
        if (!reset.empty()) {
          decisions::HoldingRow subject;
          subject.account = loan;
          subject.holding = loan;
          item.verb = research_ask(words, "reset", &subject);
        }
      });
  return items;
}

// The template's words between {pays} and {from}, trimmed and lower-cased.
std::string pension_joining_words(std::string_view pattern) {
  const std::size_t pays = pattern.find("{pays}"), from = pattern.find("{from}");
  if (pays == std::string_view::npos || from == std::string_view::npos) return "";
  const std::size_t start = std::min(pays, from) + std::string_view("{pays}").size();
  const std::size_t end = std::max(pays, from);
  if (start > end) return "";
  std::string_view between = pattern.substr(start, end - start);
  const auto cut = [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) || std::ispunct(static_cast<unsigned char>(c));
  };
  while (!between.empty() && cut(between.front())) between.remove_prefix(1);
  while (!between.empty() && cut(between.back())) between.remove_suffix(1);
  return base::unicode_lower(between);
}

std::string pension_line(const Words& words, const decisions::MarkdownTable& table, const std::vector<std::string>& row,
                         const std::optional<std::string>& currency) {
  const std::string& lang = words.language;
  const std::string pays_cell = holdings_cell(table, row, "pays");
  const auto pays_cents = parse_money_amount(pays_cell);
  const std::string pays = pays_cents ? money_text(*pays_cents, currency, lang) : pays_cell;
  const std::string from_cell = holdings_cell(table, row, "from");
  const std::string from = parse_dashed_date(from_cell) ? date_label_with_year(from_cell, lang) : from_cell;
  std::string first = pays;
  if (!from.empty()) {
    const std::string pattern = money_word(words, "holdings_pension_line");
    const std::string joining = pension_joining_words(pattern);
    if (!joining.empty() && decisions::contains_word(from, joining)) {
      first = pays + std::string(kDot) + from;
    } else {
      first = decisions::fill_for_display(pattern, {{"pays", pays}, {"from", from}}, words);
    }
  }
  const std::string read_at = holdings_cell(table, row, "read_at");
  const auto read_date = read_date_of(read_at);
  const std::string read =
      read_date ? money_word(words, "holdings_read", {{"date", short_date_label(*read_date, lang)}}) : read_at;
  const std::string source = join_present({holdings_cell(table, row, "source"), read}, ", ");
  return join_present({first, source}, kDot);
}

std::vector<MoneyPension> pension_items(const Words& words, std::string_view reading,
                                        const std::optional<std::string>& currency) {
  std::vector<MoneyPension> items;
  each_named_row(
      reading, "pension", "pays",
      [&](const decisions::MarkdownTable& table, const std::vector<std::string>& row, const std::string& name) {
        items.push_back({pension_line(words, table, row, currency), name});
      });
  return items;
}

std::optional<MoneyCosts> costs_object(StateTables& tables, const Words& words,
                                       const std::optional<std::string>& currency) {
  const MoneyListing folder = list_money_folder(money_folder_path(tables, decisions::MoneyEntry::costs));
  std::optional<std::string> year;
  for (const auto& name : folder.names) {
    const std::string stem = name.substr(0, name.size() - 3);
    if (stem.size() == 4 && (all_digits(stem) || (stem[0] == '+' && all_digits(stem.substr(1)))) &&
        (!year || stem > *year)) {
      year = stem;
    }
  }
  if (!year) return std::nullopt;
  const std::string& lang = words.language;
  std::int64_t statement = 0, estimate = 0;
  MoneyCosts costs;
  each_named_row(
      text_of(folder.folder, *year + ".md"), "holding", "fees",
      [&](const decisions::MarkdownTable& table, const std::vector<std::string>& row, const std::string& holding) {
        const std::string fees_text = holdings_cell(table, row, "fees");
        const auto fees = parse_money_amount(fees_text);
        const bool from_statement = base::unicode_lower(holdings_cell(table, row, "kind")) == "statement";
        std::int64_t& sum = from_statement ? statement : estimate;
        sum = add_cents(sum, fees.value_or(0));
        costs.lines.push_back({!from_statement, fees ? money_text(*fees, currency, lang) : fees_text, holding});
      });
  if (costs.lines.empty()) return std::nullopt;
  costs.title = money_word(words, "holdings_costs_title", {{"year", *year}});
  if (statement != 0) {
    costs.statement =
        money_word(words, "holdings_costs_statement", {{"amount", money_text(statement, currency, lang)}});
  }
  if (estimate != 0) {
    costs.estimate = money_word(words, "holdings_costs_estimate", {{"amount", money_text(estimate, currency, lang)}});
  }
  return costs;
}

}  // namespace

std::string money_text(std::int64_t cents, const std::optional<std::string>& currency, std::string_view language) {
  if (!currency || *currency == "EUR") return format_money(cents, language);
  return format_money_digits(cents, language, false) + "\u00A0" + *currency;
}

std::string signed_money_text(std::int64_t cents, const std::optional<std::string>& currency,
                              std::string_view language) {
  if (cents == 0) return "\u00B10";
  if (cents > 0) {
    std::string out(1, '+');
    out += money_text(cents, currency, language);
    return out;
  }
  return money_text(cents, currency, language);
}

std::vector<decisions::HoldingRow> read_holding_rows(std::string_view text) {
  auto rows = decisions::holdings_from_tables(text);
  for (auto& row : rows) row.amount = parse_money_amount(row.value);
  return rows;
}

MoneyResearchAsk research_ask(const Words& words, std::string_view kind, const decisions::HoldingRow* subject) {
  MoneyResearchAsk ask;
  const auto key = research_label_key(kind);
  ask.kind = kind;
  ask.label = key ? money_word(words, *key) : std::string();
  if (subject) {
    ask.holding = subject->holding;
    ask.isin = subject->isin;
    ask.account = subject->account;
  }
  ask.key = std::string(kind) + "|" + (subject ? subject->account + "|" + subject->holding : std::string());
  return ask;
}

std::vector<MoneyResearchAnswer> research_answers(const std::vector<std::string>& names, const fs::path& folder,
                                                  const Words& words) {
  std::vector<MoneyResearchAnswer> answers;
  for (const auto& name : names) {
    auto text = read_nonblank_file(folder / name);
    if (!text) continue;
    const std::string data = money_frontmatter_field(*text, "data").value_or("");
    const std::string data_date = money_frontmatter_field(*text, "data_date").value_or("");
    const std::string date = parse_dashed_date(data_date) ? date_label_with_year(data_date, words.language) : data_date;
    answers.push_back({money_frontmatter_field(*text, "asked").value_or(""), note_body(*text),
                       money_word(words, "research_disclaimer"),
                       money_word(words, "research_source", {{"data", data}, {"date", date}})});
  }
  return answers;
}

std::vector<std::string> done_asks(const std::vector<std::string>& names, const fs::path& folder) {
  std::vector<std::string> done;
  for (const auto& name : names) {
    auto text = read_nonblank_file(folder / name);
    if (text && money_frontmatter_field(*text, "status") == "done") done.push_back(md_stem(name));
  }
  return done;
}

std::map<std::string, std::string> folder_texts(const fs::path& folder) {
  std::map<std::string, std::string> texts;
  for (const auto& name : list_md_files(folder)) {
    if (auto text = read_nonblank_file(folder / name)) texts.insert_or_assign(md_stem(name), std::move(*text));
  }
  return texts;
}

json::Value folder_texts_value(const std::map<std::string, std::string>& texts) {
  json::Value out = json::Value::object();
  for (const auto& [name, text] : texts) out[name] = text;
  return out;
}

std::optional<MoneyHoldings> holdings_section(StateTables& tables, const Words& words, bool demo_in_use) {
  const MoneyListing folder = list_money_folder(money_folder_path(tables, decisions::MoneyEntry::holdings));
  std::vector<std::string> dated;
  for (const auto& name : folder.names) {
    std::string stem = name.substr(0, name.size() - 3);
    if (parse_dashed_date(stem)) dated.push_back(std::move(stem));
  }
  std::sort(dated.begin(), dated.end(), std::greater<>());
  if (dated.empty()) return std::nullopt;
  const std::string current_text = text_of(folder.folder, dated[0] + ".md");
  const auto rows = read_holding_rows(current_text);
  if (rows.empty()) return std::nullopt;
  std::optional<std::string> latest;
  for (const auto& row : rows) {
    if (auto date = read_date_of(row.read_at); date && (!latest || *date > *latest)) latest = date;
  }
  if (!latest) return std::nullopt;
  const std::string& lang = words.language;
  std::optional<std::string> currency = money_frontmatter_field(current_text, "currency");
  if (currency && base::trim(*currency).empty()) currency.reset();
  const auto put_ins = read_put_ins(current_text);
  const auto totals = decisions::holding_totals_by_account(rows);
  std::vector<std::pair<std::string, std::int64_t>> previous;
  if (dated.size() >= 2)
    previous = decisions::holding_totals_by_account(read_holding_rows(text_of(folder.folder, dated[1] + ".md")));
  const std::string since =
      dated.size() >= 2 ? " " + money_word(words, "holdings_since", {{"date", short_date_label(dated[1], lang)}}) : "";

  std::int64_t grand = 0;
  MoneyHoldings section;
  for (const auto& [account, total] : totals) {
    grand = add_cents(grand, total);
    MoneyAccount& item = section.accounts.emplace_back();
    item.account = account;
    item.value = money_text(total, currency, lang);
    const auto before =
        std::find_if(previous.begin(), previous.end(), [&](const auto& p) { return p.first == account; });
    if (before != previous.end()) {
      const std::int64_t change = subtract_cents(total, before->second);
      std::string text = signed_money_text(change, currency, lang) + since;
      const auto put =
          std::find_if(put_ins.begin(), put_ins.end(), [&](const PutIn& p) { return p.account == account; });
      if (put != put_ins.end()) {
        text += " (" +
                money_word(words, "holdings_split",
                           {{"put_in", signed_money_text(put->cents, currency, lang)},
                            {"in_value", signed_money_text(subtract_cents(change, put->cents), currency, lang)}}) +
                ")";
      }
      item.change = std::move(text);
    }
    for (const auto& row : rows) {
      if (row.account != account || row.isin.empty()) continue;
      item.funds.push_back({row.holding,
                            row.amount ? money_text(*row.amount, currency, lang) : row.value,
                            {research_ask(words, "inside", &row), research_ask(words, "cost", &row)}});
    }
  }
  const auto with_isin = std::count_if(rows.begin(), rows.end(), [](const auto& r) { return !r.isin.empty(); });
  if (with_isin >= 2) section.across.push_back(research_ask(words, "overlap", nullptr));
  if (with_isin >= 1) {
    section.across.push_back(research_ask(words, "top_companies", nullptr));
    section.across.push_back(research_ask(words, "where", nullptr));
  }
  const MoneyListing research = list_money_folder(money_folder_path(tables, decisions::MoneyEntry::research));
  std::vector<std::string> research_names = research.names;
  std::sort(research_names.begin(), research_names.end(), std::greater<>());

  section.home_line =
      money_word(words, "holdings_home_line",
                 {{"amount", money_text(grand, currency, lang)}, {"date", short_date_label(*latest, lang)}});
  section.read = money_word(words, "holdings_read", {{"date", date_label_with_year(*latest, lang)}});
  section.total = money_text(grand, currency, lang);
  section.debts = debt_items(tables, words, currency);
  section.costs = costs_object(tables, words, currency);
  section.pensions = pension_items(words, current_text, currency);
  section.research = research_answers(research_names, research.folder, words);
  section.asked_word = money_word(words, demo_in_use ? "demo_asked" : "research_asked");
  return section;
}

}  // namespace qm::desktop
