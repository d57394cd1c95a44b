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

}  // namespace qm::desktop
