#include "core-lib/services/work_streams.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

void stream(const testing::TempDir& dir, const std::string& name, const std::string& charter) {
  dir.write("Notes/tallyfern/workstreams/" + name + "/CHARTER.md", charter);
}

bool has(const std::optional<std::string>& text, std::string_view part) {
  return text && text->find(part) != std::string::npos;
}

TEST(WorkStreams, OnlyTheStreamsAreaCountsAndTheMakerIsNoStream) {
  testing::TempDir dir;
  stream(dir, "site", "---\narea: your-work-streams\n---\n# Site\n\nThe site.\n");
  stream(dir, "rovu", "---\narea: \"your-work-streams\"\n---\n# Rovu\n");
  stream(dir, "biz-streams", "---\narea: your-work-streams\n---\n# Making\n");
  stream(dir, "garden", "---\narea: home\n---\n# Garden\n");
  stream(dir, "Bad_Name", "---\narea: your-work-streams\n---\n# Bad\n");
  stream(dir, "untitled", "---\narea: your-work-streams\n---\nno heading\n");
  dir.write("Notes/tallyfern/workstreams/nocharter/log.md", "- x\n");

  const auto streams = work_streams_section(dir.path(), "tallyfern");
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0], (WorkstreamEntry{"rovu", "Rovu", "your-work-streams"}));
  EXPECT_EQ(streams[1].name, "site");
  EXPECT_EQ(streams[2].title, "untitled");

  const std::string today = "2026-11-23";
  EXPECT_TRUE(has(streams_round_prompt(dir.path(), "tallyfern", "biz-streams", today),
                  "streams you made, then stop. Streams now: `rovu` (Rovu), `site` (Site), `untitled` (untitled)."));
  const auto site = streams_round_prompt(dir.path(), "tallyfern", "site", today);
  EXPECT_TRUE(site && site->starts_with("**This is a work stream: Site.**"));
  EXPECT_TRUE(has(site, "`Notes/tallyfern/workstreams/site/next-steps.md`"));
  EXPECT_TRUE(has(site, "Ask a card (`workstream: site`) **only**"));
  // Named like the round, but of another area; the maker itself; nobody.
  for (const char* slug : {"garden", "nobody"}) {
    EXPECT_EQ(streams_round_prompt(dir.path(), "tallyfern", slug, today), std::nullopt) << slug;
  }
  EXPECT_EQ(streams_round_prompt(dir.path(), "tallyfern", "Site", today), std::nullopt);
}

TEST(WorkStreams, GoalsTextsNameTheWeekMonthAndYearOfToday) {
  testing::TempDir dir;
  struct Case {
    std::string today;
    std::string week;
    std::string month;
    std::string year;
  };
  const std::vector<Case> cases = {
      {"2027-01-01", "2026-W53", "2027-01", "2027"},
      {"2025-12-29", "2026-W01", "2025-12", "2025"},
      {"2026-11-23", "2026-W48", "2026-11", "2026"},
  };
  for (const Case& c : cases) {
    const auto week = streams_round_prompt(dir.path(), "tallyfern", "biz-week-goals", c.today);
    EXPECT_TRUE(has(week, "Today is " + c.today + ", week `" + c.week + "`. The work\nstreams: none yet.")) << c.today;
    EXPECT_TRUE(has(week, "any day the file has no `## Week " + c.week + "`:**")) << c.today;
    EXPECT_TRUE(has(week, "\n## Week 2026-W48\n")) << "the example keeps its own week";
    const auto month = streams_round_prompt(dir.path(), "tallyfern", "biz-month-year", c.today);
    EXPECT_TRUE(has(month, "Today is " + c.today + ". The work\nstreams: none yet.")) << c.today;
    EXPECT_TRUE(has(month, "then `## Month " + c.month + "` with")) << c.today;
    EXPECT_TRUE(has(month, "the file has no `## Year " + c.year + "`: last year's `How it's going:` line, then `## Year " +
                               c.year + "`"))
        << c.today;
  }
  EXPECT_TRUE(has(streams_round_prompt(dir.path(), "tallyfern", "biz-streams", "2026-11-23"), "Streams now: none yet."));
}

}  // namespace
}  // namespace qm::services
