// How the ledger view writes amounts and dates in the person's locale.
//
//   format_amount(1234567.891, false, " ", ",");   // "1 234 567,89"
//   format_amount(-5, true, ",", ".");             // "5.00": the caller shows the sign
//   short_date("2026-03-14", "2026");              // "03-14"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions {

// The absolute amount with two decimals and thousands grouping; "+" in
// front of a positive amount when `plus` is set.
std::string format_amount(double amount, bool plus, std::string_view thousands, std::string_view decimal);

// The first four characters when they are ASCII digits.
std::optional<std::string> leading_year(std::string_view text);

// "MM-DD" for a "YYYY-MM-DD" date in `year` (or any year when none is
// given); every other text unchanged.
std::string short_date(std::string_view date, std::optional<std::string_view> year);

}  // namespace qm::decisions
