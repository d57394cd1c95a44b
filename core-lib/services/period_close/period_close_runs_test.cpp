#include "core-lib/services/period_close/period_close_runs.h"

#include <gtest/gtest.h>

#include "decisions/card_frontmatter.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

const PeriodCloseRunUpdate kStart{.phase = "confirm", .current_activity = "Starting\u2026", .status = "running"};

TEST(PeriodCloseRuns, AFreshRunOnlyWhenNoneIsUnderWay) {
  qm::testing::TempDir dir;
  EXPECT_TRUE(period_close_run_needs_start(dir.path(), std::nullopt, "2026-02"));  // no record
  ASSERT_TRUE(write_period_close_run(dir.path(), std::nullopt, "2026-02", kStart));
  const std::string made = qm::testing::TempDir::read(dir.path() / "Notes/bookkeeping/2026-02/run.md");
  EXPECT_EQ(decisions::frontmatter_field(made, "kind"), "period_close_run");
  EXPECT_EQ(decisions::frontmatter_field(made, "period"), "2026-02");
  EXPECT_EQ(decisions::frontmatter_field(made, "current_activity"), "Starting\u2026");
  EXPECT_TRUE(decisions::frontmatter_field(made, "started_at"));
  EXPECT_FALSE(period_close_run_needs_start(dir.path(), std::nullopt, "2026-02"));  // running

  // A done run is opened afresh; its other fields, start and body stay.
  dir.write(
      "Notes/bookkeeping/household/2026-01/run.md",
      "---\nkind: period_close_run\nstatus: done\naccountant: Bo\nstarted_at: \"2026-01-31T00:00:00+00:00\"\n---\n"
      "# January\n");
  EXPECT_TRUE(period_close_run_needs_start(dir.path(), std::string("household"), "2026-01"));
  ASSERT_TRUE(write_period_close_run(dir.path(), std::string("household"), "2026-01", kStart));
  const std::string reopened = qm::testing::TempDir::read(dir.path() / "Notes/bookkeeping/household/2026-01/run.md");
  EXPECT_EQ(decisions::frontmatter_field(reopened, "status"), "running");
  EXPECT_EQ(decisions::frontmatter_field(reopened, "accountant"), "Bo");
  EXPECT_EQ(decisions::frontmatter_field(reopened, "books"), "household");
  EXPECT_EQ(decisions::frontmatter_field(reopened, "started_at"), "2026-01-31T00:00:00+00:00");
  EXPECT_TRUE(reopened.ends_with("---\n# January\n"));

  for (const char* status : {"status:\n", "status: \n", "title: x\n"}) {
    dir.write("Notes/bookkeeping/2026-03/run.md", std::string("---\n") + status + "---\n");
    EXPECT_TRUE(period_close_run_needs_start(dir.path(), std::nullopt, "2026-03")) << status;
  }
}

TEST(PeriodCloseRuns, BooksAndPeriodNeverLeadOutOfTheBookkeeping) {
  qm::testing::TempDir dir;
  EXPECT_FALSE(write_period_close_run(dir.path(), std::string(".."), "2026-02", kStart));
  EXPECT_FALSE(write_period_close_run(dir.path(), std::nullopt, "../../x", kStart));
  EXPECT_FALSE(period_close_run_path(dir.path(), std::string("a/b"), "2026-02"));
  EXPECT_FALSE(period_close_run_needs_start(dir.path(), std::nullopt, ".."));
  EXPECT_FALSE(fs::exists(dir.path() / "Notes"));
}

}  // namespace
}  // namespace qm::services
