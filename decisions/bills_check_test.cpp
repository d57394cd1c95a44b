#include "decisions/bills_check.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

std::int64_t day(std::string_view text) { return *read_day(text); }

TEST(BillsCheck, IntervalFromTheFrontMatter) {
  struct Case {
    std::string note;
    std::int64_t interval;
  };
  const std::vector<Case> cases = {
      {"---\ncheck_every_days: 7\n---\n", 7},
      {"---\r\ncheck_every_days: \"30\"\r\n---\r\n", 30},
      {"---\ncheck_every_days: -3\n---\n", -3},
      {"---\ncheck_every_days: +500\n---\n", 500},
      {"---\n check_every_days: 7\n---\n", 14},  // indented: not the key
      {"---\ncheck_every_days: 7d\n---\n", 14},
      {"---\ncheck_every_days: -\n---\n", 14},
      {"---\ncheck_every_days: 99999999999999999999\n---\n", 14},
      {"---\ntitle: Bills\n---\ncheck_every_days: 7\n", 14},  // after the front matter
      {"check_every_days: 7\n", 14},
      {"", 14},
  };
  for (const Case& c : cases) EXPECT_EQ(bills_check_interval_days(c.note), c.interval) << c.note;
}

TEST(BillsCheck, DueDatesOfCountingBillsInNoteOrder) {
  const std::string note =
      "# Bills\n\n| Bill | Due | Status |\n|---|---|---|\n"
      "| Power | 2026-03-10 | Approved: ok by Ada |\n"
      "| Water | 2026-03-12 | paid |\n"
      "| Phone | 05.04.2026 | found |\n"
      "| Rent | 2026/04/01 | asked |\n"
      "| Gym | 2026-02-30 | later |\n"
      "| Bank | 2026-03-01 |\n\n"
      "| Other | Amount |\n|---|---|\n| x | 1 |\n\n"
      "| Name | due | status |\n|---|---|---|\n| Tax | 2026-05-01 | failed |\n";
  EXPECT_EQ(parse_bill_due(note), (std::vector<std::int64_t>{day("2026-03-10"), day("2026-04-05"), day("2026-05-01")}));
}

TEST(BillsCheck, Decision) {
  using K = BillsCheckKind;
  struct Case {
    const char* today;
    std::optional<const char*> look, act;
    std::vector<const char*> due;
    std::int64_t interval;
    K kind;
  };
  const std::vector<Case> cases = {
      {"2026-03-07", std::nullopt, std::nullopt, {}, 14, K::look},
      {"2026-03-07", "2026-03-07", "2026-01-01", {}, 14, K::done_today},
      {"2026-03-07", "2026-03-06", "2026-03-07", {}, 14, K::done_today},
      {"2026-03-08", "2026-03-07", "2026-03-01", {}, 7, K::act},
      {"2026-03-07", "2026-03-06", "2026-03-01", {}, 7, K::look},
      {"2026-03-07", "2026-03-06", "2026-03-01", {"2026-03-10"}, 7, K::act},
      {"2026-03-07", "2026-03-06", "2026-03-05", {"2026-03-10"}, 30, K::act},
      {"2026-03-09", "2026-03-08", "2026-03-08", {"2026-03-10"}, 30, K::look},  // acted after the warning day
      {"2026-03-06", "2026-03-05", "2026-03-05", {"2026-03-10"}, 30, K::look},  // too early
      {"2026-03-07", "2026-03-06", "2026-03-06", {}, 0, K::act},                // 0 works as 1
      {"2026-04-29", "2026-04-28", "2026-03-01", {}, 90, K::look},              // 90 works as 60
      {"2026-04-30", "2026-04-29", "2026-03-01", {}, 90, K::act},
      {"2026-04-30", "2026-04-29", "2026-03-01", {"9999-12-31"}, 500, K::act},
      {"2026-04-30", "2026-04-29", "2026-04-29", {}, -5, K::act},
  };
  for (const Case& c : cases) {
    BillsCheck record;
    if (c.look) record.last_look = day(*c.look);
    if (c.act) record.last_act = day(*c.act);
    std::vector<std::int64_t> due;
    for (const char* d : c.due) due.push_back(day(d));
    EXPECT_EQ(decide_bills_check(day(c.today), record, due, c.interval), c.kind) << c.today << " " << c.interval;
  }
}

TEST(BillsCheck, ApprovedBillTurnsALookIntoAnAct) {
  const std::string approved =
      "| Bill | Amount | Due | Status |\n|---|---|---|---|\n| Power | 10 € | 2026-03-10 | approved |\n";
  const std::string paid =
      "| Bill | Amount | Due | Status |\n|---|---|---|---|\n| Power | 10 € | 2026-03-10 | paid |\n";
  EXPECT_EQ(escalate_for_approved_bills(BillsCheckKind::look, approved), BillsCheckKind::act);
  EXPECT_EQ(escalate_for_approved_bills(BillsCheckKind::look, paid), BillsCheckKind::look);
  EXPECT_EQ(escalate_for_approved_bills(BillsCheckKind::done_today, approved), BillsCheckKind::done_today);
}

TEST(BillsCheck, PromptsShowTheIntervalAsRead) {
  const std::string look = bills_check_prompt(false, day("2026-03-07"), 90);
  EXPECT_TRUE(look.starts_with("## Tonight is a bills LOOK (2026-03-07)\n\nThe daemon started this round"));
  EXPECT_TRUE(look.ends_with("If nothing is new, end the run without a card."));
  const std::string act = bills_check_prompt(true, day("2026-03-07"), 90);
  EXPECT_TRUE(
      act.starts_with("## Tonight is a bills ACT check (2026-03-07)\n\nThe daemon started this round for the "
                      "bills check (bills plan §2.6, every 90 days or sooner when a bill is due)."));
  EXPECT_TRUE(act.ends_with("each checked against the bank's own summary before it is sent."));
}

}  // namespace
}  // namespace qm::decisions
