#include "core-lib/services/registry_index/incremental.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/writers.h"
#include "platform/idle_memory.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempIndex;
using Reports = testing::ProgressLog;

fs::path note(TempIndex& t, const std::string& rel, const std::string& status = "done") {
  return t.dir.write("Registry/alice/" + rel, "---\nstatus: " + status + "\n---\n");
}

void set_mtime(const fs::path& path, std::int64_t seconds) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

TEST(UpdateRegistryIndex, IndexesNewNotesThenNothing) {
  TempIndex t;
  note(t, "photos/a.md");
  note(t, "voice/b.md");
  note(t, "media/c.md");
  note(t, "elsewhere/d.md");  // in no searched folder
  t.dir.write("Registry/alice/photos/e.markdown", "---\nstatus: done\n---\n");
  LogCapture log;
  Reports reports;
  auto n = update_registry_index(*t.index, reports.sink());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 3);
  EXPECT_EQ(reports.percents(), (std::vector<std::uint32_t>{10, 30, 95, 100}));
  EXPECT_EQ(reports.reports.back().second, "Incremental update: 3 files re-indexed");
  EXPECT_EQ(log.count("Incremental update: re-indexed 3 files (0 errors)"), 1);
  EXPECT_EQ(log.count("SQLite WAL checkpoint complete"), 1);

  log.clear();
  Reports again;
  n = update_registry_index(*t.index, again.sink());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(again.reports, (std::vector<std::pair<std::uint32_t, std::string>>{{10, "Scanning for new files..."},
                                                                               {100, "Index is up to date"}}));
  EXPECT_EQ(log.count("SQLite WAL checkpoint"), 0);
  EXPECT_EQ(log.count("Incremental update: re-indexed"), 0);
  EXPECT_LE(log.count("Incremental update complete: 0 files re-indexed in "), 1);  // at most once in 600 s
}

// A burst of notes (a vault grown under the daemon) is handed back once it
// is indexed; an update of a few notes makes no release.
TEST(UpdateRegistryIndex, ALargeUpdateHandsBackItsMemoryOnceOver) {
  static std::atomic<int> releases{0};
  platform::set_thread_memory_release([] { ++releases; });
  TempIndex t;
  for (const auto& [notes, released] : {std::pair{3, 0}, {2000, 1}}) {
    for (int i = 0; i < notes; ++i) note(t, fmt::format("voice/{}-{}.md", notes, i));
    releases = 0;
    auto n = update_registry_index(*t.index, no_progress());
    ASSERT_TRUE(n) << n.error().display();
    EXPECT_EQ(*n, static_cast<std::uint64_t>(notes));
    EXPECT_EQ(releases.load(), released) << notes << " notes";
  }
  platform::set_thread_memory_release(nullptr);
}

TEST(UpdateRegistryIndex, AnyChangeOfTheFileTimeCounts) {
  TempIndex t;
  const fs::path a = note(t, "photos/a.md");
  const fs::path b = note(t, "photos/b.md");
  set_mtime(a, 1700000000);
  set_mtime(b, 1700000000);
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 2u);

  note(t, "photos/a.md", "failed");
  set_mtime(a, 1600000000);  // restored from a backup: older than indexed
  note(t, "photos/b.md", "failed");
  set_mtime(b, 1700000000);  // rewritten within the indexed second: not noticed
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 1u);
  EXPECT_EQ(t.query_text("SELECT status FROM registry_items WHERE file_path = '" + a.string() + "'"), "failed");
  EXPECT_EQ(t.query_text("SELECT status FROM registry_items WHERE file_path = '" + b.string() + "'"), "done");
  EXPECT_EQ(t.query_int("SELECT file_mtime FROM registry_items WHERE file_path = '" + a.string() + "'"), 1600000000);
}

// A note indexed within the second its file time names, then written again
// within that second, keeps that time: whichever writer made its row, a
// later update reads it once more when the second is past and takes the new
// text, while a note that did not change is neither written nor counted.
TEST(UpdateRegistryIndex, ANoteWrittenAgainWithinTheSecondItWasIndexedGetsItsNewRow) {
  struct Road {
    const char* name;
    std::function<void(TempIndex&, const std::vector<fs::path>&)> index;
    bool watched = false;
  };
  const std::vector<Road> roads{
      {"an update", [](TempIndex& t, const auto&) { ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 2u); }},
      {"an update of a watched tree",
       [](TempIndex& t, const auto&) { ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 2u); }, true},
      {"a full rebuild",
       [](TempIndex& t, const auto&) { ASSERT_EQ(*rebuild_registry_index(*t.index, no_progress()), 2u); }},
      {"a single note's writer",
       [](TempIndex& t, const auto& notes) {
         for (const fs::path& n : notes) ASSERT_TRUE(upsert_registry_item(*t.index, n));
       }},
  };
  // A time one second ahead: every reading of the notes below ends before
  // the second after it is over, on however loaded a machine.
  const std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 1;
  std::vector<std::unique_ptr<TempIndex>> vaults;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    auto& t = *vaults.emplace_back(std::make_unique<TempIndex>());
    const std::vector<fs::path> notes{note(t, "photos/a.md"), note(t, "media/b.md")};
    for (const fs::path& n : notes) set_mtime(n, second);
    if (road.watched) keep_walk_between_changes(*t.index);
    road.index(t, notes);
    {
      std::lock_guard hold(t.index->early_reads.lock);
      EXPECT_EQ(t.index->early_reads.by_path.size(), 2u);
    }
    note(t, "photos/a.md", "failed");
    set_mtime(notes[0], second);
  }
  while (platform::file_clock_ns() / 1'000'000'000 < second + 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (std::size_t i = 0; i < roads.size(); ++i) {
    SCOPED_TRACE(roads[i].name);
    TempIndex& t = *vaults[i];
    EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 1u);
    EXPECT_EQ(t.query_text("SELECT status FROM registry_items WHERE file_path LIKE '%/a.md'"), "failed");
    EXPECT_EQ(t.query_int("SELECT file_mtime FROM registry_items WHERE file_path LIKE '%/a.md'"), second);
    EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
    std::lock_guard hold(t.index->early_reads.lock);
    EXPECT_TRUE(t.index->early_reads.by_path.empty());
  }
}

TEST(UpdateRegistryIndex, FailuresAreCountedAndTheFirstFiveWarned) {
  TempIndex t;
  for (int i = 0; i < 3; ++i) note(t, "photos/ok" + std::to_string(i) + ".md");
  for (int i = 0; i < 7; ++i) t.dir.write("Registry/alice/photos/bad" + std::to_string(i) + ".md", "no front matter");
  LogCapture log;
  auto n = update_registry_index(*t.index, no_progress());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(log.count("Failed to re-index "), 5);
  EXPECT_EQ(log.count("Incremental update: re-indexed 3 files (7 errors)"), 1);
  // Unchanged, the failed notes are neither tried nor warned about again.
  EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  EXPECT_EQ(log.count("Failed to re-index "), 5);
}

TEST(UpdateRegistryIndex, ANoteThatFailsIsWarnedAboutOncePerChange) {
  TempIndex t;
  const fs::path bad = t.dir.write("Registry/alice/photos/bad.md", "---\nstatus: [unclosed\n---\n");
  LogCapture log;
  const std::string warning = "Failed to re-index " + log::quoted(bad.string());
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  EXPECT_EQ(log.count(warning), 1);
  for (int minute = 0; minute < 3; ++minute) {
    Reports reports;
    ASSERT_EQ(*update_registry_index(*t.index, reports.sink()), 0u);
    EXPECT_EQ(reports.reports.back().second, "Index is up to date");
  }
  EXPECT_EQ(log.count(warning), 1);
  EXPECT_EQ(log.count("Incremental update: re-indexed 0 files (1 errors)"), 1);

  // Edited and still broken, within the same second: warned once more.
  t.dir.write("Registry/alice/photos/bad.md", "---\nstatus: [still unclosed\n---\n");
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  EXPECT_EQ(log.count(warning), 2);
  // Mended: indexed, without a warning.
  t.dir.write("Registry/alice/photos/bad.md", "---\nstatus: done\n---\n");
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 1u);
  EXPECT_EQ(log.count(warning), 2);
}

TEST(UpdateRegistryIndex, ALinkThatLeadsRoundInALoopIsWarnedAboutOnceUntilItIsMended) {
  TempIndex t;
  const fs::path loop = t.registry / "alice/voice/memo-loop.md";
  fs::create_directories(loop.parent_path());
  fs::create_symlink(loop.filename(), loop);
  LogCapture log;
  const std::string warning = "Failed to re-index " + log::quoted(loop.string());
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  EXPECT_EQ(log.count(warning), 1);
  // The link made a note: indexed, without a warning.
  fs::remove(loop);
  note(t, "voice/memo-loop.md");
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 1u);
  EXPECT_EQ(log.count(warning), 1);
}

// A note whose rows the database refuses part-way (its row replaced, then
// the photo facts' update refused) keeps its old row and full-text row whole;
// the notes written with it in the same transaction are kept.
TEST(UpdateRegistryIndex, ANoteRefusedPartWayKeepsItsOldRowsAndTheOthersAreWritten) {
  TempIndex t;
  const auto write = [&](const std::string& rel, const std::string& caption) {
    return t.dir.write("Registry/alice/" + rel,
                       "---\nstatus: done\nphoto_uuid: U-" + rel + "\ncaption: " + caption + "\n---\n");
  };
  const fs::path before = write("photos/a.md", "harbour");
  const fs::path refused = write("photos/b.md", "lighthouse");
  const fs::path after = write("photos/c.md", "meadow");
  for (const fs::path& p : {before, refused, after}) set_mtime(p, 1700000000);
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 3u);

  write("photos/a.md", "glacier");
  write("photos/b.md", "volcano");
  write("photos/c.md", "canyon");
  for (const fs::path& p : {before, refused, after}) set_mtime(p, 1700000100);
  t.exec(
      "INSERT INTO photo_facts (photo_uuid, utc_offset) VALUES ('U-photos/b.md', 3600);"
      "CREATE TRIGGER refuse BEFORE UPDATE ON registry_items WHEN NEW.caption = 'volcano' "
      "BEGIN SELECT RAISE(ABORT, 'refused here'); END;");
  LogCapture log;
  auto n = update_registry_index(*t.index, no_progress());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(log.count("Failed to re-index " + log::quoted(refused.string()) + ": refused here"), 1);
  const auto fts = [&](const std::string& word) {
    return t.query_text("SELECT file_path FROM registry_fts WHERE registry_fts MATCH '" + word + "'");
  };
  EXPECT_EQ(t.query_text("SELECT caption FROM registry_items WHERE file_path = '" + refused.string() + "'"),
            "lighthouse");
  EXPECT_EQ(fts("lighthouse"), refused.string());
  EXPECT_EQ(fts("volcano"), "<none>");
  EXPECT_EQ(fts("glacier"), before.string());
  EXPECT_EQ(fts("canyon"), after.string());
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 3);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 3);
}

TEST(UpdateRegistryIndex, ProgressEveryHundredNotes) {
  TempIndex t;
  for (int i = 0; i < 250; ++i) note(t, "photos/n" + std::to_string(i) + ".md");
  Reports reports;
  ASSERT_EQ(*update_registry_index(*t.index, reports.sink()), 250u);
  EXPECT_EQ(reports.percents(), (std::vector<std::uint32_t>{10, 30, 56, 82, 95, 100}));
}

TEST(UpdateRegistryIndex, RowsOfDeletedAndMovedNotesGoTimeEntriesStay) {
  TempIndex t;
  const fs::path a = t.dir.write("Registry/alice/photos/a.md", "---\nstatus: done\ncaption: harbour at dusk\n---\n");
  const fs::path b = t.dir.write("Registry/alice/photos/b.md", "---\nstatus: done\ncaption: market day\n---\n");
  const fs::path kept = note(t, "photos/kept.md");
  t.exec("INSERT INTO registry_items (file_path, item_type, file_mtime) VALUES ('/t.json#entry-0', 'time_entry', 1)");
  // A note outside the searched folders that another writer indexed.
  const fs::path outside = note(t, "elsewhere/o.md");
  ASSERT_TRUE(write_registry_items_row(*t.index->lock(), outside));
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 3u);

  fs::remove(a);
  fs::create_directories(t.registry / "alice/photos/2024");
  fs::rename(b, t.registry / "alice/photos/2024/b.md");
  LogCapture log;
  Reports reports;
  ASSERT_EQ(*update_registry_index(*t.index, reports.sink()), 1u);  // b under its new path
  EXPECT_EQ(log.count("Incremental update: removed the rows of 2 deleted notes"), 1);
  auto count = [&](const std::string& table, const fs::path& p) {
    return t.query_int("SELECT COUNT(*) FROM " + table + " WHERE file_path = '" + p.string() + "'");
  };
  EXPECT_EQ(count("registry_items", a), 0);
  EXPECT_EQ(count("registry_fts", a), 0);
  EXPECT_EQ(count("registry_items", b), 0);
  EXPECT_EQ(count("registry_fts", b), 0);
  EXPECT_EQ(count("registry_fts", t.registry / "alice/photos/2024/b.md"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'harbour'"), 0);
  EXPECT_EQ(count("registry_items", kept), 1);
  EXPECT_EQ(count("registry_items", outside), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items WHERE item_type = 'time_entry'"), 1);

  // Only deletions: the rows go, nothing is re-indexed.
  fs::remove(kept);
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  EXPECT_EQ(count("registry_items", kept), 0);
}

TEST(UpdateRegistryIndex, AnUnmountedRegistryKeepsEveryRow) {
  TempIndex t;
  for (int i = 0; i < 6; ++i) note(t, "photos/n" + std::to_string(i) + ".md");
  ASSERT_EQ(*update_registry_index(*t.index, no_progress()), 6u);

  // The drive's mount point: missing, then there but empty.
  fs::rename(t.registry, t.dir / "Unmounted");
  EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 6);
  fs::create_directory(t.registry);
  t.dir.write("Registry/.DS_Store", "");
  EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 6);
}

TEST(UpdateRegistryIndex, DoesNothingWhileARebuildRuns) {
  TempIndex t;
  note(t, "photos/a.md");
  t.index->rebuild_in_progress.store(true);
  LogCapture log;
  Reports reports;
  EXPECT_EQ(*update_registry_index(*t.index, reports.sink()), 0u);
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(log.count("Full rebuild in progress, skipping incremental update"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 0);
}

}  // namespace
}  // namespace qm::index

namespace qm::index {
namespace {

// With the tree watched, an update walks the notes only when something may
// have changed since the last walk that found nothing, and then gives what
// a walk gives.
TEST(UpdateRegistryIndexWatched, WalksOnlyAfterAChangeOfTheTreeOrTheRows) {
  TempIndex t;
  const fs::path a = note(t, "photos/a.md");
  note(t, "voice/b.md");
  if (!platform::FolderWatcher::sees_every_change(t.registry)) GTEST_SKIP() << "the test folder is not watched whole";
  keep_walk_between_changes(*t.index);
  const auto base = note_walks();
  const auto walks = [&] { return note_walks() - base; };
  const auto update = [&] {
    auto n = update_registry_index(*t.index, no_progress());
    EXPECT_TRUE(n) << n.error().display();
    return n.value_or(999);
  };

  EXPECT_EQ(update(), 2u);
  EXPECT_EQ(update(), 0u);  // walks once more: the first walk wrote rows
  for (int i = 0; i < 10; ++i) EXPECT_EQ(update(), 0u);
  EXPECT_EQ(walks(), 2u);
  Reports unwalked;  // told as a walk that found nothing tells it
  EXPECT_EQ(*update_registry_index(*t.index, unwalked.sink()), 0u);
  EXPECT_EQ(unwalked.reports, (std::vector<std::pair<std::uint32_t, std::string>>{{10, "Scanning for new files..."},
                                                                                  {100, "Index is up to date"}}));
  EXPECT_EQ(walks(), 2u);

  // Waits until the watch has read what a change in the tree made happen
  // and nothing more waits: read only after the update that follows, it
  // would make the update after that walk the tree once more.
  const auto watch_mark = [&] {
    std::lock_guard hold(t.index->walk_memo.lock);
    return t.index->walk_memo.watch ? t.index->walk_memo.watch->activity_mark() : 0;
  };
  const auto watch_took_in = [&](std::uint64_t before) {
    for (int i = 0; i < 6000; ++i) {
      {
        std::lock_guard hold(t.index->walk_memo.lock);
        const auto& watch = t.index->walk_memo.watch;
        if (!watch) return;
        const std::uint64_t now = watch->activity_mark();
        if (now != before && watch->quiet_since(now)) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  struct Change {
    const char* what;
    std::function<void()> make;
    std::uint64_t reindexed;
    bool in_tree = true;  // a change of the notes' files, which the watch sees
  };
  const std::vector<Change> changes{
      {"a new note in a new folder", [&] { note(t, "photos/2024/c.md"); }, 1},
      {"a note's time alone", [&] { set_mtime(a, 1600000000); }, 1},
      {"a note removed", [&] { fs::remove(t.registry / "alice/voice/b.md"); }, 0},
      {"a row removed by another connection",
       [&] {
         FailureKind kind;
         auto other = connect_index_file(t.db_path, kind);
         ASSERT_TRUE(other);
         ASSERT_TRUE(other->execute("DELETE FROM registry_items WHERE file_path LIKE '%/a.md'"));
       },
       1, false},
      {"a row written on the handle's own connection",
       [&] { t.exec("UPDATE registry_items SET file_mtime = 1 WHERE file_path LIKE '%/c.md'"); }, 1, false},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const auto before = walks();
    const std::uint64_t mark = watch_mark();
    c.make();
    if (c.in_tree) watch_took_in(mark);
    EXPECT_EQ(update(), c.reindexed);
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(update(), 0u);
    // The change's walk, and one more when it wrote (a note re-indexed or a row removed).
    EXPECT_EQ(walks() - before, 2u);
  }
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 2);
}

// A note reached through a link can change where no watch sees it (a
// folder of the vault outside the registry): such a tree is walked every time.
TEST(UpdateRegistryIndexWatched, ATreeWithALinkIsWalkedEveryTime) {
  TempIndex t;
  note(t, "photos/a.md");
  const fs::path outside = note(t, "elsewhere/b.md");
  fs::create_directory_symlink(t.registry / "alice/elsewhere", t.registry / "alice/photos/linked");
  keep_walk_between_changes(*t.index);
  const auto base = note_walks();
  EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 0u);
  set_mtime(outside, 1600000000);
  EXPECT_EQ(*update_registry_index(*t.index, no_progress()), 1u);
  EXPECT_EQ(note_walks() - base, 5u);
}

}  // namespace
}  // namespace qm::index
