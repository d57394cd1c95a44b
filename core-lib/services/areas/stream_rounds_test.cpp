#include "core-lib/services/areas/stream_rounds.h"

#include <gtest/gtest.h>

#include "core-lib/services/areas/workstreams.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

void stream(const qm::testing::TempDir& dir, const std::string& name, const std::string& charter) {
  dir.write("Notes/tallyfern/workstreams/" + name + "/CHARTER.md", charter);
}

bool has(const std::optional<std::string>& text, std::string_view part) {
  return text && text->find(part) != std::string::npos;
}

TEST(WorkStreams, OnlyTheStreamsAreaCountsAndTheMakerIsNoStream) {
  qm::testing::TempDir dir;
  stream(dir, "site", "---\narea: your-work-streams\n---\n# Site\n\nThe site.\n");
  stream(dir, "rovu", "---\narea: \"your-work-streams\"\n---\n# Rovu\n");
  stream(dir, "biz-streams", "---\narea: your-work-streams\n---\n# Making\n");
  stream(dir, "garden", "---\narea: home\n---\n# Garden\n");
  stream(dir, "Bad_Name", "---\narea: your-work-streams\n---\n# Bad\n");
  stream(dir, "untitled", "---\narea: your-work-streams\n---\nno heading\n");
  dir.write("Notes/tallyfern/workstreams/nocharter/log.md", "- x\n");

  const auto streams = work_streams_section(dir.path(), base::Edition::Tallyfern);
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0].name, "rovu");
  EXPECT_EQ(streams[0].title, "Rovu");
  EXPECT_EQ(streams[0].area, "your-work-streams");
  EXPECT_EQ(streams[1].name, "site");
  EXPECT_EQ(streams[2].title, "untitled");

  const std::string today = "2026-11-23";
  EXPECT_TRUE(has(streams_round_prompt(dir.path(), base::Edition::Tallyfern, "biz-streams", today),
                  "streams you made, then stop. Streams now: `rovu` (Rovu), `site` (Site), `untitled` (untitled)."));
  const auto site = streams_round_prompt(dir.path(), base::Edition::Tallyfern, "site", today);
  EXPECT_TRUE(site && site->starts_with("**This is a work stream: Site.**"));
  EXPECT_TRUE(has(site, "`Notes/tallyfern/workstreams/site/next-steps.md`"));
  EXPECT_TRUE(has(site, "Ask a card (`workstream: site`) **only**"));
  // Named like the round, but of another area; the maker itself; nobody.
  for (const char* slug : {"garden", "nobody"}) {
    EXPECT_EQ(streams_round_prompt(dir.path(), base::Edition::Tallyfern, slug, today), std::nullopt) << slug;
  }
  EXPECT_EQ(streams_round_prompt(dir.path(), base::Edition::Tallyfern, "Site", today), std::nullopt);
}

TEST(WorkStreams, GoalsTextsNameTheWeekMonthAndYearOfToday) {
  qm::testing::TempDir dir;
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
    const auto week = streams_round_prompt(dir.path(), base::Edition::Tallyfern, "biz-week-goals", c.today);
    EXPECT_TRUE(has(week, "Today is " + c.today + ", week `" + c.week + "`. The work\nstreams: none yet.")) << c.today;
    EXPECT_TRUE(has(week, "any day the file has no `## Week " + c.week + "`:**")) << c.today;
    EXPECT_TRUE(has(week, "\n## Week 2026-W48\n")) << "the example keeps its own week";
    const auto month = streams_round_prompt(dir.path(), base::Edition::Tallyfern, "biz-month-year", c.today);
    EXPECT_TRUE(has(month, "Today is " + c.today + ". The work\nstreams: none yet.")) << c.today;
    EXPECT_TRUE(has(month, "then `## Month " + c.month + "` with")) << c.today;
    EXPECT_TRUE(has(month, "the file has no `## Year " + c.year +
                               "`: last year's `How it's going:` line, then `## Year " + c.year + "`"))
        << c.today;
  }
  EXPECT_TRUE(has(streams_round_prompt(dir.path(), base::Edition::Tallyfern, "biz-streams", "2026-11-23"),
                  "Streams now: none yet."));
}

TEST(WorkStreams, PendingWorkAndTheHelpListView) {
  qm::testing::TempDir dir;
  stream(dir, "client-timesheet", "---\narea: contracts\n---\n# Timesheets\n");
  stream(dir, "meals", "---\narea: home\n---\n# Meals\n");
  stream(dir, "idle", "---\narea: home\n---\n# Idle\n");
  dir.write("Notes/tallyfern/workstreams/idle/queue/notes.txt", "x");
  dir.write("Notes/tallyfern/workstreams/meals/queue/2026-11-01-plan.md", "---\nstatus: done\n---\n");
  dir.write("Registry/ada/questions/old.md", "---\nstatus: dismissed\nworkstream: client-timesheet\n---\n");
  dir.write("Registry/ada/questions/bad.md", "\xff");
  dir.write("Registry/ada/questions/skip.txt", "---\nworkstream: idle\n---\n");
  const auto cards = read_stream_cards(dir.path());
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].slug, "old");
  const auto e = base::Edition::Tallyfern;
  EXPECT_TRUE(workstream_has_pending_work(dir.path(), e, "client-timesheet", cards));
  EXPECT_TRUE(workstream_has_pending_work(dir.path(), e, "meals", cards));
  EXPECT_FALSE(workstream_has_pending_work(dir.path(), e, "idle", cards));

  decisions::HelpList list;
  list.items = {decisions::new_help_item("Gather your timesheet or hours report", true, false),
                decisions::new_help_item("Meal plan and the grocery order", true, false),
                decisions::new_help_item("Plan trips and vacations", false, false),
                decisions::new_help_item("Water the idle plants", true, false)};
  const auto views = collect_help_item_views(dir.path(), e, list);
  ASSERT_EQ(views.size(), 4u);
  // A catalogue item is served by a workstream whose name ends in its key.
  EXPECT_EQ(views[0].workstream, "client-timesheet");
  EXPECT_EQ(views[0].wake, StreamWake::none);
  EXPECT_TRUE(views[0].has_pending_work);
  EXPECT_EQ(views[1].workstream, "meals");
  EXPECT_EQ(views[2].workstream, std::nullopt);
  EXPECT_EQ(views[2].wake, StreamWake::not_needed);
  EXPECT_FALSE(views[2].has_pending_work);
  EXPECT_EQ(views[3].workstream, std::nullopt);
}

}  // namespace
}  // namespace qm::services

namespace qm::services {
namespace {

TEST(WorkStreams, GoalsCardsAreRefusedWhileTheWeekScreenShowsThem) {
  qm::testing::TempDir dir;
  const base::Edition home = base::Edition::Hearthly;
  const auto write = [&](const std::string& name, const std::string& file, const std::string& text) {
    const auto path = workstream_dir(dir.path(), home, name) / file;
    dir.write(path.lexically_relative(dir.path()).string(), text);
  };
  const std::string week_refusal =
      "`biz-week-goals` asks no card while every stream has an open next step: the person reads the week's goals "
      "on the Week screen. Write them in each stream's `goals.md`, one line in `log.md`, and stop.";
  // No stream at all: refused; the month and year: always refused.
  EXPECT_EQ(stream_goal_card_refusal(dir.path(), home, "biz-week-goals"), week_refusal);
  EXPECT_EQ(stream_goal_card_refusal(dir.path(), home, "biz-month-year"),
            "`biz-month-year` asks no card: the person reads the month's and the year's goals on the Week screen. "
            "Write them in each stream's `goals-month-year.md`, one line in `log.md`, and stop.");

  write("site", "CHARTER.md", "---\narea: your-work-streams\n---\n# Site\n");
  write("shop", "CHARTER.md", "---\narea: your-work-streams\n---\n# Shop\n");
  write("site", "next-steps.md", "- [ ] call the bank\n");
  write("shop", "next-steps.md", "- [x] done already\n");
  EXPECT_EQ(stream_goal_card_refusal(dir.path(), home, "biz-week-goals"), std::nullopt);  // shop has none open
  write("shop", "next-steps.md", "- [x] done already\n  * [ ] order stock\n");
  EXPECT_EQ(stream_goal_card_refusal(dir.path(), home, "biz-week-goals"), week_refusal);

  // Other kinds, and other editions, are never refused.
  EXPECT_EQ(stream_goal_card_refusal(dir.path(), home, "biz-streams"), std::nullopt);
  EXPECT_EQ(stream_goal_card_refusal(dir.path(), home, "Biz-Week-Goals"), std::nullopt);
  EXPECT_EQ(stream_goal_card_refusal(dir.path(), base::Edition::Tallyfern, "biz-month-year"), std::nullopt);
}

}  // namespace
}  // namespace qm::services
