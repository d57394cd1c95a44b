// Tonight's bills check: a LOOK (read what needs no bank sign-in), an ACT
// (one bank sign-in, then pay what is approved), or nothing because a check
// already started today; and the round's opening text. Dates are day
// numbers (days since 1970-01-01).
//
//   auto kind = decide_bills_check(today, record, parse_bill_due(note), bills_check_interval_days(note));
//   kind = escalate_for_approved_bills(kind, note);
//   if (kind != BillsCheckKind::done_today) start(bills_check_prompt(kind == BillsCheckKind::act, today, n));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

struct BillsCheck {
  std::optional<std::int64_t> last_look;
  std::optional<std::int64_t> last_act;
  friend bool operator==(const BillsCheck&, const BillsCheck&) = default;
};

enum class BillsCheckKind { look, act, done_today };

inline constexpr std::int64_t kDefaultBillsInterval = 14;

// `check_every_days` of the note's front matter; 14 when it gives none.
std::int64_t bills_check_interval_days(std::string_view note);
// The due dates of bills whose status counts (approved, failed, found, asked,
// later), in note order.
std::vector<std::int64_t> parse_bill_due(std::string_view note);
BillsCheckKind decide_bills_check(std::int64_t today, const BillsCheck& record, const std::vector<std::int64_t>& due,
                                  std::int64_t interval);
// A LOOK becomes an ACT when a bill waits, approved, to be paid.
BillsCheckKind escalate_for_approved_bills(BillsCheckKind kind, std::string_view note);
// The interval is shown as read, not held to 1..60.
std::string bills_check_prompt(bool act, std::int64_t today, std::int64_t interval);

// "YYYY-MM-DD" of a day number, and back (none for anything else).
std::string day_text(std::int64_t day);
std::optional<std::int64_t> read_day(std::string_view text);

}  // namespace qm::decisions
