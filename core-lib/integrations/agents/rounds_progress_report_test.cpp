#include "core-lib/integrations/agents/rounds_progress_report.h"

#include <gtest/gtest.h>

#include <limits>

#include "core-lib/services/registry_index/testing/query_fixture.h"
#include "base/rfc3339.h"

namespace qm::agents {
namespace {

using decisions::maps::Message;

TEST(RoundsProgressReport, EachRoundWithItsTimesNowLineAndLastMessages) {
  index::testing::ScopedTimeZone zone("UTC");
  EXPECT_EQ(rounds_progress_text({}), "Progress\nNothing is running.\n");
  std::vector<RoundProgress> rounds(4);
  rounds[0] = {.session = "tf-narrative-1",
               .spawned_at = 0,
               .moved_at = 3600,
               .now = "Reading notes",
               .transcript = true,
               .recent = {{std::nullopt, "said", "two\nlines"}, {5, "tool", "Read"}, {6, "Tool", "not a tool"}}};
  rounds[1] = {.session = "bare", .spawned_at = {}, .moved_at = {}, .now = {}, .transcript = false, .recent = {}};
  rounds[2] = {.session = "started", .spawned_at = 60, .moved_at = {}, .now = {}, .transcript = true, .recent = {}};
  rounds[3] = {.session = "moved", .spawned_at = {}, .moved_at = 120, .now = {}, .transcript = false, .recent = {}};
  EXPECT_EQ(rounds_progress_text(rounds),
            "Progress\n"
            "\ntf-narrative-1\nStarted 1970-01-01 00:00:00 +0000 \u00b7 last moved 1970-01-01 01:00:00 +0000\n"
            "Now: Reading notes\nLast messages:\n  two\nlines\n  \u203a Read\n  not a tool\n"
            "\nbare\nNo transcript found\n"
            "\nstarted\nStarted 1970-01-01 00:01:00 +0000\n"
            "\nmoved\nLast moved 1970-01-01 00:02:00 +0000\nNo transcript found\n");
}

TEST(RoundsProgressReport, LocalTimesOutsideTheCalendarAreTheirSeconds) {
  index::testing::ScopedTimeZone zone("UTC");
  EXPECT_EQ(base::format_local_timestamp(0), "1970-01-01 00:00:00 +0000");
  const std::int64_t far = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(base::format_local_timestamp(far), std::to_string(far));
  EXPECT_EQ(round_times_line(far, std::nullopt), "Started " + std::to_string(far));
}

}  // namespace
}  // namespace qm::agents
