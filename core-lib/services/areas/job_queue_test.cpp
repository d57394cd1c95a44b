#include "core-lib/services/areas/job_queue.h"

#include <set>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core-lib/services/areas/workstreams.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using base::Edition;

constexpr std::string_view kQueue = "Notes/hearthly/workstreams/books/queue/";

struct Vault {
  qm::testing::TempDir dir;
  Vault() { dir.write("Notes/hearthly/workstreams/books/CHARTER.md", "---\narea: money\n---\n# Books\n"); }
  Result<std::string> add(std::string_view title, std::string_view day = "2026-11-02") {
    return add_workstream_job(dir.path(), Edition::Hearthly, "books", title, "Do it.", "a session", day);
  }
};

TEST(JobQueue, FileNames) {
  const std::string hundred(100, 'a');
  std::string dash_at_60 = std::string(59, 'b') + " c";  // slug "bbb...b-c": its 60th character is '-'
  EXPECT_EQ(job_file_name("2026-11-02", "Timesheet for October!"), "2026-11-02-timesheet-for-october.md");
  EXPECT_EQ(job_file_name("2026-11-02", "?!"), "2026-11-02-job.md");
  EXPECT_EQ(job_file_name("2026-11-02", hundred), "2026-11-02-" + std::string(60, 'a') + ".md");
  EXPECT_EQ(job_file_name("2026-11-02", dash_at_60), "2026-11-02-" + std::string(59, 'b') + ".md");
  EXPECT_EQ(job_file_name("2026-11-02", "Timesheet", 3), "2026-11-02-timesheet-3.md");
  // The counter stays inside the cut, so a long title still changes its name.
  EXPECT_EQ(job_file_name("2026-11-02", hundred, 12), "2026-11-02-" + std::string(57, 'a') + "-12.md");
}

TEST(JobQueue, HandOverWritesTheJobAndClashesTakeTheNextCounter) {
  Vault v;
  auto first = v.add("  Timesheet   for\tOctober ");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, std::string(kQueue) + "2026-11-02-timesheet-for-october.md");
  EXPECT_EQ(qm::testing::TempDir::read(v.dir / *first),
            "---\nrecord: job\nworkstream: books\nfrom: a session\nstatus: open\ncreated: 2026-11-02\n---\n"
            "# Timesheet for October\n\nDo it.\n");
  EXPECT_EQ(*v.add("Timesheet for October"), std::string(kQueue) + "2026-11-02-timesheet-for-october-2.md");
  EXPECT_EQ(*v.add("Timesheet for October"), std::string(kQueue) + "2026-11-02-timesheet-for-october-3.md");
  // Titles at the slug cut each get a file of their own.
  const std::string long_title(80, 'x');
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) {
    auto made = v.add(long_title);
    ASSERT_TRUE(made) << made.error().message();
    names.insert(*made);
  }
  EXPECT_EQ(names.size(), 4u);
  EXPECT_TRUE(names.count(std::string(kQueue) + "2026-11-02-" + std::string(58, 'x') + "-4.md"));
}

TEST(JobQueue, HandOversAtOnceNeverShareAFile) {
  Vault v;
  std::vector<std::thread> threads;
  std::vector<std::string> made(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { made[i] = v.add("Same title").value_or(""); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(made.begin(), made.end());
  EXPECT_EQ(distinct.size(), 8u);
  EXPECT_FALSE(distinct.count(""));
}

TEST(JobQueue, RefusedHandOvers) {
  Vault v;
  v.dir.write("Notes/hearthly/workstreams/nocharter/queue/x.md", "x");
  const std::string none = "There is no workstream `{}`. This vault's workstreams: books.";
  for (std::string_view name : {"Books", "nocharter", "../books", "books "}) {
    auto r = add_workstream_job(v.dir.path(), Edition::Hearthly, name, "T", "J", "a session", "2026-11-02");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format(fmt::runtime(none), name));
  }
  qm::testing::TempDir empty;
  EXPECT_EQ(add_workstream_job(empty.path(), Edition::Hearthly, "books", "T", "J", "s", "d").error().message(),
            "There is no workstream `books`. This vault's workstreams: none yet.");
  const std::string needs = "A job needs a `title` and its `job` (what to do, what it reads, what to hand back)";
  EXPECT_EQ(add_workstream_job(v.dir.path(), Edition::Hearthly, "books", " \t", "J", "s", "d").error().message(),
            needs);
  EXPECT_EQ(add_workstream_job(v.dir.path(), Edition::Hearthly, "books", "T", "\n ", "s", "d").error().message(),
            needs);
}

TEST(JobQueue, ScanCountsStatusesAndListsUndoneJobsNewestFirst) {
  qm::testing::TempDir dir;
  auto job = [&](std::string_view name, std::string_view fm, std::string_view body = "") {
    dir.write("ws/queue/" + std::string(name), "---\n" + std::string(fm) + "---\n" + std::string(body));
  };
  job("2026-11-01-a.md", "status: open\n", "# A job\n");
  job("2026-11-02-b.md", "status: working\n", "no title\n");
  job("2026-11-03-c.md", "status: \"blocked\"\n", "# C\n");
  job("2026-11-04-d.md", "status: done\n", "# D\n");
  job("2026-11-05-e.md", "status: Done\n", "# E\n");
  job("2026-11-06-f.md", "record: job\n", "# F\n");
  job("2026-11-07-g.MD", "status: open\n");
  job("2026-11-08-h.txt", "status: open\n");
  fs::create_directories(dir / "ws/queue/2026-11-09-folder.md");
  const QueueScan scan = scan_queue(dir / "ws");
  EXPECT_EQ(scan.open, 3u);
  EXPECT_EQ(scan.working, 1u);
  EXPECT_EQ(scan.blocked, 1u);
  EXPECT_EQ(scan.done, 1u);
  const std::vector<models::JobSummary> want = {
      {"queue/2026-11-06-f.md", "F", "open"},     {"queue/2026-11-05-e.md", "E", "Done"},
      {"queue/2026-11-03-c.md", "C", "blocked"},  {"queue/2026-11-02-b.md", "2026-11-02-b.md", "working"},
      {"queue/2026-11-01-a.md", "A job", "open"},
  };
  EXPECT_EQ(scan.queue, want);
  EXPECT_EQ(scan_queue(dir / "missing").queue.size(), 0u);
}

}  // namespace
}  // namespace qm::services
