#include "desktop-app/books/period_labels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/small_parsers.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

std::string padded(std::int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return (value < 0 ? "-" : "") + digits;
}

std::uint32_t month_length(std::int64_t year, std::uint32_t month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
    default:
      return 31;
  }
}

std::optional<std::int64_t> year_of(std::string_view piece) {
  if (piece.size() != 4) return std::nullopt;
  return decisions::parse_whole_number(piece);
}

// The key after `latest` at its own granularity, when it reads.
std::optional<std::string> key_after(std::string_view latest, BooksPeriodKind kind) {
  const auto pieces = decisions::split_on(latest, '-');
  const auto year = decisions::parse_whole_number(pieces.front());
  if (!year || *year < INT32_MIN + 1 || *year > INT32_MAX - 1) return std::nullopt;
  const auto y = static_cast<std::int32_t>(*year);
  switch (kind) {
    case BooksPeriodKind::month: {
      if (pieces.size() != 2) return std::nullopt;
      const auto month = decisions::parse_whole_number(pieces[1]);
      if (!month || *month < 1 || *month > 12) return std::nullopt;
      return *month == 12 ? period_key_for({y + 1, 1, 1}, kind)
                          : period_key_for({y, static_cast<std::uint32_t>(*month + 1), 1}, kind);
    }
    case BooksPeriodKind::quarter: {
      if (pieces.size() != 2 || pieces[1].size() < 2 || pieces[1].front() != 'Q') return std::nullopt;
      const auto quarter = decisions::parse_whole_number(pieces[1].substr(1));
      if (!quarter || *quarter < 1 || *quarter > 4) return std::nullopt;
      return *quarter == 4 ? period_key_for({y + 1, 1, 1}, kind)
                           : period_key_for({y, static_cast<std::uint32_t>(*quarter * 3 + 1), 1}, kind);
    }
    case BooksPeriodKind::year:
      if (pieces.size() != 1) return std::nullopt;
      return period_key_for({y + 1, 1, 1}, kind);
  }
  return std::nullopt;
}

// A quarter as the language writes it, with Latin digits like the rest of
// the screens; none when ICU has no form for it.
std::optional<std::string> quarter_words(std::string_view language, std::int64_t year, std::int64_t quarter) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale((std::string(language) + "@numbers=latn").c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> patterns(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !patterns) return std::nullopt;
  const icu::UnicodeString pattern = patterns->getBestPattern(icu::UnicodeString("yQQQQ"), status);
  icu::SimpleDateFormat format(pattern, locale, status);
  icu::GregorianCalendar day(static_cast<std::int32_t>(year), static_cast<std::int32_t>((quarter - 1) * 3), 1, status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text;
  format.format(day.getTime(status), text);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string period_label(std::string_view key, const decisions::TextLocale& locale) {
  const std::string english = period_label(key, false);
  const std::string_view trimmed = base::trim(key);
  const auto pieces = decisions::split_on(trimmed, '-');
  if (locale.language == "en" || pieces.size() != 2) return english;
  const auto year = year_of(pieces[0]);
  if (!year) return english;
  const std::string_view second = pieces[1];
  if (second.size() > 1 && (second.front() == 'q' || second.front() == 'Q')) {
    const auto quarter = decisions::parse_whole_number(second.substr(1));
    if (!quarter || *quarter < 1 || *quarter > 4) return english;
    return quarter_words(locale.language, *year, *quarter).value_or(english);
  }
  const auto month = decisions::parse_whole_number(second);
  if (!month || *month < 1 || *month > 12) return english;
  return decisions::format_local_date(locale, 3, *year, static_cast<int>(*month), 1).value_or(english);
}

std::string period_label(std::string_view key, bool short_form) {
  const std::string_view trimmed = base::trim(key);
  if (trimmed.empty()) return std::string(key);
  if (year_of(trimmed)) return std::string(trimmed);
  const auto pieces = decisions::split_on(trimmed, '-');
  if (pieces.size() != 2) return std::string(trimmed);
  const auto year = year_of(pieces[0]);
  if (!year) return std::string(trimmed);
  const std::string_view second = pieces[1];
  if (second.size() > 1 && (second.front() == 'q' || second.front() == 'Q')) {
    const auto quarter = decisions::parse_whole_number(second.substr(1));
    if (quarter && *quarter >= 1 && *quarter <= 4) {
      std::string label(1, 'Q');
      label.append(1, static_cast<char>('0' + *quarter));
      label.append(1, ' ');
      label.append(std::to_string(*year));
      return label;
    }
    return std::string(trimmed);
  }
  const auto month = decisions::parse_whole_number(second);
  if (!month || *month < 1 || *month > 12) return std::string(trimmed);
  const std::string name(kMonthNames[static_cast<std::size_t>(*month - 1)]);
  return short_form ? name : name + " " + std::to_string(*year);
}

BooksPeriodKind books_period_kind(std::string_view key) {
  if (key.size() == 4 && decisions::parse_whole_number(key)) return BooksPeriodKind::year;
  if (key.find("-Q") != std::string_view::npos) return BooksPeriodKind::quarter;
  return BooksPeriodKind::month;
}

std::string period_key_for(CivilDate date, BooksPeriodKind kind) {
  switch (kind) {
    case BooksPeriodKind::month:
      return padded(date.year, 4) + "-" + padded(date.month, 2);
    case BooksPeriodKind::quarter:
      return padded(date.year, 4) + "-Q" + std::to_string((date.month - 1) / 3 + 1);
    case BooksPeriodKind::year:
      return padded(date.year, 4);
  }
  return {};
}

bool is_valid_date(CivilDate date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= month_length(date.year, date.month);
}

std::optional<std::string> last_ended_period(CivilDate today, BooksPeriodKind kind) {
  if (!is_valid_date(today)) return std::nullopt;
  switch (kind) {
    case BooksPeriodKind::month:
      return today.month == 1 ? period_key_for({today.year - 1, 12, 1}, kind)
                              : period_key_for({today.year, today.month - 1, 1}, kind);
    case BooksPeriodKind::quarter: {
      const std::uint32_t quarter = (today.month - 1) / 3 + 1;
      return quarter == 1 ? period_key_for({today.year - 1, 12, 1}, kind)
                          : period_key_for({today.year, (quarter - 1) * 3, 1}, kind);
    }
    case BooksPeriodKind::year:
      return period_key_for({today.year - 1, 1, 1}, kind);
  }
  return std::nullopt;
}

std::int64_t day_number(std::int64_t y, std::int64_t m, std::int64_t d) {
  const std::int64_t yy = m < 3 ? y - 1 : y;
  const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  const std::int64_t yoe = yy - era * 400;
  const std::int64_t doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<NextPeriod> next_period(CivilDate today, const std::vector<std::string>& keys) {
  if (keys.empty()) {
    auto ended = last_ended_period(today, BooksPeriodKind::month);
    if (!ended) return std::nullopt;
    return NextPeriod{NextPeriod::Kind::just_ended, *ended, 0};
  }
  const std::string& latest = *std::max_element(keys.begin(), keys.end());
  const BooksPeriodKind kind = books_period_kind(latest);
  if (auto ended = last_ended_period(today, kind)) {
    auto after = key_after(latest, kind);
    if (after && *after <= *ended && std::find(keys.begin(), keys.end(), *after) == keys.end())
      return NextPeriod{NextPeriod::Kind::overdue, *after, 0};
  }
  if (!is_valid_date(today)) return std::nullopt;
  std::uint32_t last_month = today.month;
  if (kind == BooksPeriodKind::quarter) last_month = ((today.month - 1) / 3 + 1) * 3;
  if (kind == BooksPeriodKind::year) last_month = 12;
  const std::int64_t left = day_number(today.year, last_month, month_length(today.year, last_month)) -
                            day_number(today.year, today.month, today.day);
  return NextPeriod{NextPeriod::Kind::running, period_key_for(today, kind), std::max<std::int64_t>(left, 0)};
}

std::string short_period_label(std::string_view key, const decisions::TextLocale& locale) {
  return locale.language == "en" ? period_label(key, true) : period_label(key, locale);
}

std::optional<std::string> day_month_words(CivilDate date, const decisions::TextLocale& locale) {
  if (!is_valid_date(date)) return std::nullopt;
  if (locale.language != "en")
    if (auto local = decisions::format_local_date(locale, 0, date.year, static_cast<int>(date.month),
                                                  static_cast<int>(date.day)))
      return local;
  return std::to_string(date.day) + " " + std::string(kMonthNames[date.month - 1]);
}

namespace {

// The line with the period's label capitalised where it starts it: month
// names are lower case in many languages ("diciembre de 2026 acaba de…").
std::string period_first(std::string line, std::string_view label, const decisions::TextLocale& locale) {
  if (label.empty() || !line.starts_with(label)) return line;
  return base::upper_first_letter(line, locale.language);
}

std::string next_period_words(const NextPeriod& next, const decisions::TextLocale& locale,
                              const std::vector<decisions::Placeholder>& period) {
  switch (next.kind) {
    case NextPeriod::Kind::running: {
      if (next.days_left == 0) return ui_text("fennick", "next_closes_today", locale, period);
      if (next.days_left == 1) return ui_text("fennick", "next_closes_tomorrow", locale, period);
      return decisions::plural_category("fennick", "next_closes_in", next.days_left,
                                        {period[0], {"count", std::to_string(next.days_left)}}, locale);
    }
    case NextPeriod::Kind::just_ended:
      return ui_text("fennick", "next_just_ended", locale, period);
    case NextPeriod::Kind::overdue:
      return ui_text("fennick", "next_overdue", locale, period);
  }
  return period[0].second;
}

}  // namespace

std::string next_period_line(const NextPeriod& next, const decisions::TextLocale& locale) {
  const std::vector<decisions::Placeholder> period = {{"period", short_period_label(next.key, locale)}};
  return period_first(next_period_words(next, locale, period), period[0].second, locale);
}

std::string next_period_button(const NextPeriod& next, const decisions::TextLocale& locale) {
  return ui_text("fennick", "next_start", locale, {{"period", short_period_label(next.key, locale)}});
}

bool is_sub_period(std::string_view prefix, const std::optional<std::string>& excluded, std::string_view key) {
  // A rolling window: N from 2 to 36, "m-", then a month key.
  if (const std::size_t m = key.find("m-"); m != std::string_view::npos) {
    const auto n = decisions::parse_whole_number(key.substr(0, m));
    const std::string_view month = key.substr(m + 2);
    const bool month_key = month.size() == 7 && month[4] == '-' && decisions::parse_whole_number(month.substr(0, 4)) &&
                           decisions::parse_whole_number(month.substr(5, 2));
    if (n && *n >= 2 && *n <= 36 && month_key) return false;
  }
  if (!key.starts_with(prefix) || key.size() <= prefix.size()) return false;
  return !excluded || key != *excluded;
}

}  // namespace qm::desktop
