// The numbers behind the money home's spending pictures, which the page
// draws itself: month by month what went to each group, how surely it is
// named and how much was committed, everyday or one-off; the costliest
// groups over all months; what the decisions about regular payments are
// worth in a year; and the request for the built-in "spoken-for" picture.
//
//   auto chart = chart_context(month_notes, ledger_text, words);   // none without a rows file
//   auto spoken = spoken_for(show, chart);   // {"builtin":"spoken-for","months":["2025-01","2025-03"]}
//
// Sums are whole cents; only the JSON numbers the chart draws are units
// with a fraction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/text_tables.h"
#include "desktop-app/money/money_ledger.h"
#include "desktop-app/money/money_replies.h"

namespace qm::desktop {

using MonthNotes = std::vector<std::pair<std::string, std::string>>;  // (YYYY-MM, text), newest first

// A row's payee: its name, else its bank text.
std::string payee_key(const LedgerRow& row);

// The payees paid in at least three months, at most three times a month,
// with single payments or monthly totals within 35% of each other.
// `spent` is payee -> month -> the spent amounts in cents.
std::set<std::string> regular_payees(
    const std::map<std::string, std::map<std::string, std::vector<std::int64_t>>>& spent);

std::optional<MoneyChart> chart_context(const MonthNotes& month_notes, std::string_view ledger_text,
                                        const decisions::TextLocale& words);

// Compact JSON of the spoken-for picture over the shown months; none
// without a shown period, chart data or a shown month in it.
std::optional<std::string> spoken_for(const std::optional<std::string>& show, const std::optional<MoneyChart>& chart);

}  // namespace qm::desktop
