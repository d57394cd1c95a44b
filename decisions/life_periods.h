// Periods of the life story (the whole life, eras, decades, years, rolling
// windows of months, quarters, months, ISO weeks, days and free ranges):
// reading a label into its first and last day, the labels one level below
// and above, and the proleptic Gregorian arithmetic under them. No time of
// day, no time zone; "today" always comes from the caller.
//
//   auto p = parse_life_period("12m-2024-06");  // 2023-07-01 .. 2024-06-30, a window
//   child_period_labels(*p, today, 1987);       // "2023-07", "2023-08", ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::decisions {

struct CivilDate {
  std::int32_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

enum class PeriodKind : std::uint8_t { life, era, decade, year, window, quarter, month, week, day, range };

struct LifePeriod {
  std::string label;
  CivilDate first;
  CivilDate last;
  PeriodKind kind = PeriodKind::day;
  friend bool operator==(const LifePeriod&, const LifePeriod&) = default;
};

// The kinds of label `classify_period_label` tells apart.
enum class PeriodLabelKind { none, month, quarter, year, window };
struct PeriodLabelClass {
  PeriodLabelKind kind = PeriodLabelKind::none;
  int months = 0;         // a window's length
  std::string end_month;  // a window's end month label
};
PeriodLabelClass classify_period_label(std::string_view label);

std::optional<LifePeriod> parse_life_period(std::string_view label);
std::optional<LifePeriod> month_period(std::string_view label, std::int32_t year, unsigned month);
LifePeriod era_period(unsigned number, CivilDate first, CivilDate last);
std::vector<std::string> child_period_labels(const LifePeriod& period, CivilDate today, std::int32_t first_year);
std::optional<std::string> parent_period_label(const LifePeriod& period);
std::int64_t period_day_count(const LifePeriod& period);
std::optional<std::pair<std::int32_t, std::int32_t>> year_span(std::string_view text, std::int32_t this_year);

std::optional<CivilDate> parse_ymd(std::string_view text);
std::optional<CivilDate> make_civil_date(std::int32_t year, unsigned month, unsigned day);
std::string format_ymd(CivilDate date);
std::string format_ym(std::int32_t year, unsigned month);
CivilDate add_days(CivilDate date, std::int64_t days);
unsigned weekday_index(CivilDate date);  // Monday 0 .. Sunday 6
std::pair<std::int32_t, unsigned> iso_week(CivilDate date);

// The day number of a "YYYY-MM-DD" text (blanks around it allowed; a day up
// to 31 counts on past the month's end); absent for any other text.
std::optional<std::int64_t> parse_iso_date(std::string_view text);

}  // namespace qm::decisions
