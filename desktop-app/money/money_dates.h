// Money dates and periods in the person's language: the localized date
// labels with their English fallbacks, the words for a period key, the
// source table of round.md (which source was read for which dates), and the
// day numbers the money screens compare dates by.
//
//   date_label_with_year("2025-03-07", "de");   // "7. März 2025"
//   short_date_label("2025-03-07", "en");       // "7 Mar"
//   period_words("12m-2025-03", words);         // "12 months to March 2025"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/civil_days.h"
#include "decisions/text_tables.h"
#include "desktop-app/money/money_ledger.h"

namespace qm::desktop {

// "YYYY-MM-DD" with a four-digit (or "+" and three-digit) year, a month
// 1-12 and a day 1-31 (not checked against the month); digits may carry a
// leading "+".
std::optional<base::CivilDay> parse_dashed_date(std::string_view text);

struct DashedDate {
  std::string year;  // as written
  int month = 1;
  std::int64_t day = 0;  // not checked against the month
};
std::optional<DashedDate> split_dashed_date(std::string_view text);

// Style 0 day and wide month, 1 day and short month, 2 with the year, 3 wide
// month and year, 4 short month alone; none for a language the table lacks
// (English among them) or a month outside 1 to 12.
std::optional<std::string> localized_date(std::string_view language, int style, std::int64_t year, int month,
                                          std::int64_t day);
std::optional<std::string> localized_date_text(std::string_view date, std::string_view language, int style);
std::string date_label_with_year(std::string_view date, std::string_view language);
std::string short_date_label(std::string_view date, std::string_view language);
std::string english_short_date(std::string_view date);
std::string english_period_label(std::string_view period);
// January to December; a month outside 1-12 is held to the nearer end.
std::string_view english_month(std::int64_t month);

std::string period_words(std::string_view period, const decisions::TextLocale& words);
std::string date_words(std::string_view date, const decisions::TextLocale& words);

// The days since 1970-01-01 of a date's first ten bytes, split at "-": the
// pieces that are no whole numbers are passed over and three must remain,
// a month 1-12 and a day 1-31.
std::optional<std::int64_t> money_day_number(std::string_view date);

struct CoverageRow {
  std::string source;
  std::string rows;
  std::string window;
  std::string from;
  std::string to;
  std::string status;
  friend bool operator==(const CoverageRow&, const CoverageRow&) = default;
};
std::vector<CoverageRow> read_coverage_rows(std::string_view note, std::string_view language);
std::optional<CoverageRow> read_coverage_row(const std::vector<std::string>& header,
                                             const std::vector<std::string>& cells, std::size_t source_column,
                                             std::string_view language);

// The status is "running", or "waiting-on-you" while no question card is open.
bool round_under_way(const std::optional<std::string>& status, bool open_cards);

// The unnamed payments, by date and then id.
std::vector<LedgerRow> unnamed_ledger_rows(const std::vector<LedgerRow>& rows);

}  // namespace qm::desktop
