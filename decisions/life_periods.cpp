#include "decisions/life_periods.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/civil_days.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::decisions {
namespace {

constexpr std::int32_t kEarliestYear = 1800;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal whole number with an optional sign ("+" only when unsigned).
std::optional<std::int64_t> read_number(std::string_view text, bool allow_minus) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return negative ? -n : n;
}

bool is_leap(std::int64_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

unsigned month_length(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

CivilDate civil_from_days(std::int64_t days) {
  const base::CivilDay c = base::civil_from_days(days);
  return {static_cast<std::int32_t>(c.year), c.month, c.day};
}

std::int64_t day_number(CivilDate d) { return base::days_from_civil(d.year, d.month, d.day); }

CivilDate week_one_monday(std::int32_t year) {
  const CivilDate jan4{year, 1, 4};
  return add_days(jan4, -static_cast<std::int64_t>(weekday_index(jan4)));
}

std::string year_label(std::int32_t year) { return fmt::format("{:04}", year); }

std::string week_label(CivilDate date) {
  const auto [y, w] = iso_week(date);
  return fmt::format("{:04}-W{:02}", y, w);
}

}  // namespace

std::optional<std::int64_t> parse_iso_date(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  const auto year = read_number(t.substr(0, 4), true);
  const auto month = read_number(t.substr(5, 2), false);
  const auto day = read_number(t.substr(8, 2), false);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return base::days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
}

std::optional<CivilDate> make_civil_date(std::int32_t year, unsigned month, unsigned day) {
  if (month < 1 || month > 12 || day < 1 || day > month_length(year, month)) return std::nullopt;
  return CivilDate{year, month, day};
}

std::optional<CivilDate> parse_ymd(std::string_view text) {
  const size_t a = text.find('-');
  const size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
  if (b == std::string_view::npos || text.find('-', b + 1) != std::string_view::npos) return std::nullopt;
  if (a != 4 || b != 7 || text.size() != 10) return std::nullopt;
  const auto year = read_number(text.substr(0, 4), true);
  const auto month = read_number(text.substr(5, 2), false);
  const auto day = read_number(text.substr(8, 2), false);
  if (!year || !month || !day) return std::nullopt;
  return make_civil_date(static_cast<std::int32_t>(*year), static_cast<unsigned>(*month), static_cast<unsigned>(*day));
}

std::string format_ymd(CivilDate date) { return base::civil_day_text(date.year, date.month, date.day); }
std::string format_ym(std::int32_t year, unsigned month) { return fmt::format("{:04}-{:02}", year, month); }

CivilDate add_days(CivilDate date, std::int64_t days) { return civil_from_days(day_number(date) + days); }

unsigned weekday_index(CivilDate date) {
  const std::int64_t n = day_number(date);
  return static_cast<unsigned>(((n % 7) + 7 + 3) % 7);
}

std::pair<std::int32_t, unsigned> iso_week(CivilDate date) {
  const CivilDate thursday = add_days(date, 3 - static_cast<std::int64_t>(weekday_index(date)));
  const std::int64_t doy = day_number(thursday) - base::days_from_civil(thursday.year, 1, 1);
  return {thursday.year, static_cast<unsigned>(doy / 7 + 1)};
}

PeriodLabelClass classify_period_label(std::string_view label) {
  const auto number = [](std::string_view t) { return read_number(t, true); };
  if (label.size() == 4 && number(label)) return {PeriodLabelKind::year, 0, ""};
  if (label.size() == 7 && number(label.substr(0, 4))) {
    if (label[4] == '-' && number(label.substr(5, 2))) return {PeriodLabelKind::month, 0, ""};
    if (label.substr(4, 2) == "-Q") return {PeriodLabelKind::quarter, 0, ""};
  }
  if (const size_t m = label.find("m-"); m != std::string_view::npos) {
    const auto n = number(label.substr(0, m));
    const std::string_view end = label.substr(m + 2);
    if (n && *n >= 2 && *n <= 36 && classify_period_label(end).kind == PeriodLabelKind::month) {
      return {PeriodLabelKind::window, static_cast<int>(*n), std::string(end)};
    }
  }
  return {};
}

std::optional<LifePeriod> month_period(std::string_view label, std::int32_t year, unsigned month) {
  if (month < 1 || month > 12) return std::nullopt;
  return LifePeriod{std::string(label), {year, month, 1}, {year, month, month_length(year, month)}, PeriodKind::month};
}

LifePeriod era_period(unsigned number, CivilDate first, CivilDate last) {
  return {fmt::format("era-{}", number), first, last, PeriodKind::era};
}

std::optional<LifePeriod> parse_life_period(std::string_view raw) {
  const std::string_view text = base::trim(raw);
  const std::string label(text);
  if (text == "life") return LifePeriod{label, {1900, 1, 1}, {2999, 12, 31}, PeriodKind::life};
  if (const size_t dots = text.find(".."); dots != std::string_view::npos) {
    const auto first = parse_ymd(text.substr(0, dots));
    const auto last = parse_ymd(text.substr(dots + 2));
    if (!first || !last || *last < *first) return std::nullopt;
    return LifePeriod{label, *first, *last, PeriodKind::range};
  }
  if (text.ends_with('s')) {
    if (text.size() != 5) return std::nullopt;
    const auto year = read_number(text.substr(0, 4), true);
    if (!year || *year % 10 != 0) return std::nullopt;
    const auto y = static_cast<std::int32_t>(*year);
    return LifePeriod{label, {y, 1, 1}, {y + 9, 12, 31}, PeriodKind::decade};
  }
  if (const size_t w = text.find("-W"); w != std::string_view::npos) {
    const std::string_view year_text = text.substr(0, w), week_text = text.substr(w + 2);
    if (year_text.size() != 4 || week_text.size() != 2) return std::nullopt;
    const auto year = read_number(year_text, true);
    const auto week = read_number(week_text, false);
    if (!year || !week || *week < 1) return std::nullopt;
    const auto y = static_cast<std::int32_t>(*year);
    const CivilDate monday = add_days(week_one_monday(y), 7 * (*week - 1));
    if (add_days(monday, 3).year != y) return std::nullopt;
    return LifePeriod{label, monday, add_days(monday, 6), PeriodKind::week};
  }
  if (const auto day = parse_ymd(text)) return LifePeriod{label, *day, *day, PeriodKind::day};
  const PeriodLabelClass c = classify_period_label(text);
  switch (c.kind) {
    case PeriodLabelKind::month: {
      const auto month = read_number(text.substr(5), true);
      if (!month || *month < 1 || *month > 12) return std::nullopt;
      return month_period(text, static_cast<std::int32_t>(*read_number(text.substr(0, 4), true)),
                          static_cast<unsigned>(*month));
    }
    case PeriodLabelKind::quarter: {
      const auto q = read_number(text.substr(6), true);
      if (!q || *q < 1 || *q > 4) return std::nullopt;
      const auto y = static_cast<std::int32_t>(*read_number(text.substr(0, 4), true));
      const auto last_month = static_cast<unsigned>(3 * *q);
      return LifePeriod{
          label, {y, last_month - 2, 1}, {y, last_month, month_length(y, last_month)}, PeriodKind::quarter};
    }
    case PeriodLabelKind::year: {
      const auto y = static_cast<std::int32_t>(*read_number(text, true));
      return LifePeriod{label, {y, 1, 1}, {y, 12, 31}, PeriodKind::year};
    }
    case PeriodLabelKind::window: {
      const auto end = parse_life_period(c.end_month);
      if (!end || end->kind != PeriodKind::month) return std::nullopt;
      std::int64_t index = std::int64_t{end->first.year} * 12 + (end->first.month - 1) - (c.months - 1);
      const std::int64_t fy = index >= 0 ? index / 12 : (index - 11) / 12;
      const auto fm = static_cast<unsigned>(index - fy * 12 + 1);
      return LifePeriod{label, {static_cast<std::int32_t>(fy), fm, 1}, end->last, PeriodKind::window};
    }
    case PeriodLabelKind::none:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> child_period_labels(const LifePeriod& period, CivilDate today, std::int32_t first_year) {
  std::vector<std::string> out;
  switch (period.kind) {
    case PeriodKind::life:
      // A first year from a damaged date would ask for millions of decades;
      // none lies before the years a life story can hold.
      for (std::int64_t y = (std::max(first_year, kEarliestYear) / 10) * 10; y <= today.year; y += 10) {
        out.push_back(fmt::format("{}s", y));
      }
      break;
    case PeriodKind::era:
    case PeriodKind::decade:
      for (std::int32_t y = period.first.year; y <= std::min(period.last.year, today.year); ++y) {
        out.push_back(year_label(y));
      }
      break;
    case PeriodKind::year:
    case PeriodKind::window:
    case PeriodKind::quarter: {
      std::int32_t y = period.first.year;
      unsigned m = period.first.month;
      while (std::pair(y, m) <= std::pair(period.last.year, period.last.month) &&
             std::pair(y, m) <= std::pair(today.year, today.month)) {
        out.push_back(format_ym(y, m));
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
      break;
    }
    case PeriodKind::month:
      for (CivilDate d = period.first; d <= period.last && d <= today; d = add_days(d, 1)) {
        std::string label = week_label(d);
        if (std::find(out.begin(), out.end(), label) == out.end()) out.push_back(std::move(label));
      }
      break;
    case PeriodKind::week:
    case PeriodKind::range:
      for (CivilDate d = period.first; d <= period.last && d <= today; d = add_days(d, 1)) out.push_back(format_ymd(d));
      break;
    case PeriodKind::day:
      break;
  }
  return out;
}

std::optional<std::string> parent_period_label(const LifePeriod& period) {
  switch (period.kind) {
    case PeriodKind::life:
      return std::nullopt;
    case PeriodKind::year:
      return fmt::format("{}0s", period.first.year / 10);
    case PeriodKind::quarter:
    case PeriodKind::month:
      return year_label(period.first.year);
    case PeriodKind::week: {
      const CivilDate thursday = add_days(period.first, 3);
      return format_ym(thursday.year, thursday.month);
    }
    case PeriodKind::day:
    case PeriodKind::range:
      return format_ym(period.first.year, period.first.month);
    case PeriodKind::era:
    case PeriodKind::decade:
    case PeriodKind::window:
      break;
  }
  return "life";
}

std::int64_t period_day_count(const LifePeriod& period) {
  return day_number(period.last) - day_number(period.first) + 1;
}

std::optional<std::pair<std::int32_t, std::int32_t>> year_span(std::string_view text, std::int32_t this_year) {
  std::vector<std::int32_t> years;
  for (size_t i = 0; i < text.size();) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_digit(text[j])) ++j;
    if (j - i == 4) {
      const auto y = static_cast<std::int32_t>(*read_number(text.substr(i, 4), false));
      if (y >= 1800 && y <= 2999) years.push_back(y);
    }
    i = j;
  }
  if (years.empty()) return std::nullopt;
  const std::string lower = base::ascii_lower(text);
  const bool ongoing = lower.find("present") != std::string::npos || lower.find("now") != std::string::npos;
  const std::int32_t last = ongoing ? this_year : years.back();
  return std::pair(years.front(), std::max(years.front(), last));
}

}  // namespace qm::decisions
