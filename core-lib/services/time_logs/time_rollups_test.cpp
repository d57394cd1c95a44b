#include "core-lib/services/time_logs/time_rollups.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/log_capture.h"
#include "platform/testing/stuck_fifo.h"
#include "platform/testing/temp_dir.h"

namespace qm::time_logs {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string date;
  double hours;
  std::string gmt;  // empty: no gmtTimestamp
  std::string client = "Rovu";
  std::string project = "Site";
  std::string category = "Dev";
};

std::string data_file(const std::vector<Entry>& entries, std::string factor = "") {
  std::string out = R"({"metadata":{"sourceHash":"h","parseStatus":"OK")";
  if (!factor.empty()) out += ",\"reportingFactor\":" + factor;
  out += "},\"entries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (i > 0) out += ",";
    out += fmt::format(R"({{"date":"{}","hours":{},"client":"{}","project":"{}","category":"{}")", e.date, e.hours,
                       e.client, e.project, e.category);
    if (!e.gmt.empty()) out += fmt::format(R"(,"gmtTimestamp":"{}")", e.gmt);
    out += "}";
  }
  return out + "]}";
}

// "date hour tracked reported count" per record.
std::vector<std::string> summary(const std::vector<HourlyTimeRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records)
    out.push_back(fmt::format("{}-{:02}-{:02} {} {} {} {} {}", r.date.year, r.date.month, r.date.day, r.hour, r.client,
                              r.tracked_minutes, r.reported_minutes, r.entry_count));
  return out;
}

TEST(TimeRollupHours, SplitsEntriesBackFromTheirEndTime) {
  struct Case {
    std::string name;
    Entry entry;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"over two hours",
       {"2024-03-05", 1.5, "2024-03-05 10:30"},
       {"2024-03-05 9 Rovu 60 60 1", "2024-03-05 10 Rovu 30 30 1"}},
      {"late evening", {"2024-03-05", 0.5, "2024-03-05 23:45"}, {"2024-03-05 23 Rovu 30 30 1"}},
      {"held at midnight",
       {"2024-03-05", 2, "2024-03-05 00:30"},
       {"2024-03-05 0 Rovu 60 60 1", "2024-03-05 1 Rovu 60 60 1"}},
      {"past 24:00 dropped", {"2024-03-05", 1, "2024-03-05 24:30"}, {"2024-03-05 23 Rovu 30 30 1"}},
      {"seconds ignored", {"2024-03-05", 0.5, "2024-03-05 09:30:00"}, {"2024-03-05 9 Rovu 30 30 1"}},
      {"plus sign", {"2024-03-05", 0.5, "2024-03-05 +9:+30"}, {"2024-03-05 9 Rovu 30 30 1"}},
      {"date from the date key", {"2024-03-07", 0.5, "2024-03-05 09:30"}, {"2024-03-07 9 Rovu 30 30 1"}},
      {"no space", {"2024-03-05", 1, "2024-03-05T09:30"}, {}},
      {"two spaces", {"2024-03-05", 1, "2024-03-05  09:30"}, {}},
      {"negative hour", {"2024-03-05", 1, "2024-03-05 -9:30"}, {}},
      {"hour too large", {"2024-03-05", 1, "2024-03-05 4294967296:00"}, {}},
      {"no time", {"2024-03-05", 1, ""}, {}},
      {"zero hours", {"2024-03-05", 0, "2024-03-05 09:30"}, {}},
      {"bad date", {"2024-02-30", 1, "2024-02-30 09:30"}, {}},
  };
  for (const Case& c : cases) {
    auto records = hourly_records_of_text(data_file({c.entry}));
    ASSERT_TRUE(records) << c.name;
    EXPECT_EQ(summary(*records), c.records) << c.name;
  }
}

TEST(TimeRollupHours, FactorAppliesToItsOwnFileAndFilesStaySeparate) {
  qm::testing::TempDir dir;
  const Entry e{"2024-03-05", 1, "2024-03-05 10:00"};
  dir.write("a/data.json", data_file({e}, "0.5"));
  dir.write("b/data.json", data_file({e}));
  dir.write("c/data.json", "{\"metadata\":{\"sourceHash\":\"h\"},\"entries\":[]}");  // no parseStatus
  dir.write("d/data/data.json", data_file({e}));                                     // "data" folders skipped
  dir.write("e/Data.json", data_file({e}));
  dir.write("e/data.json.bak", data_file({e}));
  dir.write("f/data.json", data_file({e}) + " x");
  testing::LogCapture log;
  EXPECT_EQ(summary(collect_hourly_records(dir.path())),
            (std::vector<std::string>{"2024-03-05 9 Rovu 60 30 1", "2024-03-05 9 Rovu 60 60 1"}));
  const auto warnings = log.at(log::Level::warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].find("Failed to parse " + (dir / "c/data.json").string() + ": missing field `parseStatus`"), 0u)
      << warnings[0];
  EXPECT_EQ(warnings[1].find("Failed to parse " + (dir / "f/data.json").string() + ": trailing characters"), 0u)
      << warnings[1];
}

std::string read_rollup(const fs::path& p) { return qm::testing::TempDir::read(p); }

TEST(TimeRollups, WritesDayWeekMonthYearAndPivotFiles) {
  qm::testing::TempDir vault;
  vault.write("parsed-time-logs/2024/a/data.json",
              data_file({{"2024-03-05", 0.75, "2024-03-05 09:45"},
                         {"2024-12-30", 1, "2024-12-30 11:00", "Beta", "Web,Shop", "Ops"},
                         {"2024-01-01", 0.5, "2024-01-01 08:30", "Beta", "Web,Shop", "Ops"}},
                        "0.5"));
  auto counts = generate_time_rollups(vault.path());
  ASSERT_TRUE(counts) << counts.error().display();
  // 3 days x 2, 3 weeks, 3 months, 2 year tables, 3 pivots.
  EXPECT_EQ(*counts, (RollupCounts{17, 0}));
  const fs::path r = vault / "life/time-tracking-rollups";

  EXPECT_EQ(read_rollup(r / "by-day/2024-03-05.csv"),
            "date,hour,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024-03-05,9,Rovu,Site,Dev,45.0,22.5,1");
  EXPECT_EQ(read_rollup(r / "by-day/2024-03-05.md"),
            "---\ntype: time-rollup-day\ndate: \"2024-03-05\"\ntracked_mins: 45.0\nreported_mins: 22.5\n"
            "tracked_hours: 0.75\nreported_hours: 0.38\nentry_count: 1\n---\n\n# Time Rollup: 2024-03-05\n\n"
            "**Total Tracked:** 45.0 minutes (0.75 hours)\n**Total Reported:** 22.5 minutes (0.38 hours)\n\n"
            "## By Hour\n\n| Hour | Client | Project | Category | Tracked | Reported |\n"
            "|------|--------|---------|----------|---------|----------|\n"
            "| 09:00 | Rovu | Site | Dev | 45m | 22m |\n");
  // 2024-12-30 is a Monday of ISO week 1 of 2025; names with commas stay unquoted.
  EXPECT_EQ(read_rollup(r / "by-week/2025-W01.csv"),
            "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024-12-30,Mon,Beta,Web,Shop,Ops,60.0,30.0,1");
  EXPECT_EQ(read_rollup(r / "by-week/2024-W10.csv"),
            "date,day_of_week,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024-03-05,Tue,Rovu,Site,Dev,45.0,22.5,1");
  EXPECT_TRUE(fs::exists(r / "by-month/2024-12.csv"));
  // In the year's table it is week 1 of 2024, beside 2024-01-01.
  EXPECT_EQ(read_rollup(r / "by-year/2024-weekly.csv"),
            "year,week,week_start,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024,1,2024-01-01,Beta,Web,Shop,Ops,90.0,45.0,2\n"
            "2024,10,2024-03-05,Rovu,Site,Dev,45.0,22.5,1");
  EXPECT_EQ(read_rollup(r / "by-year/2024-monthly.csv"),
            "year,month,month_start,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024,1,2024-01-01,Beta,Web,Shop,Ops,30.0,15.0,1\n"
            "2024,3,2024-03-01,Rovu,Site,Dev,45.0,22.5,1\n"
            "2024,12,2024-12-01,Beta,Web,Shop,Ops,60.0,30.0,1");
  EXPECT_EQ(read_rollup(r / "pivot/clients-by-month.csv"),
            "period,Beta (tracked_hrs),Beta (reported_hrs),Rovu (tracked_hrs),Rovu (reported_hrs)\n"
            "2024-01,0.5,0.2,0.0,0.0\n2024-03,0.0,0.0,0.8,0.4\n2024-12,1.0,0.5,0.0,0.0");

  // Nothing changed: nothing written, modification times kept. A file
  // removed by hand comes back.
  struct stat before {};
  ASSERT_EQ(::stat((r / "by-day/2024-03-05.md").c_str(), &before), 0);
  fs::remove(r / "pivot/projects-by-month.csv");
  EXPECT_EQ(*generate_time_rollups(vault.path()), (RollupCounts{1, 16}));
  EXPECT_EQ(*generate_time_rollups(vault.path()), (RollupCounts{0, 17}));
  struct stat after {};
  ASSERT_EQ(::stat((r / "by-day/2024-03-05.md").c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// A FIFO named data.json (or one a note's name leads to) holds up nothing:
// it is passed over at once, and the other files' hours are rolled up.
TEST(TimeRollups, AFifoInPlaceOfADataFileIsPassedOverAtOnce) {
  qm::testing::TempDir vault;
  vault.write("parsed-time-logs/a/data.json", data_file({{"2024-03-05", 1, "2024-03-05 10:00"}}));
  fs::create_directories(vault / "parsed-time-logs/b");
  qm::testing::StuckFifo fifo(vault / "parsed-time-logs/b/data.json");
  const auto started = std::chrono::steady_clock::now();
  auto counts = generate_time_rollups(vault.path());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(read_rollup(vault / "life/time-tracking-rollups/by-day/2024-03-05.csv"),
            "date,hour,client,project,category,tracked_mins,reported_mins,entry_count\n"
            "2024-03-05,9,Rovu,Site,Dev,60.0,60.0,1");
}

TEST(TimeRollups, PivotsSortBytewiseAndRoundTiesToEven) {
  std::vector<HourlyTimeRecord> records = {
      {{2023, 12, 4}, 9, "alpha", "unknown", "uncategorized", 15, 15, 1},    // 0.25 h
      {{2024, 1, 8}, 9, "Zeta", "unknown", "uncategorized", 45, 45, 1},      // 0.75 h
      {{2024, 1, 9}, 9, "Zeta", "unknown", "uncategorized", 29.5, 30.5, 1},  // the note rounds 30m and 30m
  };
  qm::testing::TempDir dir;
  ASSERT_TRUE(write_time_pivots(records, dir.path()));
  EXPECT_EQ(read_rollup(dir / "pivot/clients-by-month.csv"),
            "period,Zeta (tracked_hrs),Zeta (reported_hrs),alpha (tracked_hrs),alpha (reported_hrs)\n"
            "2023-12,0.0,0.0,0.2,0.2\n2024-01,1.2,1.3,0.0,0.0");
  ASSERT_TRUE(write_rollups_by_day({records[2]}, dir.path()));
  EXPECT_NE(read_rollup(dir / "by-day/2024-01-09.md").find("| 09:00 | Zeta | unknown | uncategorized | 30m | 30m |\n"),
            std::string::npos);
}

TEST(TimeRollups, NoDataWritesNothingAndWriteFailuresEndTheRun) {
  qm::testing::TempDir vault;
  EXPECT_EQ(*generate_time_rollups(vault.path()), (RollupCounts{}));
  vault.write("parsed-time-logs/a/data.json", data_file({{"2024-03-05", 1, "2024-03-05"}}));
  EXPECT_EQ(*generate_time_rollups(vault.path()), (RollupCounts{}));
  EXPECT_FALSE(fs::exists(vault / "life"));

  vault.write("parsed-time-logs/a/data.json", data_file({{"2024-03-05", 1, "2024-03-05 10:00"}}));
  vault.write("life/time-tracking-rollups/by-week", "a file where a folder belongs");
  auto run = generate_time_rollups(vault.path());
  ASSERT_FALSE(run);
  EXPECT_TRUE(fs::exists(vault / "life/time-tracking-rollups/by-day/2024-03-05.md"));  // earlier section kept
}

TEST(TimeRollupInventory, StampsOnlyDataFilesOutsideDataFolders) {
  qm::testing::TempDir dir;
  dir.write("a/data.json", "12345");
  dir.write("a/b/data.json", "1");
  dir.write("a/data/data.json", "1");
  dir.write("a/Data.json", "1");
  fs::create_directory_symlink(dir / "a", dir / "a/loop");  // never followed
  const auto stamps = data_file_inventory(dir.path());
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0].path, fs::path("a/b/data.json"));
  EXPECT_EQ(stamps[1].path, fs::path("a/data.json"));
  EXPECT_EQ(stamps[1].size, 5u);
  EXPECT_GT(stamps[1].modified, 0u);
  EXPECT_TRUE(data_file_inventory(dir / "missing").empty());
}

// Files come in path order: component by component, names by their bytes,
// a name before the longer names it begins; the same from remembered listings.
TEST(TimeRollupInventory, StampsComeInPathOrder) {
  qm::testing::TempDir dir;
  const std::vector<std::string> ordered = {
      "Z/data.json",   "a/b/data.json", "a/data.json",       "a/data.jsonx/data.json",
      "a/z/data.json", "a.b/data.json", "\xc3\xa9/data.json"};
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) dir.write(*it, "1");
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> paths;
    for (const DataFileStamp& s : data_file_inventory(dir.path())) paths.push_back(s.path.string());
    EXPECT_EQ(paths, ordered) << pass;
  }
}

// Waits (without a fixed sleep) until the clock file systems stamp from has
// passed every time of `paths`, so that the next inventory keeps listings.
void wait_until_stamps_are_past(const std::vector<fs::path>& paths) {
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    bool past = true;
    for (const fs::path& p : paths) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) continue;
      for (const struct timespec& t : {st.st_mtim, st.st_ctim})
        past = past && (t.tv_sec < now.tv_sec || (t.tv_sec == now.tv_sec && t.tv_nsec < now.tv_nsec));
    }
    if (past) return;
    ::usleep(1000);
  }
}

// Listings kept from one inventory to the next never hide a change: files
// added, removed, rewritten, folders renamed and replaced, right after the
// inventory that kept them, are seen by the next one as by a fresh walk.
TEST(DataFileInventory, ChangesRightAfterAnInventoryAreSeenByTheNext) {
  qm::testing::TempDir dir;
  dir.write("2024/log-a/data.json", "a");
  dir.write("2024/log-b/data.json", "bb");
  dir.write("2024/log-b/data/x/data.json", "skipped");
  dir.write("2025/log-c/data.json", "c");
  wait_until_stamps_are_past(
      {dir.path(), dir / "2024", dir / "2025", dir / "2024/log-a", dir / "2024/log-b", dir / "2025/log-c"});
  const auto paths = [](const std::vector<DataFileStamp>& stamps) {
    std::vector<std::string> out;
    for (const DataFileStamp& s : stamps) out.push_back(fmt::format("{} {}", s.path.string(), s.size));
    return out;
  };
  using Paths = std::vector<std::string>;
  EXPECT_EQ(paths(data_file_inventory(dir.path())),
            (Paths{"2024/log-a/data.json 1", "2024/log-b/data.json 2", "2025/log-c/data.json 1"}));
  EXPECT_EQ(paths(data_file_inventory(dir.path())),
            (Paths{"2024/log-a/data.json 1", "2024/log-b/data.json 2", "2025/log-c/data.json 1"}));

  fs::remove(dir / "2024/log-a/data.json");
  dir.write("2024/log-a/data.json.tmp", "x");
  fs::rename(dir / "2024/log-b", dir / "2024/log-d");
  dir.write("2024/log-d/data.json", "ddd");
  dir.write("2024/log-e/data.json", "e");
  fs::remove_all(dir / "2025/log-c");
  fs::create_directories(dir / "2025/log-c/data.json");  // a folder now
  dir.write("2025/log-c/deeper/data.json", "deep");
  const Paths after = {"2024/log-d/data.json 3", "2024/log-e/data.json 1", "2025/log-c/deeper/data.json 4"};
  EXPECT_EQ(paths(data_file_inventory(dir.path())), after);

  // A data file rewritten in place in a folder whose listing is kept.
  wait_until_stamps_are_past({dir / "2024", dir / "2024/log-e"});
  EXPECT_EQ(paths(data_file_inventory(dir.path())), after);
  std::ofstream(dir / "2024/log-e/data.json", std::ios::app) << "more";
  EXPECT_EQ(paths(data_file_inventory(dir.path()))[1], "2024/log-e/data.json 5");
}

}  // namespace
}  // namespace qm::time_logs
