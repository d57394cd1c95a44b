#include "desktop-app/core/money_bills.h"

#include <algorithm>

#include "core-lib/utils/civil_days.h"
#include "core-lib/utils/text.h"
#include "desktop-app/core/money_holdings.h"
#include "desktop-app/core/money_texts.h"

namespace qm::desktop {

namespace {

std::optional<std::int64_t> due_day(const BillEntry& bill) {
  const auto date = parse_dashed_date(utils::trim(bill.due));
  if (!date) return std::nullopt;
  return utils::days_from_civil(date->year, date->month, date->day);
}

}  // namespace

std::vector<BillEntry> read_bill_entries(std::string_view text) {
  auto bills = decisions::read_bill_rows(text);
  // Amounts follow the money screens' one reading of an amount.
  for (auto& bill : bills) bill.amount_cents = parse_money_amount(decisions::split_amount_currency(bill.amount).number);
  return bills;
}

std::string_view bill_section_slug(const std::optional<decisions::BillStatus>& status) {
  using S = decisions::BillStatus;
  if (!status) return kBillSectionSlugs[0];
  switch (*status) {
    case S::automatic: return kBillSectionSlugs[1];
    case S::yours:
    case S::scheduled: return kBillSectionSlugs[2];
    case S::declined: return kBillSectionSlugs[3];
    case S::paid: return kBillSectionSlugs[4];
    default: return kBillSectionSlugs[0];
  }
}

void sort_bills(std::vector<BillEntry>& bills) {
  std::vector<std::pair<std::optional<std::int64_t>, BillEntry>> keyed;
  keyed.reserve(bills.size());
  for (auto& b : bills) keyed.emplace_back(due_day(b), std::move(b));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    if (a.first && *a.first != *b.first) return *a.first < *b.first;
    return a.second.bill < b.second.bill;
  });
  bills.clear();
  for (auto& [day, b] : keyed) bills.push_back(std::move(b));
}

std::vector<BillEntry> bills_due_soon(const std::vector<BillEntry>& bills, std::int64_t today) {
  std::vector<BillEntry> soon;
  for (const auto& b : bills) {
    if (b.status == decisions::BillStatus::paid || b.status == decisions::BillStatus::declined) continue;
    if (const auto day = due_day(b); day && *day - today < 15) soon.push_back(b);
  }
  sort_bills(soon);
  return soon;
}

}  // namespace qm::desktop
