#include "core-lib/workers/rollup_workers.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include <chrono>
#include <fstream>
#include <thread>

#include "decisions/life_periods.h"
#include "platform/files.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::rollups {
namespace {

namespace fs = std::filesystem;

TEST(RollupDates, NamesAndStampsThatCarryADate) {
  struct Case {
    std::optional<CivilDate> (*read)(std::string_view);
    const char* text;
    std::optional<CivilDate> date;
  };
  const CivilDate mar5{2024, 3, 5};
  const Case cases[] = {
      {date_from_voice_note_name, "2024-03-05-140211", mar5},
      {date_from_voice_note_name, "2024-03-05", mar5},
      {date_from_voice_note_name, "20240305", std::nullopt},
      {date_from_voice_note_name, "memo-2024-03-05", std::nullopt},
      {date_from_voice_note_name, "memo-20240305-140211", mar5},
      {date_from_voice_note_name, "memo-20240305-140211-2", mar5},
      {date_from_voice_note_name, "import-20240305-140211-0a1b2c3d", mar5},
      {date_from_voice_note_name, "import-2024035-140211-0a1b2c3d", std::nullopt},
      {date_from_voice_note_name, "memo-20240230-140211", std::nullopt},
      {date_from_voice_note_name, "note-20240305-140211", std::nullopt},
      {date_from_voice_note_name, "2024-02-30-x", std::nullopt},
      {date_from_day_folder_name, "2024-03-05", mar5},
      {date_from_day_folder_name, "2024-03-05-a", std::nullopt},
      {date_from_rfc3339, "2024-03-05T23:30:00-08:00", mar5},
      {date_from_rfc3339, "2024-03-05", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.date) << c.text;
}

class RollupWorkersTest : public ::testing::Test {
 protected:
  void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string read(const std::string& rel) { return platform::read_file(notes_ / rel).value_or("<missing>"); }
  Result<RollupScanCounts> scan(LocalNow now) {
    return scan_for_new_rollups(registry_, notes_, [now] { return now; });
  }
  // A pending day note of January 2021.
  static std::string pending_day(int day) {
    return fmt::format(
        "---\ntype: daily-rollup\ndate: 2021-01-{:02}\nperiod: day\nrollup_status: pending\n"
        "rollup_version: v\ncreated_at: x\n---\n",
        day);
  }
  static Result<std::string> day_body(const fs::path&, const fs::path&, CivilDate day) {
    return fmt::format("# Day {}\n\n### Photos (2)\n", decisions::format_ymd(day));
  }
  Result<std::optional<std::string>> pass() {
    return use_backlog_ ? backlog_.process_next(registry_, notes_, nullptr, day_body)
                        : process_next_pending_rollup(registry_, notes_, nullptr, day_body);
  }
  bool use_backlog_ = false;
  PendingRollupBacklog backlog_;
  qm::testing::TempDir dir_;
  fs::path registry_ = dir_ / "Registry";
  fs::path notes_ = dir_ / "Notes";
};

TEST_F(RollupWorkersTest, ScanCreatesSkeletonsOfCompletePeriodsOnceAndLeavesNotesAlone) {
  auto nothing = scan({{2024, 3, 10}, 50000});
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, RollupScanCounts{});

  write(registry_ / "voice" / "2023-12-31-0900.md", "memo");
  write(registry_ / "alice" / "photos" / "a" / "IMG.md", "---\ncreated_at: 2024-03-05T23:30:00-08:00\n---\n");
  write(registry_ / "photos" / "b.md", "---\ncreated_at: [1]\n---\n");
  fs::create_directories(notes_ / "parsed-time-logs" / "2024-03-06");
  write(notes_ / "parsed-time-logs" / "2024-03-07", "a file, not a day");

  // On Monday 2024-03-11 at 03:00 the 10th's week is still in its grace.
  auto first = scan({{2024, 3, 11}, 3 * 3600});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, (RollupScanCounts{.total = 6, .daily = 3, .weekly = 1, .monthly = 1, .yearly = 1}));
  for (const char* rel : {"life/days/2023/12/31.md", "life/days/2024/03/05.md", "life/days/2024/03/06.md",
                          "life/weeks/2023/W52.md", "life/months/2023/12.md", "life/years/2023.md"}) {
    EXPECT_TRUE(read(rel).starts_with("---\ntype: ")) << rel;
  }
  EXPECT_FALSE(fs::exists(notes_ / "life/weeks/2024/W10.md"));
  EXPECT_FALSE(fs::exists(notes_ / "life/months/2024/03.md"));

  // An existing note, even a damaged one or a folder, is never rewritten;
  // a deleted one comes back.
  write(notes_ / "life/days/2024/03/05.md", "damaged");
  fs::remove(notes_ / "life/days/2024/03/06.md");
  fs::remove(notes_ / "life/days/2023/12/31.md");
  fs::create_directories(notes_ / "life/days/2023/12/31.md");
  auto second = scan({{2024, 3, 11}, 3 * 3600});
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (RollupScanCounts{.total = 1, .daily = 1}));
  EXPECT_EQ(read("life/days/2024/03/05.md"), "damaged");
}

// The notes as this daemon files them: recordings and imports under an
// identity's voice folder, photos under its media folder with the time taken.
TEST_F(RollupWorkersTest, ScanDatesTheNotesThisDaemonWrites) {
  write(registry_ / "alice" / "voice" / "2024" / "03" / "05" / "memo-20240305-140211.md", "---\n---\n");
  write(registry_ / "alice" / "voice" / "2024" / "03" / "06" / "import-20240306-090000-0a1b2c3d.md", "");
  write(registry_ / "alice" / "media" / "2024" / "03" / "07" / "IMG_1.md",
        "---\ncaptured_at: 2024-03-07T10:00:00+00:00\nmd_created_at: 2024-03-09T10:00:00+00:00\n---\n");
  write(registry_ / "alice" / "media" / "2024" / "03" / "08" / "IMG_2.md", "---\ncaptured_at: soon\n---\n");
  auto counts = scan({{2024, 3, 11}, 5 * 3600});
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->daily, 3u);
  for (const char* rel : {"life/days/2024/03/05.md", "life/days/2024/03/06.md", "life/days/2024/03/07.md"})
    EXPECT_TRUE(read(rel).starts_with("---\ntype: ")) << rel;
  EXPECT_FALSE(fs::exists(notes_ / "life/days/2024/03/08.md"));
}

// A history longer than one batch of new notes: every day, week, month and
// year is made, each once, and nothing else is left in their folders.
TEST_F(RollupWorkersTest, AScanOfALongHistoryMakesEveryNoteOnce) {
  const CivilDate first{2020, 1, 1};
  const int days = 700;
  for (int d = 0; d < days; ++d) {
    const CivilDate day = decisions::add_days(first, d);
    write(registry_ / "voice" / (decisions::format_ymd(day) + "-0900.md"), "memo");
  }
  auto counts = scan({{2022, 1, 1}, 12 * 3600});
  ASSERT_TRUE(counts) << counts.error().display();
  // 2020-01-01 to 2021-11-30: ISO weeks 1 of 2020 to 48 of 2021, 23 months, 2 years.
  EXPECT_EQ(*counts,
            (RollupScanCounts{.total = 700 + 101 + 23 + 2, .daily = 700, .weekly = 101, .monthly = 23, .yearly = 2}));
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(notes_ / "life")) files += entry.is_regular_file();
  EXPECT_EQ(files, counts->total);
  auto again = scan({{2022, 1, 1}, 12 * 3600});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, RollupScanCounts{});
}

TEST_F(RollupWorkersTest, ProcessorFinishesDaysBeforeWeeksOneNotePerPass) {
  write(registry_ / "voice" / "2021-01-04-1.md", "");
  write(registry_ / "voice" / "2021-01-05-1.md", "");
  ASSERT_TRUE(scan({{2022, 1, 12}, 50000}));
  // A note of another kind in the days folder, and a capitalised status, are never taken.
  write(notes_ / "life/days/x/odd.md",
        "---\ntype: weekly-rollup\nperiod: week\nrollup_status: pending\nrollup_version: v\ncreated_at: x\n---\n");
  write(notes_ / "life/days/x/caps.md",
        "---\ntype: daily-rollup\nperiod: day\nrollup_status: Pending\nrollup_version: v\ncreated_at: x\n---\n");

  // The same order one pass at a time from scratch and from the backlog.
  for (bool backlog : {false, true}) {
    SCOPED_TRACE(backlog ? "backlog" : "single pass");
    use_backlog_ = backlog;
    for (const char* rel : {"life/days/2021/01/04.md", "life/days/2021/01/05.md", "life/weeks/2021/W01.md",
                            "life/months/2021/01.md", "life/years/2021.md"}) {
      std::string note = platform::read_file(notes_ / rel).value();
      const auto at = note.find("rollup_status: done");
      if (at != std::string::npos) note.replace(at, 19, "rollup_status: pending");
      write(notes_ / rel, note);
    }
    std::vector<std::string> kinds;
    for (int i = 0; i < 10; ++i) {
      auto done = pass();
      ASSERT_TRUE(done) << done.error().display();
      if (!*done) break;
      kinds.push_back(**done);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"daily-rollup", "daily-rollup", "weekly-rollup", "monthly-rollup",
                                               "yearly-rollup"}));
  }
  const std::string day = read("life/days/2021/01/04.md");
  EXPECT_NE(day.find("rollup_status: done\n"), std::string::npos) << day;
  EXPECT_NE(day.find("lock: null\n"), std::string::npos) << day;
  EXPECT_EQ(day.find("lock_acquired_at"), std::string::npos) << day;
  EXPECT_NE(day.find("updated_at: "), std::string::npos) << day;
  EXPECT_TRUE(day.ends_with("---\n\n# Day 2021-01-04\n\n### Photos (2)\n")) << day;
  EXPECT_NE(read("life/weeks/2021/W01.md").find("- Total captures: 4\n- Days with captures: 2\n"), std::string::npos);
  EXPECT_NE(read("life/months/2021/01.md").find("- [Week 1](life/weeks/2021/W01.md) \n"), std::string::npos);
  EXPECT_NE(read("life/years/2021.md").find("- [January](life/months/2021/01.md) \n"), std::string::npos);
}

// The backlog reads the folders once for a run of passes: a note finished
// or changed by someone else meanwhile is skipped, one added meanwhile is
// taken once the list is spent, and a spent list that finds nothing says so.
// Notes written just before the reading are read again when taken; older
// ones are taken on the strength of their stamps, and one changed since is
// read again all the same.
TEST_F(RollupWorkersTest, BacklogTakesWhatIsStillPendingAndFindsNewNotesAfterTheList) {
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled);
    backlog_ = PendingRollupBacklog();
    fs::remove_all(notes_);
    use_backlog_ = true;
    for (int day : {4, 5, 6}) write(notes_ / fmt::format("life/days/2021/01/{:02}.md", day), pending_day(day));
    if (settled) std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
    auto first = pass();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(backlog_.size(), 2u);
    // The 5th was finished elsewhere; the 7th arrives after the reading.
    write(notes_ / "life/days/2021/01/05.md", "---\ntype: daily-rollup\nrollup_status: done\n---\n");
    write(notes_ / "life/days/2021/01/07.md", pending_day(7));
    int passes = 0;
    for (; passes < 5; ++passes) {
      auto done = pass();
      ASSERT_TRUE(done) << done.error().display();
      if (!*done) break;
    }
    EXPECT_EQ(passes, 2);  // the 6th from the list, then the 7th after a new reading
    for (int day : {4, 6, 7}) {
      EXPECT_NE(read(fmt::format("life/days/2021/01/{:02}.md", day)).find("rollup_status: done"), std::string::npos)
          << day;
    }
    EXPECT_EQ(read("life/days/2021/01/05.md"), "---\ntype: daily-rollup\nrollup_status: done\n---\n");
  }
}

// The backlog takes a note whose file is as it was at the reading without
// reading it again, and reads again one changed since, even when the
// change keeps its size.
TEST_F(RollupWorkersTest, BacklogReadsAgainANoteChangedSinceTheReadingOfTheSameSize) {
  use_backlog_ = true;
  for (int day : {4, 5, 6}) write(notes_ / fmt::format("life/days/2021/01/{:02}.md", day), pending_day(day));
  // Older than the clock's current tick, so that the reading may keep what it read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto first = pass();
  ASSERT_TRUE(first && *first);
  write(notes_ / "life/days/2021/01/05.md", pending_day(8));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pass());
  EXPECT_NE(read("life/days/2021/01/05.md").find("# Day 2021-01-08\n"), std::string::npos);
  EXPECT_NE(read("life/days/2021/01/06.md").find("# Day 2021-01-06\n"), std::string::npos);
}

// The reading after a run takes the notes it finished as finished only
// while their files hold exactly what it wrote: one set back to pending
// since is found and finished again, one still as written is left alone.
TEST_F(RollupWorkersTest, BacklogFindsAFinishedNoteSetBackToPendingAtItsNextReading) {
  use_backlog_ = true;
  for (int day : {4, 5}) write(notes_ / fmt::format("life/days/2021/01/{:02}.md", day), pending_day(day));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pass());
  const std::string fourth = read("life/days/2021/01/04.md");
  ASSERT_NE(fourth.find("rollup_status: done\n"), std::string::npos);
  write(notes_ / "life/days/2021/01/05.md", pending_day(9));
  auto again = pass();
  ASSERT_TRUE(again && *again) << (again ? "nothing pending" : again.error().display());
  EXPECT_NE(read("life/days/2021/01/05.md").find("# Day 2021-01-09\n"), std::string::npos);
  EXPECT_EQ(read("life/days/2021/01/04.md"), fourth);
  auto rest = pass();
  ASSERT_TRUE(rest);
  EXPECT_FALSE(*rest);
}

// A pass reads only the notes changed since the passes last read them: the
// notes it finished are known by the stamps their writes left, and the kinds
// before the one it takes are looked at whole, so that a day come by a pull
// or set back to pending in place is finished before any week.
TEST_F(RollupWorkersTest, APassReadsOnlyWhatChangedAndKeepsDaysBeforeWeeks) {
  use_backlog_ = true;
  for (int day : {4, 5, 6}) write(notes_ / fmt::format("life/days/2021/01/{:02}.md", day), pending_day(day));
  const std::string week =
      "---\ntype: weekly-rollup\nyear: 2021\nweek: 1\nperiod: week\nrollup_status: pending\n"
      "rollup_version: v\ncreated_at: x\n---\n";
  write(notes_ / "life/weeks/2021/W01.md", week);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
  std::vector<std::pair<std::string, std::size_t>> seen;       // each pass's kind and the notes read by then
  const auto run = [&] {
    auto done = pass();
    ASSERT_TRUE(done) << done.error().display();
    seen.emplace_back(done->value_or("none"), backlog_.notes_read());
  };
  for (int i = 0; i < 3; ++i) run();
  // The 7th comes by a pull; the 4th is set back to pending in place.
  write(notes_ / "life/days/2021/01/07.md", pending_day(7));
  {
    std::ofstream fourth(notes_ / "life/days/2021/01/04.md", std::ios::trunc);
    fourth << pending_day(4);
  }
  fs::remove(notes_ / "life/days/2021/01/06.md");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  for (int i = 0; i < 4; ++i) run();
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"daily-rollup", 3},  {"daily-rollup", 3}, {"daily-rollup", 3},  // one reading of the days
      {"daily-rollup", 5},  {"daily-rollup", 5},                       // the 4th and the 7th read again
      {"weekly-rollup", 6},                                            // the week read once
      {"none", 6}};
  EXPECT_EQ(seen, expected);
  EXPECT_NE(read("life/days/2021/01/07.md").find("rollup_status: done"), std::string::npos);
  EXPECT_EQ(backlog_.size(), 0u);
}

// A note of the rollup folders that cannot be read holds up no other: the
// pending notes around it are finished, and it is left as it is.
TEST_F(RollupWorkersTest, AnUnreadableNoteIsPassedOverAndTheOthersAreFinished) {
  const std::string damaged = "---\ntype: daily-rollup\nrollup_status: pending\n---\ncaf\xe9\n";
  write(notes_ / "life/days/2021/01/00.md", damaged);
  fs::create_directories(notes_ / "life/days/2021/01/folder.md");
  write(notes_ / "life/days/2021/01/04.md",
        "---\ntype: daily-rollup\ndate: 2021-01-04\nperiod: day\nrollup_status: pending\nrollup_version: v\n"
        "created_at: x\n---\n");
  write(notes_ / "life/weeks/2021/W01.md",
        "---\ntype: weekly-rollup\nyear: 2021\nweek: 1\nperiod: week\nrollup_status: pending\n"
        "rollup_version: v\ncreated_at: x\n---\n");
  for (bool backlog : {false, true}) {
    SCOPED_TRACE(backlog ? "backlog" : "single pass");
    use_backlog_ = backlog;
    std::vector<std::string> kinds;
    for (int i = 0; i < 5; ++i) {
      auto done = pass();
      ASSERT_TRUE(done) << done.error().display();
      if (!*done) break;
      kinds.push_back(**done);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"daily-rollup", "weekly-rollup"}));
    for (const char* rel : {"life/days/2021/01/04.md", "life/weeks/2021/W01.md"}) {
      std::string note = read(rel);
      EXPECT_NE(note.find("rollup_status: done"), std::string::npos) << rel;
      note.replace(note.find("rollup_status: done"), 19, "rollup_status: pending");
      write(notes_ / rel, note);
    }
  }
  EXPECT_EQ(read("life/days/2021/01/00.md"), damaged);

  // A FIFO under a note's name, among the rollups or the photo notes, is
  // passed over at once by the processor and the watcher alike.
  qm::testing::StuckFifo rollup_fifo(notes_ / "life/days/2021/01/01.md");
  fs::create_directories(registry_ / "alice/media/2021/01/09");
  qm::testing::StuckFifo photo_fifo(registry_ / "alice/media/2021/01/09/IMG.md");
  const auto started = std::chrono::steady_clock::now();
  auto done = pass();
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(*done, std::optional<std::string>("daily-rollup"));
  EXPECT_TRUE(scan({{2021, 3, 1}, 50000}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Links among the rollup folders that lead outside the notes folder carry no
// write there: the watcher makes no note through them and the processor
// leaves a pending note they lead to as it is.
TEST_F(RollupWorkersTest, LinksLeadingOutsideTheNotesFolderAreNotWrittenThrough) {
  const fs::path outside = dir_ / "outside";
  const std::string pending =
      "---\ntype: daily-rollup\ndate: 2021-01-04\nperiod: day\nrollup_status: pending\nrollup_version: v\n"
      "created_at: x\n---\n";
  write(outside / "pending.md", pending);
  fs::create_directories(notes_ / "life/days");
  fs::create_symlink(outside, notes_ / "life/days/elsewhere");
  fs::create_directories(outside / "year");
  fs::create_symlink(outside / "year", notes_ / "life/days/2021");
  write(registry_ / "voice" / "2021-01-05-1.md", "");

  auto counts = scan({{2021, 3, 1}, 50000});
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->daily, 0u);
  EXPECT_EQ(counts->weekly, 1u);
  EXPECT_TRUE(fs::is_empty(outside / "year"));
  for (int i = 0; i < 4; ++i) {
    auto done = pass();
    ASSERT_TRUE(done) << done.error().display();
    if (!*done) break;
  }
  EXPECT_EQ(platform::read_file(outside / "pending.md").value_or(""), pending);
}

TEST_F(RollupWorkersTest, AFailedBodyLeavesTheNoteLockedForTheReconciler) {
  write(notes_ / "life/weeks/2024/W05.md",
        "---\ntype: weekly-rollup\nyear: 2024\nperiod: week\nrollup_status: pending\nrollup_version: v\n"
        "lock: old:1:1\ncreated_at: x\n---\n\nold body\n");
  auto failed = pass();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Missing week");
  const std::string note = read("life/weeks/2024/W05.md");
  EXPECT_NE(note.find("rollup_status: processing\n"), std::string::npos) << note;
  EXPECT_NE(note.find("lock_acquired_at: "), std::string::npos) << note;
  EXPECT_EQ(note.find("lock: old:1:1"), std::string::npos) << note;
  EXPECT_TRUE(note.ends_with("\nold body\n")) << note;
  auto again = pass();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

// A batch takes notes of one kind only, so that every child is finished
// before its parent is built; a note that fails does not hold up the others.
TEST_F(RollupWorkersTest, ABatchFinishesTheNotesOfOneKindAndReportsEachFailure) {
  for (const char* day : {"2021-01-04-1.md", "2021-01-05-1.md", "2021-01-12-1.md"})
    write(registry_ / "voice" / day, "");
  ASSERT_TRUE(scan({{2022, 1, 12}, 50000}));
  write(notes_ / "life/weeks/2021/broken.md",
        "---\ntype: weekly-rollup\nyear: 2021\nperiod: week\nrollup_status: pending\nrollup_version: v\n"
        "created_at: x\n---\n");
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> batches;
  for (int i = 0; i < 10; ++i) {
    auto batch = backlog_.process_batch(registry_, notes_, nullptr, day_body, 64);
    ASSERT_TRUE(batch) << batch.error().display();
    if (!*batch) break;
    batches.emplace_back((*batch)->kind, (*batch)->finished, (*batch)->failures.size());
    if (!(*batch)->failures.empty()) {
      EXPECT_EQ((*batch)->failures.front().message(), "Missing week");
    }
  }
  using Batch = std::tuple<std::string, std::size_t, std::size_t>;
  EXPECT_EQ(batches,
            (std::vector<Batch>{
                {"daily-rollup", 3, 0}, {"weekly-rollup", 2, 1}, {"monthly-rollup", 1, 0}, {"yearly-rollup", 1, 0}}));
  EXPECT_NE(read("life/weeks/2021/W01.md").find("- Total captures: 4\n- Days with captures: 2\n"), std::string::npos);
  EXPECT_NE(read("life/weeks/2021/broken.md").find("rollup_status: processing\n"), std::string::npos);
}

// A backlog on several threads writes what it writes on one: the same
// notes, the same bodies, the same failures, days before their weeks.
TEST_F(RollupWorkersTest, ABacklogOnSeveralThreadsFinishesWhatOneThreadDoes) {
  // Seventy days: a batch of 64 days is replaced in two halves on several threads.
  for (int day = 0; day < 70; ++day) {
    const auto date = decisions::add_days(CivilDate{2021, 1, 1}, day);
    write(registry_ / "voice" / (decisions::format_ymd(date) + "-1.md"), "");
  }
  ASSERT_TRUE(scan({{2022, 1, 12}, 50000}));
  write(notes_ / "life/weeks/2021/broken.md",
        "---\ntype: weekly-rollup\nyear: 2021\nperiod: week\nrollup_status: pending\nrollup_version: v\n"
        "created_at: x\n---\n");
  const fs::path other = dir_ / "Other";
  fs::copy(notes_, other, fs::copy_options::recursive);
  const auto drain = [&](PendingRollupBacklog& backlog, const fs::path& notes) {
    std::vector<std::tuple<std::string, std::size_t, std::vector<std::string>>> batches;
    for (int i = 0; i < 20; ++i) {
      auto batch = backlog.process_batch(registry_, notes, nullptr, day_body, 64);
      EXPECT_TRUE(batch) << batch.error().display();
      if (!batch || !*batch) break;
      std::vector<std::string> failures;
      for (const Error& failure : (*batch)->failures) failures.push_back(failure.display());
      batches.emplace_back((*batch)->kind, (*batch)->finished, std::move(failures));
    }
    return batches;
  };
  PendingRollupBacklog many(4);
  const auto on_one = drain(backlog_, notes_);
  EXPECT_EQ(drain(many, other), on_one);
  ASSERT_EQ(on_one.size(), 5u);  // two batches of days, one of weeks, the months, the year
  EXPECT_EQ(std::get<1>(on_one.front()), 64u);
  // Each note as the one thread wrote it, but for when.
  const auto timeless = [](std::string text) {
    for (const char* key : {"updated_at: ", "lock_acquired_at: ", "lock: "}) {
      if (auto at = text.find(key); at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    }
    return text;
  };
  std::size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(notes_)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), notes_);
    EXPECT_EQ(timeless(platform::read_file(other / rel).value_or("<missing>")),
              timeless(platform::read_file(entry.path()).value_or("")))
        << rel;
    ++compared;
  }
  EXPECT_EQ(compared, 70u + 11u + 1u + 3u + 1u);  // days, weeks (and the broken one), months, the year
  EXPECT_NE(platform::read_file(other / "life/weeks/2021/broken.md").value_or("").find("rollup_status: processing\n"),
            std::string::npos);
}

// A note that is finished is replaced once: while its body is built it is
// still the pending note the pass found, with no lock written before.
TEST_F(RollupWorkersTest, AFinishedNoteIsWrittenOnceWithNoLockBeforeIt) {
  const std::string pending =
      "---\ntype: daily-rollup\ndate: 2024-02-05\nperiod: day\nrollup_status: pending\nrollup_version: v\n"
      "created_at: x\n---\n\nskeleton\n";
  write(notes_ / "life/days/2024/02/05.md", pending);
  std::string seen;
  const DailyBodyBuilder looking = [&](const fs::path&, const fs::path&, CivilDate) -> Result<std::string> {
    seen = read("life/days/2024/02/05.md");
    return std::string("# Day\n");
  };
  auto done = process_next_pending_rollup(registry_, notes_, nullptr, looking);
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(seen, pending);
  const std::string note = read("life/days/2024/02/05.md");
  EXPECT_NE(note.find("rollup_status: done\n"), std::string::npos) << note;
  EXPECT_TRUE(note.ends_with("---\n\n# Day\n")) << note;
}

// A note the run finished is known by the stamp its write left, and any
// change to it since, however soon after the write, is still seen: the
// next reading of the folders finds one set back to pending in place with
// as many bytes, and one replaced by a link to a pending note; a parent
// counts its children as their files now hold them (one rewritten in place
// with other counts, one now a link, one removed).
TEST_F(RollupWorkersTest, ChangesRightAfterAWriteAreSeenByTheNextReadingAndByTheParents) {
  const auto day_path = [&](int day) { return notes_ / fmt::format("life/days/2021/01/{:02}.md", day); };
  const auto same_size = [&](int day, std::string text) {
    const std::string now = read(fmt::format("life/days/2021/01/{:02}.md", day));
    EXPECT_LE(text.size(), now.size());
    text.resize(now.size(), ' ');
    write(day_path(day), text);  // in place: the same file, truncated and written again
  };
  for (int day : {4, 5, 6}) write(day_path(day), pending_day(day));
  {
    auto days = backlog_.process_batch(registry_, notes_, nullptr, day_body, 64);
    ASSERT_TRUE(days && *days);
    EXPECT_EQ((*days)->finished, 3u);
  }
  const auto inode_before = platform::file_id(day_path(4));
  same_size(4, pending_day(4) + "\nset back\n");
  ASSERT_EQ(platform::file_id(day_path(4)), inode_before);
  write(notes_ / "elsewhere/pending.md", pending_day(5));
  fs::remove(day_path(5));
  fs::create_symlink(notes_ / "elsewhere/pending.md", day_path(5));
  fs::remove(day_path(6));
  {
    auto again = backlog_.process_batch(registry_, notes_, nullptr, day_body, 64);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->finished, 2u);  // the 4th and, through its link, the 5th
  }
  EXPECT_NE(read("life/days/2021/01/04.md").find("rollup_status: done\n"), std::string::npos);
  EXPECT_NE(read("elsewhere/pending.md").find("rollup_status: done\n"), std::string::npos);

  // The parents: the days finished, then changed before their week is built.
  write(day_path(6), pending_day(6));
  write(notes_ / "life/weeks/2021/W01.md",
        "---\ntype: weekly-rollup\nyear: 2021\nweek: 1\nperiod: week\nrollup_status: pending\nrollup_version: v\n"
        "created_at: x\n---\n");
  fs::remove(day_path(5));
  write(day_path(5), pending_day(5));
  {
    auto days = backlog_.process_batch(registry_, notes_, nullptr, day_body, 64);
    ASSERT_TRUE(days && *days);
    ASSERT_EQ((*days)->kind, "daily-rollup");
    EXPECT_EQ((*days)->finished, 2u);  // the 5th and the 6th
  }
  std::string fifth = read("life/days/2021/01/05.md");
  same_size(5, fifth.replace(fifth.find("(2)"), 3, "(7)"));
  std::string sixth = read("life/days/2021/01/06.md");
  write(notes_ / "elsewhere/done.md", sixth.replace(sixth.find("(2)"), 3, "(5)"));
  fs::remove(day_path(4));
  fs::create_symlink(notes_ / "elsewhere/done.md", day_path(4));
  fs::remove(day_path(6));
  auto week = backlog_.process_batch(registry_, notes_, nullptr, day_body, 64);
  ASSERT_TRUE(week && *week);
  EXPECT_EQ((*week)->kind, "weekly-rollup");
  EXPECT_NE(read("life/weeks/2021/W01.md").find("- Total captures: 12\n- Days with captures: 2\n"), std::string::npos)
      << read("life/weeks/2021/W01.md");
}

// Once the rollup folders are settled, a pass with nothing changed walks no
// folder and reads no note; each change made since (a note set back to
// pending in place, one come by a pull into a new folder, one made while a
// pass runs, one removed) costs the walk of its kind's folder and the read
// of that note only, and days still come before weeks.
TEST_F(RollupWorkersTest, APassAfterNoChangeWalksNothingAndAChangeCostsItsOwnRead) {
  const auto day_path = [&](int month, int day) {
    return notes_ / fmt::format("life/days/2021/{:02}/{:02}.md", month, day);
  };
  for (int day : {4, 5}) write(day_path(1, day), pending_day(day));
  write(notes_ / "life/weeks/2021/W01.md",
        "---\ntype: weekly-rollup\nyear: 2021\nweek: 1\nperiod: week\nrollup_status: pending\nrollup_version: v\n"
        "created_at: x\n---\n");
  write(notes_ / "life/months/2021/01.md",
        "---\ntype: monthly-rollup\nyear: 2021\nmonth: 1\nperiod: month\nrollup_status: pending\n"
        "rollup_version: v\ncreated_at: x\n---\n");
  write(notes_ / "life/years/2021.md",
        "---\ntype: yearly-rollup\nyear: 2021\nperiod: year\nrollup_status: pending\nrollup_version: v\n"
        "created_at: x\n---\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the clock's tick
  int made_during = 0;                                         // the day bodies built so far
  const DailyBodyBuilder daily = [&](const fs::path& r, const fs::path& n, CivilDate day) {
    if (++made_during == 1) write(day_path(1, 8), pending_day(8));  // arrives while the first pass runs
    return day_body(r, n, day);
  };
  const auto pass_kind = [&] {
    auto done = backlog_.process_next(registry_, notes_, nullptr, daily);
    EXPECT_TRUE(done) << done.error().display();
    return done ? done->value_or("none") : "failed";
  };
  std::vector<std::string> kinds;
  for (int i = 0; i < 6; ++i) kinds.push_back(pass_kind());
  EXPECT_EQ(kinds, (std::vector<std::string>{"daily-rollup", "daily-rollup", "daily-rollup", "weekly-rollup",
                                             "monthly-rollup", "yearly-rollup"}));
  // Settled: what the last writes left is walked once more, then nothing.
  EXPECT_EQ(pass_kind(), "none");
  const std::size_t walks = backlog_.folder_walks(), reads = backlog_.notes_read();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pass_kind(), "none");
  EXPECT_EQ(backlog_.folder_walks(), walks);
  EXPECT_EQ(backlog_.notes_read(), reads);

  // Set back to pending in place, then a pull into a folder not there before.
  {
    std::ofstream fourth(day_path(1, 4), std::ios::trunc);
    fourth << pending_day(4);
  }
  // Past the clock's tick: a note read within the tick of its change is read
  // once more when it is taken.
  const auto past_the_tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  past_the_tick();
  EXPECT_EQ(pass_kind(), "daily-rollup");
  EXPECT_EQ(backlog_.notes_read(), reads + 1);
  write(day_path(2, 1), pending_day(1));
  write(notes_ / "life/weeks/2021/W05.md",
        "---\ntype: weekly-rollup\nyear: 2021\nweek: 5\nperiod: week\nrollup_status: pending\nrollup_version: v\n"
        "created_at: x\n---\n");
  past_the_tick();
  EXPECT_EQ(pass_kind(), "daily-rollup");
  EXPECT_EQ(pass_kind(), "weekly-rollup");
  EXPECT_EQ(backlog_.notes_read(), reads + 3);
  EXPECT_NE(read("life/days/2021/02/01.md").find("rollup_status: done"), std::string::npos);

  // A removed note is forgotten; nothing else is read.
  EXPECT_EQ(pass_kind(), "none");
  fs::remove(day_path(1, 5));
  EXPECT_EQ(pass_kind(), "none");
  EXPECT_EQ(backlog_.notes_read(), reads + 3);
  const std::size_t settled = backlog_.folder_walks();
  EXPECT_EQ(pass_kind(), "none");
  EXPECT_EQ(backlog_.folder_walks(), settled);
}

}  // namespace
}  // namespace qm::workers::rollups
