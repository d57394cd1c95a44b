#include "core-lib/workers/rounds/bills_pass.h"

#include <gtest/gtest.h>

#include "core-lib/services/period_close/bills_check_record.h"
#include "base/testing/log_capture.h"
#include "core-lib/workers/rounds/pass_test_support.h"

namespace qm::workers::rounds {
namespace {

std::int64_t day(std::string_view text) { return *decisions::read_day(text); }

struct BillsBench : testing::PassBench {
  BillsBench() {
    dir.write("Notes/money/bills.md",
              "---\ncheck_every_days: 7\n---\n| Bill | Amount | Due | Status |\n|---|---|---|---|\n"
              "| Power | 10 € | 2026-03-20 | found |\n");
  }
};

TEST(BillsPass, FirstCheckIsALookAndSetsBothDates) {
  qm::testing::LogCapture log;
  BillsBench bench;
  bills_check_pass(bench.context(), day("2026-03-07"));
  ASSERT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(bench.starts[0].cadence, "money-round");
  EXPECT_FALSE(bench.starts[0].map);
  EXPECT_FALSE(bench.starts[0].period);
  EXPECT_TRUE(bench.starts[0].note->starts_with("## Tonight is a bills LOOK (2026-03-07)"));
  EXPECT_EQ(log.at(log::Level::info),
            std::vector<std::string>{"Bills check for 2026-03-07: Look (acting every 7 days)"});
  EXPECT_EQ(services::read_bills_check(bench.vault()), (decisions::BillsCheck{day("2026-03-07"), day("2026-03-07")}));
  EXPECT_EQ(qm::testing::TempDir::read(bench.vault() / ".tallyfern/bills-check.json"),
            "{\n  \"last_look\": \"2026-03-07\",\n  \"last_act\": \"2026-03-07\"\n}");
  // Later the same night: the record says done.
  bills_check_pass(bench.context(), day("2026-03-07"));
  EXPECT_EQ(bench.starts.size(), 1u);
  // A week later it acts.
  bills_check_pass(bench.context(), day("2026-03-14"));
  ASSERT_EQ(bench.starts.size(), 2u);
  EXPECT_TRUE(bench.starts[1].note->starts_with("## Tonight is a bills ACT check (2026-03-14)"));
}

TEST(BillsPass, LiveMoneyRoundOfAnyPeriodHoldsTheCheckUntilItEnds) {
  BillsBench bench;
  bench.sessions = {"tf-dreamer-money-round-2026-02-v0a1b2c3d-1"};
  bills_check_pass(bench.context(), day("2026-03-07"));
  EXPECT_TRUE(bench.starts.empty());
  bench.sessions.clear();
  bills_check_pass(bench.context(), day("2026-03-07"));
  EXPECT_EQ(bench.starts.size(), 1u);
  // A listing that fails counts as no live round.
  bench.listing_fails = true;
  bills_check_pass(bench.context(), day("2026-03-14"));
  EXPECT_EQ(bench.starts.size(), 2u);
}

TEST(BillsPass, FailedStartLeavesTheRecordAndIsNotRetriedThatDate) {
  qm::testing::LogCapture log;
  BillsBench bench;
  bench.failing = {"money-round"};
  bills_check_pass(bench.context(), day("2026-03-07"));
  bills_check_pass(bench.context(), day("2026-03-07"));
  EXPECT_EQ(bench.starts.size(), 1u);
  EXPECT_EQ(
      log.at(log::Level::warn),
      std::vector<std::string>{"Bills check for 2026-03-07: could not start the round: the agent would not start"});
  EXPECT_EQ(services::read_bills_check(bench.vault()), decisions::BillsCheck{});
  bills_check_pass(bench.context(), day("2026-03-08"));
  EXPECT_EQ(bench.starts.size(), 2u);
}

TEST(BillsPass, NoBillsNoteOrDemoHouseholdStartsNothing) {
  BillsBench demo;
  demo.dir.write(".pennyrook/demo-household", "installed\n");
  bills_check_pass(demo.context(), day("2026-03-07"));
  EXPECT_TRUE(demo.starts.empty());
  testing::PassBench bare;
  bills_check_pass(bare.context(), day("2026-03-07"));
  EXPECT_TRUE(bare.starts.empty());
}

}  // namespace
}  // namespace qm::workers::rounds
