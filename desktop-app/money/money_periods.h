// The period keys of the money folder (2025-03, 2025-Q1, 2025, 12m-2025-03)
// and the small rewrites of texts the money round writes: a count of
// actions, an amount a year, a labelled value.
//
//   period_kind("12m-2024-03");          // rolling, 12 months to 2024-03
//   months_of_period("2024-Q2");         // 2024-04, 2024-05, 2024-06
//   is_sub_period("2025", "2025-03", "2025-Q1");   // true
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::desktop {

enum class PeriodTag : std::uint8_t { none, month, quarter, year, rolling };

struct PeriodKind {
  PeriodTag tag = PeriodTag::none;
  int count = 0;          // N of a rolling window
  std::string end_month;  // YYYY-MM of a rolling window
};

PeriodKind period_kind(std::string_view text);
// Oldest first; empty for a text that names no period.
std::vector<std::string> months_of_period(std::string_view period);
bool is_year_month(std::string_view text);
// The first ten characters when they are a date YYYY-MM-DD (day up to 31).
std::optional<std::string> date_prefix(std::string_view text);

// The report order of a folder's ".md" names, as period keys: for each
// length of rolling window only its newest, longest windows first; then the
// months, the quarters and the years, each newest first. Other names are
// left out.
std::vector<std::string> order_periods(const std::vector<std::string>& file_names);
// The same for keys without ".md".
std::vector<std::string> order_period_keys(const std::vector<std::string>& keys);

// Not a rolling window, under the prefix and longer than it, not excluded.
bool is_sub_period(std::string_view prefix, std::optional<std::string_view> excluded, std::string_view key);

// The "ledger_a_year" text for an amount found in the text (€1,200 a year),
// or the amount alone when the text says nothing of a year.
std::string a_year_text(std::string_view text, const decisions::TextLocale& words);
// "3 actions" in the person's words when the text starts with a count.
std::string ledger_actions_text(std::string_view text, const decisions::TextLocale& words);
// What follows the label, ":" and blanks trimmed; "" without the label.
std::string text_after_label(std::string_view lowered, std::string_view label, std::string_view written);
// The text without a leading prefix (any case) and the blanks, ",", ":" and
// "·" around what is left.
std::string strip_label_prefix(std::string_view text, std::string_view prefix);

// An axis along which a period's payments are grouped.
struct MoneyAxis {
  std::string name;
  std::string slug;
  std::vector<std::string> groups;
  friend bool operator==(const MoneyAxis&, const MoneyAxis&) = default;
};
// By category, named with "axis_usual".
MoneyAxis default_axis(const decisions::TextLocale& words);

}  // namespace qm::desktop
