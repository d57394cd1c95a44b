#include "core-lib/workers/rounds/bills_pass.h"

#include "core-lib/services/period_close/bills_check_record.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "decisions/bills_check.h"
#include "decisions/money_paths.h"

namespace qm::workers::rounds {

void bills_check_pass(const PassContext& c, std::int64_t today) {
  const auto note = base::read_bounded(decisions::money_path(c.vault, std::nullopt, decisions::MoneyEntry::bills_note),
                                       base::FileKind::note);
  if (!note) return;
  if (demo_household_present(c.vault)) return;
  decisions::BillsCheck record = services::read_bills_check(c.vault);
  const std::int64_t interval = decisions::bills_check_interval_days(*note);
  auto kind = decisions::decide_bills_check(today, record, decisions::parse_bill_due(*note), interval);
  if (kind == decisions::BillsCheckKind::done_today) return;
  kind = decisions::escalate_for_approved_bills(kind, *note);
  SchedulerMemory& m = *c.memory;
  {
    std::lock_guard lock(m.bills_mutex);
    if (m.bills_day == today) return;
  }
  if (live_round_of_cadence(c, "money-round")) return;
  {
    std::lock_guard lock(m.bills_mutex);
    m.bills_day = today;
  }
  const bool act = kind == decisions::BillsCheckKind::act;
  const std::string day = decisions::day_text(today);
  log::info(kCronLog, "Bills check for {}: {} (acting every {} days)", day, act ? "Act" : "Look", interval);
  auto started =
      start_round(c, {.cadence = "money-round", .note = decisions::bills_check_prompt(act, today, interval)});
  if (!started) {
    log::warn(kCronLog, "Bills check for {}: could not start the round: {}", day, started.error().message());
    return;
  }
  // The first check also starts the count of the acting interval.
  if (act || !record.last_act) record.last_act = today;
  record.last_look = today;
  if (auto written = services::write_bills_check(c.vault, record); !written) {
    log::warn(kCronLog, "Bills check: could not record tonight's check: {}", written.error().message());
  }
}

}  // namespace qm::workers::rounds
