#include "core-lib/services/setup/setup_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "core-lib/services/setup/help_list_file.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using decisions::HelpCadenceKind;

void write_record_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

LocalTime at(std::string_view minute) { return *parse_minute_time(minute); }

TEST(SetupRecord, ReadsItsCountersLeniently) {
  qm::testing::TempDir tmp;
  EXPECT_EQ(read_setup_state(tmp.path()), SetupState{});
  const fs::path record = setup_record_path(tmp.path());
  struct Case {
    std::string front;
    SetupState state;
  };
  const std::vector<Case> cases = {
      {"attempts: +2\nlast_round_at: 2026-11-02T08:30", {2, at("2026-11-02T08:30"), std::nullopt, std::nullopt}},
      {"attempts: two\nfinished_at: 2026-11-02T08:30", {0, std::nullopt, at("2026-11-02T08:30"), std::nullopt}},
      {"attempts: -1\ngave_up_at: 2026-11-02T08:30:00", {}},
      {"attempts: 99999999999", {}},
  };
  for (const Case& c : cases) {
    write_record_file(record, "---\nrecord: setting-up\n" + c.front + "\n---\n");
    EXPECT_EQ(read_setup_state(tmp.path()), c.state) << c.front;
  }
}

TEST(SetupRecord, SaysWhereEachPartStands) {
  SetupPart ready{.label = "Goals for the week",
                  .name = "biz-week-goals",
                  .regular_time = HelpCadenceKind::weekly,
                  .workstream = "biz-week-goals",
                  .first_question_asked = true,
                  .wake = WakeState::set};
  SetupPart bare{.label = "Draft proposals", .name = "biz-proposals"};
  SetupPart unbooked = ready;
  unbooked.wake = WakeState::not_set;
  unbooked.first_question_asked = false;
  const SetupState state{.attempts = 1, .finished_at = at("2026-11-02T09:05")};
  EXPECT_EQ(setup_record_text(state, {ready, bare, unbooked}),
            "---\nrecord: setting-up\nattempts: 1\nfinished_at: 2026-11-02T09:05\n---\n"
            "# Setting up what you ticked\n\n"
            "Each line in `what-i-help-with.md` that is ticked, and where its setup stands. Kept by the app.\n\n"
            "- [x] Goals for the week \u2014 workstream `biz-week-goals`, wakes weekly, Mondays at 08:00, first "
            "question asked\n"
            "- [ ] Draft proposals \u2014 no workstream yet, first question not asked yet\n"
            "- [ ] Goals for the week \u2014 workstream `biz-week-goals`, wake-up not set yet, first question not "
            "asked yet\n");
}

TEST(SetupRecord, IsWrittenOnlyWhenItChanged) {
  qm::testing::TempDir tmp;
  const fs::path record = setup_record_path(tmp.path());
  write_setup_record(tmp.path(), {}, {});  // creates Notes/hearthly
  ASSERT_TRUE(fs::exists(record));
  const auto first = fs::last_write_time(record);
  fs::last_write_time(record, first - std::chrono::hours(1));
  write_setup_record(tmp.path(), {}, {});
  EXPECT_EQ(fs::last_write_time(record), first - std::chrono::hours(1));
  record_setup_round(tmp.path(), base::Edition::Hearthly, at("2026-11-02T10:00"));
  EXPECT_EQ(read_setup_state(tmp.path()), (SetupState{1, at("2026-11-02T10:00"), std::nullopt, std::nullopt}));
}

TEST(RegularTimes, FallOnTheirDayStrictlyAfterNow) {
  // 2026-11-02 is a Monday.
  const std::vector<std::tuple<HelpCadenceKind, std::string, std::int64_t, std::string>> cases = {
      {HelpCadenceKind::weekly, "2026-11-02T07:59", 59, "2026-11-02T08:00"},
      {HelpCadenceKind::weekly, "2026-11-02T08:00", 0, "2026-11-09T08:00"},
      {HelpCadenceKind::weekly, "2026-11-08T23:00", 0, "2026-11-09T08:00"},
      {HelpCadenceKind::monthly, "2026-11-01T07:30", 0, "2026-11-01T08:00"},
      {HelpCadenceKind::monthly, "2026-11-01T08:00", 0, "2026-12-01T08:00"},
      {HelpCadenceKind::monthly, "2026-01-31T10:00", 0, "2026-02-01T08:00"},
      {HelpCadenceKind::monthly, "2026-12-15T10:00", 0, "2027-01-01T08:00"},
      {HelpCadenceKind::week_goals, "2026-11-02T08:00", 0, "2026-11-03T08:00"},
      {HelpCadenceKind::week_goals, "2026-11-02T07:00", 0, "2026-11-02T08:00"},
      {HelpCadenceKind::week_ahead, "2026-11-07T08:59", 59, "2026-11-07T09:00"},
      {HelpCadenceKind::week_ahead, "2026-11-07T09:00", 0, "2026-11-14T09:00"},
      {HelpCadenceKind::week_ahead, "2026-11-08T09:00", 0, "2026-11-14T09:00"},
  };
  for (const auto& [time, now, extra, expected] : cases) {
    LocalTime t = at(now);
    t.seconds += extra;
    EXPECT_EQ(write_minute_time(next_regular_time(time, t)), expected) << now;
  }
}

TEST(SetupParts, ComeFromTheTickedLinesAndTheVault) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  EXPECT_EQ(setup_progress_line(vault, base::Edition::Hearthly), std::nullopt);  // no list
  decisions::HelpList list;
  list.list = decisions::HelpListKind::business;
  list.items = {decisions::new_help_item("Goals for the week, followed up day by day", true, false),
                decisions::new_help_item("Draft proposals and quotes", true, false),
                decisions::new_help_item("Write weekly status updates for each client", true, false),
                decisions::new_help_item("Find and follow up new clients", false, false)};
  ASSERT_EQ(write_help_list(vault, list), std::nullopt);
  const fs::path streams = vault / "Notes/hearthly/workstreams";
  // biz-week-goals: made, with a job, its wake-up not booked; biz-proposals: made and
  // carded; biz-client-status: made under a longer name, nothing asked yet.
  write_record_file(streams / "biz-week-goals/CHARTER.md", "---\nrecord: workstream\n---\n# Goals\n");
  write_record_file(streams / "biz-week-goals/queue/2026-11-02-first.md", "---\nstatus: open\n---\n");
  write_record_file(streams / "biz-proposals/CHARTER.md", "---\nrecord: workstream\n---\n# Proposals\n");
  write_record_file(vault / "Registry/me/questions/p.md", "---\nstatus: open\nworkstream: biz-proposals\n---\n");
  write_record_file(streams / "acme-biz-client-status/CHARTER.md", "---\nrecord: workstream\n---\n# Status\n");
  const auto parts = collect_work_streams(vault, base::Edition::Hearthly, *read_help_list(vault));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "biz-week-goals");
  EXPECT_EQ(parts[0].workstream, "biz-week-goals");
  EXPECT_EQ(parts[0].regular_time, HelpCadenceKind::week_goals);
  EXPECT_EQ(parts[0].wake, WakeState::not_set);
  EXPECT_TRUE(parts[0].first_question_asked);
  EXPECT_EQ(parts[1].workstream, "biz-proposals");
  EXPECT_EQ(parts[1].wake, WakeState::not_needed);
  EXPECT_TRUE(parts[1].first_question_asked);
  EXPECT_TRUE(part_ready(parts[1]));
  EXPECT_EQ(parts[2].workstream, "acme-biz-client-status");
  EXPECT_FALSE(parts[2].first_question_asked);
  EXPECT_EQ(setup_progress_line(vault, base::Edition::Hearthly),
            "Setting up what you ticked: 1 of 3 ready. The rest follow by themselves.");
}

}  // namespace
}  // namespace qm::services
