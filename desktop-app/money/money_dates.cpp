#include "desktop-app/money/money_dates.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/core.h>

#include "base/civil_days.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/small_parsers.h"
#include "decisions/text_rules.h"
#include "desktop-app/money/money_periods.h"

namespace qm::desktop {

namespace {

constexpr std::array<std::string_view, 12> kEnglishMonths = {"January",   "February", "March",    "April",
                                                             "May",       "June",     "July",     "August",
                                                             "September", "October",  "November", "December"};

std::string_view short_english_month(std::int64_t month) { return english_month(month).substr(0, 3); }

std::string dash_rule(std::string cell) {
  const std::string_view t = base::trim(cell);
  if (t == "-" || t == "\u2013" || t == "\u2014") return "";
  return cell;
}

bool is_word_char(char32_t c) { return c == U'_' || base::is_alphabetic(c) || base::is_numeric(c); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool ascii_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A date YYYY-MM-DD standing alone at byte `at`.
bool date_at(std::string_view text, std::size_t at) {
  if (at + 10 > text.size()) return false;
  const std::string_view d = text.substr(at, 10);
  if (!ascii_digits(d.substr(0, 4)) || d[4] != '-' || !ascii_digits(d.substr(5, 2)) || d[7] != '-' ||
      !ascii_digits(d.substr(8, 2))) {
    return false;
  }
  if (at > 0) {
    std::size_t start = at - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    if (is_word_char(base::decode_utf8_at(text, start).cp)) return false;
  }
  return at + 10 >= text.size() || !is_word_char(base::decode_utf8_at(text, at + 10).cp);
}

// The year piece of a dated name: four digits, or a sign and three.
bool year_piece(std::string_view text) {
  return text.size() == 4 &&
         (ascii_digits(text) || ((text[0] == '+' || text[0] == '-') && ascii_digits(text.substr(1))));
}

// Digits with an optional leading "+", none past a day's or a month's size.
std::optional<std::int64_t> plus_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !ascii_digits(text) || text.size() > 18) return std::nullopt;
  return decisions::parse_whole_number(text);
}

}  // namespace

std::optional<base::CivilDay> parse_dashed_date(std::string_view text) {
  const auto pieces = decisions::split_on(text, '-');
  if (pieces.size() != 3 || !year_piece(pieces[0])) return std::nullopt;
  const auto month = plus_number(pieces[1]);
  const auto day = plus_number(pieces[2]);
  if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  const std::int64_t year = decisions::parse_whole_number(pieces[0]).value_or(0);
  return base::CivilDay{year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

std::string_view english_month(std::int64_t month) {
  return kEnglishMonths[static_cast<std::size_t>(std::clamp<std::int64_t>(month, 1, 12) - 1)];
}

std::optional<DashedDate> split_dashed_date(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::string_view p : decisions::split_on(text, '-')) {
    if (!p.empty()) pieces.push_back(p);
  }
  if (pieces.size() != 3) return std::nullopt;
  const auto month = decisions::parse_whole_number(pieces[1]);
  const auto day = decisions::parse_whole_number(pieces[2]);
  if (!month || !day || *month < 1 || *month > 12) return std::nullopt;
  return DashedDate{std::string(pieces[0]), static_cast<int>(*month), *day};
}

std::optional<std::string> localized_date(std::string_view language, int style, std::int64_t year, int month,
                                          std::int64_t day) {
  if (day < std::numeric_limits<int>::min() || day > std::numeric_limits<int>::max()) return std::nullopt;
  return decisions::format_local_date(decisions::TextLocale{std::string(language), std::nullopt}, style, year, month,
                                      static_cast<int>(day));
}

std::optional<std::string> localized_date_text(std::string_view date, std::string_view language, int style) {
  const auto parts = split_dashed_date(date);
  if (!parts) return std::nullopt;
  return localized_date(language, style, decisions::parse_whole_number(parts->year).value_or(2000), parts->month,
                        parts->day);
}

std::string date_label_with_year(std::string_view date, std::string_view language) {
  if (auto label = localized_date_text(date, language, 2)) return *label;
  const auto parts = split_dashed_date(date);
  if (!parts) return std::string(date);
  return fmt::format("{} {} {}", parts->day, short_english_month(parts->month), parts->year);
}

std::string short_date_label(std::string_view date, std::string_view language) {
  if (auto label = localized_date_text(date, language, 1)) return *label;
  return english_short_date(date);
}

std::string english_short_date(std::string_view date) {
  const auto parts = split_dashed_date(date);
  if (!parts) return std::string(date);
  return fmt::format("{} {}", parts->day, short_english_month(parts->month));
}

std::string english_period_label(std::string_view period) {
  const PeriodKind kind = period_kind(period);
  switch (kind.tag) {
    case PeriodTag::month: {
      const std::int64_t month = decisions::parse_whole_number(period.substr(5)).value_or(1);
      return fmt::format("{} {}", english_month(month), period.substr(0, 4));
    }
    case PeriodTag::quarter:
      return fmt::format("{} {}", period.substr(5), period.substr(0, 4));
    case PeriodTag::rolling:
      return fmt::format("{} months to {}", kind.count, english_period_label(kind.end_month));
    default:
      return std::string(period);
  }
}

std::string period_words(std::string_view period, const decisions::TextLocale& words) {
  const PeriodKind kind = period_kind(period);
  if (kind.tag == PeriodTag::rolling) {
    return decisions::plural_category("money", "period_rolling", kind.count,
                                      {{"month", period_words(kind.end_month, words)}}, words);
  }
  if (kind.tag == PeriodTag::month) {
    const std::int64_t year = decisions::parse_whole_number(period.substr(0, 4)).value_or(2000);
    const std::int64_t month =
        std::clamp<std::int64_t>(decisions::parse_whole_number(period.substr(5)).value_or(1), 1, 12);
    if (auto text = localized_date(words.language, 3, year, static_cast<int>(month), 1)) return *text;
  }
  return english_period_label(period);
}

std::string date_words(std::string_view date, const decisions::TextLocale& words) {
  if (auto text = localized_date_text(date, words.language, 0)) return *text;
  const auto parts = split_dashed_date(date);
  if (!parts) return std::string(date);
  return fmt::format("{} {}", parts->day, english_month(parts->month));
}

std::optional<std::int64_t> money_day_number(std::string_view date) {
  if (date.size() > 10 && !is_continuation(date[10])) date = date.substr(0, 10);
  std::vector<std::int64_t> numbers;
  for (std::string_view p : decisions::split_on(date, '-')) {
    if (auto n = decisions::parse_whole_number(p)) numbers.push_back(*n);
  }
  if (numbers.size() != 3 || numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 || numbers[2] > 31)
    return std::nullopt;
  // Years far beyond any calendar would overflow the day count.
  if (numbers[0] < -1'000'000'000 || numbers[0] > 1'000'000'000) return std::nullopt;
  return base::days_from_civil(numbers[0], static_cast<unsigned>(numbers[1]), static_cast<unsigned>(numbers[2]));
}

std::optional<CoverageRow> read_coverage_row(const std::vector<std::string>& header,
                                             const std::vector<std::string>& cells, std::size_t source_column,
                                             std::string_view language) {
  CoverageRow row;
  row.source = table_cell(cells, source_column);
  if (row.source.empty() || row.source.starts_with("\u2014")) return std::nullopt;
  const std::string rows_cell = table_cell(cells, decisions::table_column(header, "rows"));
  if (rows_cell == "0") return std::nullopt;
  row.rows = dash_rule(rows_cell);
  const std::string window = dash_rule(table_cell(cells, decisions::table_column(header, "window")));
  std::vector<std::string> dates;
  for (std::size_t i = 0; i < window.size();) {
    if (date_at(window, i)) {
      const std::string date = window.substr(i, 10);
      row.window += date_label_with_year(date, language);
      dates.push_back(date);
      i += 10;
      continue;
    }
    const std::size_t len = base::decode_utf8_at(window, i).len;
    row.window.append(window, i, len);
    i += len;
  }
  if (!dates.empty()) row.from = dates.front();
  if (dates.size() >= 2) row.to = dates.back();
  row.status = table_cell(cells, decisions::table_column(header, "status"));
  return row;
}

std::vector<CoverageRow> read_coverage_rows(std::string_view note, std::string_view language) {
  std::vector<CoverageRow> out;
  for (const auto& table : decisions::markdown_tables(note)) {
    const auto source = decisions::table_column(table.header, "source");
    if (!source) continue;
    for (const auto& cells : table.rows) {
      if (auto row = read_coverage_row(table.header, cells, *source, language)) out.push_back(std::move(*row));
    }
    break;
  }
  return out;
}

bool round_under_way(const std::optional<std::string>& status, bool open_cards) {
  return status && (*status == "running" || (*status == "waiting-on-you" && !open_cards));
}

std::vector<LedgerRow> unnamed_ledger_rows(const std::vector<LedgerRow>& rows) {
  std::vector<LedgerRow> out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
               [](const LedgerRow& r) { return r.certainty == Certainty::unnamed; });
  sort_ledger_rows(out);
  return out;
}

}  // namespace qm::desktop
