// Period keys of a set of books (2025-03, 2025-Q1, 2025), the labels the
// screens show for them, and the proposal of which period to close next.
// Pure functions of their arguments; the caller supplies today's date.
//
//   period_label("2025-03", false);              // "March 2025"
//   period_label("2025-03", true);               // "March"
//   auto next = next_period({2025, 4, 3}, {});   // just_ended 2025-03
//   next_period_button(*next, locale_chain("en"));  // "Start March"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::desktop {

enum class BooksPeriodKind : std::uint8_t { month = 0, quarter = 1, year = 2 };

struct CivilDate {
  std::int32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;
};

// The label of a key: "March 2025" ("March" when short), "Q2 2025", a year
// as it is; any other key trimmed (a blank key unchanged).
std::string period_label(std::string_view key, bool short_form);
// The long label in the person's language: a month with the language's
// month name ("Dezember 2026", "2026年12月"), a quarter in the language's
// own form ("2. Quartal 2025", "2025年第1四半期"), a year as it is; English,
// and any key the language has no form for, as period_label gives it.
std::string period_label(std::string_view key, const decisions::TextLocale& locale);

BooksPeriodKind books_period_kind(std::string_view key);
std::string period_key_for(CivilDate date, BooksPeriodKind kind);
bool is_valid_date(CivilDate date);
std::optional<std::string> last_ended_period(CivilDate today, BooksPeriodKind kind);
// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t day_number(std::int64_t year, std::int64_t month, std::int64_t day);

struct NextPeriod {
  enum class Kind : std::uint8_t { running, just_ended, overdue };
  Kind kind = Kind::running;
  std::string key;
  std::int64_t days_left = 0;  // running only
  friend bool operator==(const NextPeriod&, const NextPeriod&) = default;
};

std::optional<NextPeriod> next_period(CivilDate today, const std::vector<std::string>& keys);
// The short label in the person's language: English names the month alone
// ("March"), the other languages keep the year of their long label.
std::string short_period_label(std::string_view key, const decisions::TextLocale& locale);
// A day of a month as the language writes it ("3 March", "3. März"); none
// for a day the month does not have.
std::optional<std::string> day_month_words(CivilDate date, const decisions::TextLocale& locale);

std::string next_period_line(const NextPeriod& next, const decisions::TextLocale& locale);
std::string next_period_button(const NextPeriod& next, const decisions::TextLocale& locale);

// A stored key under the chosen `prefix` (not a rolling window, longer than
// the prefix, not the excluded key).
bool is_sub_period(std::string_view prefix, const std::optional<std::string>& excluded, std::string_view key);

}  // namespace qm::desktop
