// The record of the last bills checks, "bills-check.json" in the vault's
// settings folder: the day the last check of either kind started and the day
// the last ACT check started.
//
//   decisions::BillsCheck record = read_bills_check(vault);   // never fails
//   record.last_look = today;
//   if (auto written = write_bills_check(vault, record); !written) log it;
#pragma once

#include <filesystem>
#include <string_view>

#include "decisions/bills_check.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::string_view kBillsCheckFile = "bills-check.json";

// A missing, unreadable or malformed record reads as no checks ever.
decisions::BillsCheck read_bills_check(const std::filesystem::path& vault);
Result<void> write_bills_check(const std::filesystem::path& vault, const decisions::BillsCheck& record);

}  // namespace qm::services
