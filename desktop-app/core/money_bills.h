// The household's bills in the money folder's bills.md, as the money home
// shows them: the bills due within two weeks or overdue, and every bill in
// one of five fixed sections (needs you, pays itself, on its way, not
// paying, paid).
//
//   auto bills = read_bill_entries(bills_md);
//   auto soon = bills_due_soon(bills, today_day);   // in bill order
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/bill_rows.h"

namespace qm::desktop {

// One row of a bills table: `status_word` and `status_note` are the status
// cell's parts before and after its first ":".
using BillEntry = decisions::BillRow;

std::vector<BillEntry> read_bill_entries(std::string_view text);

// The slug of a bill's section: "needs_you", "pays_itself", "on_its_way",
// "not_paying" or "paid".
std::string_view bill_section_slug(const std::optional<decisions::BillStatus>& status);
inline constexpr std::string_view kBillSectionSlugs[] = {"needs_you", "pays_itself", "on_its_way", "not_paying", "paid"};

// Bills with a readable due date first, earliest first, then by name.
void sort_bills(std::vector<BillEntry>& bills);

// Due in under 15 days from today (overdue included), neither paid nor
// declined; in bill order.
std::vector<BillEntry> bills_due_soon(const std::vector<BillEntry>& bills, std::int64_t today);

}  // namespace qm::desktop
