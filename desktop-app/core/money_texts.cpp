#include "desktop-app/core/money_texts.h"

#include <array>
#include <cctype>
#include <limits>

#include "core-lib/utils/text.h"
#include "decisions/language.h"
#include "decisions/small_parsers.h"
#include "desktop-app/core/period_labels.h"
#include "desktop-app/core/ui_words.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr std::string_view kNarrowNoBreakSpace = "\u202F";
constexpr std::string_view kMinusSign = "\u2212";

std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

MoneyStyle money_style_for(std::string_view language) {
  const std::string code = lowered_ascii(language);
  constexpr std::array<std::string_view, 6> dotted = {"de", "it", "es", "pt", "da", "vi"};
  constexpr std::array<std::string_view, 9> spaced = {"fr", "sv", "fi", "nb", "cs", "pl", "ru", "uk", "et"};
  if (code.size() == 2) {
    for (auto l : dotted) {
      if (code == l) return {",", ".", true, true};
    }
    for (auto l : spaced) {
      if (code == l) return {",", std::string(kNoBreakSpace), true, true};
    }
    if (code == "nl") return {",", ".", false, true};
    if (code == "tr" || code == "id") return {",", ".", false, false};
  }
  return {".", ",", false, false};
}

std::string format_money_digits(std::int64_t cents, std::string_view language, bool always_cents) {
  const MoneyStyle style = money_style_for(language);
  // The absolute value in unsigned arithmetic, so the smallest value has one.
  const std::uint64_t magnitude =
      cents < 0 ? static_cast<std::uint64_t>(-(cents + 1)) + 1u : static_cast<std::uint64_t>(cents);
  const std::string euros = std::to_string(magnitude / 100u);
  const std::uint64_t rest = magnitude % 100u;
  std::string out = cents < 0 ? std::string(kMinusSign) : std::string();
  for (std::size_t i = 0; i < euros.size(); ++i) {
    if (i > 0 && (euros.size() - i) % 3 == 0) out += style.group;
    out += euros[i];
  }
  if (always_cents || rest != 0) {
    out += style.decimal;
    out += static_cast<char>('0' + rest / 10u);
    out += static_cast<char>('0' + rest % 10u);
  }
  return out;
}

std::string format_money(std::int64_t cents, std::string_view language) {
  const MoneyStyle style = money_style_for(language);
  // The digits of the absolute value: the sign comes from here.
  std::string digits = format_money_digits(cents, language, false);
  if (cents < 0) digits.erase(0, kMinusSign.size());
  const std::string sign = cents < 0 ? std::string(kMinusSign) : std::string();
  const std::string space = style.space ? std::string(kNoBreakSpace) : std::string();
  if (style.symbol_after) return sign + digits + space + "€";
  return sign + "€" + space + digits;
}

std::optional<std::int64_t> parse_money_amount(std::string_view raw) {
  std::string text(raw);
  replace_all(text, kMinusSign, "-");
  for (std::string_view gone : {std::string_view("€"), kNarrowNoBreakSpace, kNoBreakSpace, std::string_view(" ")}) {
    replace_all(text, gone, "");
  }
  if (text.empty() || text == "-" || text == "\u2014") return std::nullopt;
  const std::size_t comma = text.find(','), dot = text.find('.');
  if (comma != std::string::npos && dot != std::string::npos) {
    if (comma > dot) {
      replace_all(text, ".", "");
      replace_all(text, ",", ".");
    } else {
      replace_all(text, ",", "");
    }
  } else if (comma != std::string::npos) {
    replace_all(text, ",", ".");
  }
  bool negative = false;
  std::string_view rest = text;
  if (rest.starts_with('-')) {
    negative = true;
    rest.remove_prefix(1);
  } else if (rest.starts_with('+')) {
    rest.remove_prefix(1);
  }
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  if (!all_ascii_digits(whole) || !all_ascii_digits(fraction)) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t euros = 0;
  for (char c : whole) {
    const int digit = c - '0';
    if (euros > (kMax - digit) / 10) return std::nullopt;
    euros = euros * 10 + digit;
  }
  if (euros > kMax / 100) return std::nullopt;
  std::int64_t cents = euros * 100;
  std::int64_t part = 0;
  if (!fraction.empty()) part += (fraction[0] - '0') * 10;
  if (fraction.size() > 1) part += fraction[1] - '0';
  if (fraction.size() > 2 && fraction[2] >= '5') part += 1;
  if (cents > kMax - part) return std::nullopt;
  cents += part;
  return negative ? -cents : cents;
}

std::optional<std::int64_t> verified_savings_per_year(std::string_view text) {
  constexpr std::string_view phrase = "running total of verified savings:";
  const std::string lowered = lowered_ascii(text);
  const std::size_t at = lowered.find(phrase);
  if (at == std::string::npos) return std::nullopt;
  std::string_view line = text.substr(at + phrase.size());
  line = line.substr(0, line.find('\n'));
  const std::size_t open = line.find("**");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find("**", open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view bold = utils::trim(line.substr(open + 2, close - open - 2));
  if (lowered_ascii(bold).find("year") == std::string::npos) return std::nullopt;
  const std::size_t first = bold.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t end = first;
  while (end < bold.size() && (std::isdigit(static_cast<unsigned char>(bold[end])) || bold[end] == ',' || bold[end] == '.')) {
    ++end;
  }
  auto amount = parse_money_amount(bold.substr(first, end - first));
  if (!amount || *amount <= 0) return std::nullopt;
  return amount;
}

// ---- Periods and the texts the money round writes ----

namespace {

constexpr std::array<std::string_view, 12> kEnglishMonths = {"January", "February", "March",     "April",
                                                             "May",     "June",     "July",      "August",
                                                             "September", "October", "November", "December"};

std::string two_digit(std::int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

std::string month_key(std::int64_t year, std::int64_t month) {
  std::string y = std::to_string(year < 0 ? -year : year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  if (year < 0) y.insert(y.begin(), '-');
  y.push_back('-');
  y.append(two_digit(month));
  return y;
}

bool is_month_key(std::string_view text) {
  return text.size() == 7 && text[4] == '-' && decisions::parse_whole_number(text.substr(0, 4)) && decisions::parse_whole_number(text.substr(5, 2));
}

}  // namespace

PeriodKind period_kind(std::string_view period) {
  using K = PeriodKind::Kind;
  if (period.size() == 4 && decisions::parse_whole_number(period)) return {K::year, 0, {}};
  if (period.size() == 7) {
    const std::string_view from_fifth = period.substr(4);
    if (from_fifth.starts_with("-") && decisions::parse_whole_number(period.substr(0, 4)) && decisions::parse_whole_number(period.substr(5, 2)))
      return {K::month, 0, {}};
    if (from_fifth.starts_with("-Q") && decisions::parse_whole_number(period.substr(0, 4))) return {K::quarter, 0, {}};
  }
  if (const std::size_t m = period.find("m-"); m != std::string_view::npos) {
    const auto n = decisions::parse_whole_number(period.substr(0, m));
    const std::string_view month = period.substr(m + 2);
    if (n && *n >= 2 && *n <= 36 && is_month_key(month)) return {K::rolling, *n, std::string(month)};
  }
  return {};
}

std::vector<std::string> months_of_period(std::string_view period) {
  using K = PeriodKind::Kind;
  const PeriodKind kind = period_kind(period);
  std::vector<std::string> out;
  switch (kind.kind) {
    case K::month: out.emplace_back(period); break;
    case K::quarter: {
      auto q = decisions::parse_whole_number(period.substr(6, 1));
      const std::int64_t quarter = q ? *q : 1;
      for (std::int64_t i = 2; i >= 0; --i) out.push_back(std::string(period.substr(0, 4)) + "-" + two_digit(3 * quarter - i));
      break;
    }
    case K::year:
      for (int m = 1; m <= 12; ++m) out.push_back(std::string(period) + "-" + two_digit(m));
      break;
    case K::rolling: {
      const std::int64_t year = *decisions::parse_whole_number(std::string_view(kind.end_month).substr(0, 4));
      const std::int64_t month = *decisions::parse_whole_number(std::string_view(kind.end_month).substr(5, 2));
      const std::int64_t last = year * 12 + (month - 1);
      for (std::int64_t i = kind.months - 1; i >= 0; --i) {
        const std::int64_t at = last - i;
        const std::int64_t y = at >= 0 ? at / 12 : (at - 11) / 12;
        out.push_back(month_key(y, at - y * 12 + 1));
      }
      break;
    }
    case K::none: break;
  }
  return out;
}

bool is_year_month(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) return false;
  std::string_view year = text.substr(0, dash);
  const std::string_view month = text.substr(dash + 1);
  if (year.starts_with('+')) year.remove_prefix(1);
  if (year.size() != 4 || !all_ascii_digits(year) || month.size() != 2 || !all_ascii_digits(month)) return false;
  const int m = (month[0] - '0') * 10 + (month[1] - '0');
  return m >= 1 && m <= 12;
}

std::optional<std::string> date_prefix(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  const std::string_view d = text.substr(0, 10);
  if (d[4] != '-' || d[7] != '-' || !all_ascii_digits(d.substr(0, 4)) || !all_ascii_digits(d.substr(5, 2)) ||
      !all_ascii_digits(d.substr(8, 2)))
    return std::nullopt;
  const int month = (d[5] - '0') * 10 + (d[6] - '0');
  const int day = (d[8] - '0') * 10 + (d[9] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return std::string(d);
}

std::optional<DashedDate> split_dashed_date(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t dash = text.find('-', start);
    const std::string_view piece = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() != 3) return std::nullopt;
  const auto month = decisions::parse_whole_number(pieces[1]);
  const auto day = decisions::parse_whole_number(pieces[2]);
  if (!month || !day || *month < 1 || *month > 12) return std::nullopt;
  return DashedDate{std::string(pieces[0]), static_cast<int>(*month), *day};
}

std::string english_period_label(std::string_view period) {
  using K = PeriodKind::Kind;
  const PeriodKind kind = period_kind(period);
  switch (kind.kind) {
    case K::month: {
      const auto n = decisions::parse_whole_number(period.substr(5, 2));
      const std::int64_t month = !n || *n < 1 ? 1 : *n > 12 ? 12 : *n;
      return std::string(kEnglishMonths[static_cast<std::size_t>(month - 1)]) + " " + std::string(period.substr(0, 4));
    }
    case K::quarter: return std::string(period.substr(5)) + " " + std::string(period.substr(0, 4));
    case K::rolling: return std::to_string(kind.months) + " months to " + english_period_label(kind.end_month);
    case K::year:
    case K::none: break;
  }
  return std::string(period);
}

std::string period_words(std::string_view period, const decisions::TextLocale& words) {
  using K = PeriodKind::Kind;
  const PeriodKind kind = period_kind(period);
  if (kind.kind == K::rolling) {
    return decisions::plural_category("money", "period_rolling", kind.months,
                                      {{"count", std::to_string(kind.months)}, {"month", period_words(kind.end_month, words)}},
                                      words);
  }
  if (kind.kind == K::month) {
    const auto y = decisions::parse_whole_number(period.substr(0, 4));
    const auto m = decisions::parse_whole_number(period.substr(5, 2));
    const std::int64_t month = !m || *m < 1 ? 1 : *m > 12 ? 12 : *m;
    if (auto local = decisions::format_local_date(words, 3, y ? *y : 2000, static_cast<int>(month), 1)) return *local;
  }
  return english_period_label(period);
}

std::string date_words(std::string_view date, const decisions::TextLocale& words) {
  const auto split = split_dashed_date(date);
  if (!split) return std::string(date);
  const auto year = decisions::parse_whole_number(split->year);
  if (auto local = decisions::format_local_date(words, 0, year ? *year : 2000, split->month, static_cast<int>(split->day)))
    return *local;
  return std::to_string(split->day) + " " + std::string(kEnglishMonths[static_cast<std::size_t>(split->month - 1)]);
}

std::string a_year_text(std::string_view text, const decisions::TextLocale& words) {
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::string(text);
  std::size_t end = first;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ',' || text[end] == '.')) ++end;
  const auto cents = parse_money_amount(text.substr(first, end - first));
  if (!cents) return std::string(text);
  const std::string amount = format_money(*cents, words.language);
  if (lowered_ascii(text).find("year") == std::string::npos) return amount;
  return ui_text("money", "ledger_a_year", words, {{"amount", amount}});
}

std::string ledger_actions_text(std::string_view text, const decisions::TextLocale& words) {
  const std::string lowered = lowered_ascii(text);
  const std::string_view word = std::string_view(lowered).substr(0, lowered.find(' '));
  std::optional<std::int64_t> count = decisions::parse_whole_number(word);
  constexpr std::string_view kWords[] = {"one", "two", "three", "four", "five"};
  for (std::size_t i = 0; i < std::size(kWords) && !count; ++i)
    if (word == kWords[i]) count = static_cast<std::int64_t>(i + 1);
  if (!count) return std::string(text);
  return decisions::plural_category("money", "ledger_actions", *count, {{"count", std::to_string(*count)}}, words);
}

std::string text_after_label(std::string_view lowered, std::string_view label, std::string_view as_written) {
  const std::size_t at = lowered.find(label);
  if (at == std::string_view::npos) return {};
  const std::string_view source = lowered.size() == as_written.size() ? as_written : lowered;
  std::string_view rest = source.substr(at + label.size());
  while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ':' || rest.back() == ' ')) rest.remove_suffix(1);
  return std::string(rest);
}

std::string strip_label_prefix(std::string_view text, std::string_view prefix) {
  const std::string lowered = lowered_ascii(text);
  if (prefix.empty() || lowered.size() != text.size() || !lowered.starts_with(lowered_ascii(prefix))) return std::string(text);
  std::string_view rest = text.substr(prefix.size());
  auto strip = [](std::string_view& s, bool front) {
    while (!s.empty()) {
      const std::string_view edge = front ? s.substr(0, std::min<std::size_t>(2, s.size())) : s.substr(s.size() >= 2 ? s.size() - 2 : 0);
      if (edge == "\u00b7") {
        front ? s.remove_prefix(2) : s.remove_suffix(2);
        continue;
      }
      const char c = front ? s.front() : s.back();
      if (c != ' ' && c != ',' && c != ':') break;
      front ? s.remove_prefix(1) : s.remove_suffix(1);
    }
  };
  strip(rest, true);
  strip(rest, false);
  return std::string(rest);
}

MoneyAxis default_axis(const decisions::TextLocale& words) { return {"category", ui_text("money", "axis_usual", words), {}}; }

}  // namespace qm::desktop
