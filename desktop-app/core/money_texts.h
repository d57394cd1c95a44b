// How the money screens write and read amounts: whole cents (signed 64-bit)
// from the money folder's texts to the screen, with each language's
// separators and euro sign, never through floating point; and the yearly
// verified savings the money round writes into its notes.
//
//   format_money(-123450, "en");           // "−€1,234.50"
//   format_money(123450, "sv");            // "1 234,50 €" (no-break spaces)
//   parse_money_amount("1.234,56 €");      // 123456
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::desktop {

struct MoneyStyle {
  std::string decimal;
  std::string group;
  bool symbol_after = false;
  bool space = false;
};

// The style of a two-letter language code (any case); other codes take the
// default style of English.
MoneyStyle money_style_for(std::string_view language);

// The number without the euro sign; a negative value starts with U+2212.
std::string format_money_digits(std::int64_t cents, std::string_view language, bool always_cents);
// The number with its sign and the euro sign where the language puts it.
std::string format_money(std::int64_t cents, std::string_view language);

// Cents of an amount as the money round writes it ("1.234,56", "1,234.56",
// "−12,5 €", ".5"); none for anything else, or one that overflows.
std::optional<std::int64_t> parse_money_amount(std::string_view text);

// The yearly amount of "Running total of verified savings: **… a year**";
// none without one, or when it is not more than zero.
std::optional<std::int64_t> verified_savings_per_year(std::string_view text);

// ---- Periods and the texts the money round writes ----
//
//   months_of_period("3m-2025-01");            // {"2024-11", "2024-12", "2025-01"}
//   period_words("2025-03", words);            // "March 2025" in English, "März 2025" in German
//   ledger_actions_text("Three to do", words); // "3 actions"

struct PeriodKind {
  enum class Kind : std::uint8_t { month, quarter, year, rolling, none };
  Kind kind = Kind::none;
  std::int64_t months = 0;  // rolling: N
  std::string end_month;    // rolling: YYYY-MM
  friend bool operator==(const PeriodKind&, const PeriodKind&) = default;
};

PeriodKind period_kind(std::string_view period);
// The months a period covers, YYYY-MM, oldest first.
std::vector<std::string> months_of_period(std::string_view period);
bool is_year_month(std::string_view text);
// The first ten characters when they form YYYY-MM-DD (day up to 31).
std::optional<std::string> date_prefix(std::string_view text);
// (year text, month 1-12, day) of a dashed date.
struct DashedDate {
  std::string year;
  int month = 0;
  std::int64_t day = 0;
};
std::optional<DashedDate> split_dashed_date(std::string_view text);
std::string english_period_label(std::string_view period);
// The words for a period or a date in the interface language.
std::string period_words(std::string_view period, const decisions::TextLocale& words);
std::string date_words(std::string_view date, const decisions::TextLocale& words);
// "€1,200 a year" of "about 1200 per year"; other texts as they are.
std::string a_year_text(std::string_view text, const decisions::TextLocale& words);
// "3 actions" of a text beginning with a count; other texts as they are.
std::string ledger_actions_text(std::string_view text, const decisions::TextLocale& words);
// What follows `label` in `lowered`, from the text as written when the
// lower-casing kept its length; ":" and blanks trimmed. Empty without it.
std::string text_after_label(std::string_view lowered, std::string_view label, std::string_view as_written);
// The text without a leading `prefix` (any letter case), trimmed of blanks,
// ",", ":" and "·"; unchanged when it does not begin so.
std::string strip_label_prefix(std::string_view text, std::string_view prefix);

struct MoneyAxis {
  std::string slug;
  std::string name;
  std::vector<std::string> entries;
  friend bool operator==(const MoneyAxis&, const MoneyAxis&) = default;
};
// The axis that groups rows by category.
MoneyAxis default_axis(const decisions::TextLocale& words);

}  // namespace qm::desktop
