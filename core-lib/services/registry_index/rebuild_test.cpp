#include "core-lib/services/registry_index/rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "core-lib/services/registry_index/test_support.h"
#include "platform/files.h"
#include "platform/idle_memory.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using Progress = testing::ProgressLog;
using testing::TempIndex;

// A small vault: photos, a video under media, voice memos with a transcript,
// a note that does not parse, entity notes, bookkeeping notes and a time log.
void write_fixture_vault(TempIndex& t) {
  t.dir.write("Registry/alice/photos/2024/p1.md",
              "---\nstatus: done\nvisual_status: done\ncaption: a dog on the beach\nphoto_uuid: P1\n"
              "captured_at: 2024-03-01T10:00:00Z\n---\n");
  t.dir.write("Registry/alice/photos/2024/p2.md",
              "---\nstatus: pending\nvisual_status: pending\nphoto_uuid: P2\nlatitude: 1\nlongitude: 2\n---\n");
  t.dir.write("Registry/alice/media/clip.md", "---\nstatus: done\nmedia_type: video\n---\n");
  t.dir.write("Registry/alice/voice/m1.md",
              "---\nstatus: done\naudio_status: done\nvoice_source: app_recorded\n---\n\n## Transcription\n\n"
              "Buy bread and milk\n");
  t.dir.write("Registry/alice/voice/broken.md", "---\nstatus: [unclosed\n---\n");
  t.dir.write("Registry/alice/voice/notes.txt", "not a note");
  t.dir.write("Registry/alice/people/ann.md", "---\nentity_type: person\nname: Ann\nslug: ann\nis_me: true\n---\n");
  t.dir.write("Registry/alice/places/home.md", "---\nname: Home\nslug: home\n---\n");
  t.dir.write("Registry/alice/places/noslug.md", "---\nname: Nowhere\n---\n");
  t.dir.write("Registry/_unmapped/people/x.md", "---\nentity_type: person\nname: X\nslug: x\n---\n");
  t.dir.write("Notes/bookkeeping/2024-01/run.md", "---\nkind: period_close_run\nstatus: running\n---\n");
  t.dir.write("Notes/bookkeeping/2024-01/items/r1.md", "---\nline_key: 2024-01:receipt:1\nvendor: Cafe\n---\n");
  t.dir.write("Notes/bookkeeping/acme/2024-Q1/run.md", "---\nkind: period_close_run\n---\n");
  t.dir.write(
      "Notes/parsed-time-logs/work/data.json",
      R"({"metadata": {"itemType": "time_entry"}, "entries": [)"
      R"({"ts": 1709280000, "hours": 1.5, "text": "review", "client": "Acme", "project": "P", "category": "C"}]})");
}

TEST(RebuildRegistryIndex, BuildsTheWholeIndexFromTheVault) {
  TempIndex t;
  write_fixture_vault(t);
  // Rows of notes that are gone disappear with the old table; period-close
  // rows are written again from the notes.
  t.exec(
      "INSERT INTO registry_items (file_path, item_type) VALUES ('/gone.md', 'photo');"
      "INSERT INTO period_close_runs (books, period) VALUES ('', '1999-01');"
      "INSERT INTO photo_facts (photo_uuid, no_location) VALUES ('P2', 1);");
  ASSERT_TRUE(t.index->needs_rebuild.load());
  LogCapture log;
  Progress progress;

  auto n = rebuild_registry_index(*t.index, progress.sink());
  ASSERT_TRUE(n) << n.error().display();
  EXPECT_EQ(*n, 5u);  // four asset notes and one time entry
  EXPECT_FALSE(t.index->needs_rebuild.load());
  EXPECT_FALSE(t.index->rebuild_in_progress.load());

  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items WHERE item_type != 'time_entry'"), 4);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items WHERE file_path = '/gone.md'"), 0);
  EXPECT_EQ(t.query_text("SELECT time_client FROM registry_items WHERE item_type = 'time_entry'"), "Acme");
  EXPECT_EQ(t.query_text("SELECT item_type FROM registry_items WHERE file_path LIKE '%clip.md'"), "video");
  EXPECT_EQ(t.query_text("SELECT quote(latitude) || no_location FROM registry_items WHERE photo_uuid = 'P2'"), "NULL1");
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'registry_items_new'"), 0);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'registry_items' "
                        "AND sql IS NOT NULL"),
            22);

  // Full-text rows for every item with a text.
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 2);
  EXPECT_EQ(t.query_text("SELECT file_path FROM registry_fts WHERE registry_fts MATCH 'bread'"),
            (t.registry / "alice/voice/m1.md").string());

  // Metadata.
  EXPECT_EQ(t.query_text("SELECT value FROM index_metadata WHERE key = 'schema_version'"), "20");
  EXPECT_EQ(t.query_text("SELECT value FROM index_metadata WHERE key = 'last_full_rebuild'").size() >= 25, true);

  // Entities: one per note with a slug, the type empty when the note has none,
  // nothing from _unmapped.
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM entities"), 2);
  EXPECT_EQ(t.query_text("SELECT entity_type || '|' || identity_id FROM entities WHERE slug = 'home'"), "|alice");
  EXPECT_EQ(t.query_int("SELECT is_me FROM entities WHERE slug = 'ann'"), 1);

  // Period close: the old run is gone, both sets of books are back.
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM period_close_runs WHERE period = '1999-01'"), 0);
  EXPECT_EQ(t.query_text("SELECT group_concat(books || '/' || period, ',') FROM "
                         "(SELECT books, period FROM period_close_runs ORDER BY books)"),
            "/2024-01,acme/2024-Q1");
  EXPECT_EQ(t.query_text("SELECT vendor FROM period_close_materials"), "Cafe");

  // Progress and log lines.
  ASSERT_FALSE(progress.reports.empty());
  EXPECT_EQ(progress.reports.front(), (std::pair<std::uint32_t, std::string>{0, "Preparing index..."}));
  EXPECT_EQ(progress.reports.back(),
            (std::pair<std::uint32_t, std::string>{100, "Indexed 5 items + 2 entities (1 files failed to parse)"}));
  const std::vector<std::uint32_t> percents = progress.percents();
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(log.count("Found 3 photo/media files and 2 voice files to index"), 1);
  EXPECT_EQ(log.count("Failed to parse "), 1);
  EXPECT_EQ(log.count("Registry index build: 1 files failed to parse (check warnings above)"), 1);
  EXPECT_EQ(log.count("(Only first 20 errors"), 0);
  EXPECT_EQ(log.count("Indexed 2 entity files during rebuild"), 1);
  EXPECT_EQ(log.count("Indexed 3 period-close files during rebuild"), 1);
  EXPECT_EQ(log.count("Index build complete: 5 total items + 2 entities indexed"), 1);
  EXPECT_EQ(log.count("Built registry index with 5 items in "), 1);
}

TEST(RebuildRegistryIndex, AnEmptyRegistryLeavesOnlyTimeEntries) {
  TempIndex t;
  t.exec("INSERT INTO registry_items (file_path, item_type) VALUES ('/old.md', 'photo')");
  LogCapture log;
  Progress progress;
  auto n = rebuild_registry_index(*t.index, progress.sink());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 0);
  EXPECT_EQ(log.count("Time logs path does not exist: "), 1);
  // A vault without time logs yet is no fault: nothing to warn about.
  for (const auto& line : log.lines()) EXPECT_NE(line.level, qm::log::Level::warn) << line.message;
  EXPECT_EQ(progress.reports.back(), (std::pair<std::uint32_t, std::string>{100, "Indexed 0 items + 0 entities"}));
}

// What the build freed goes back to the system as soon as it ends, on the
// thread that ran it, whether it succeeded or not.
std::atomic<int> g_rebuild_releases{0};

TEST(RebuildRegistryIndex, TheThreadGivesBackItsFreeMemoryAfterTheBuildsTransactionAndAtTheEnd) {
  platform::set_thread_memory_release([] { ++g_rebuild_releases; });
  TempIndex t;
  t.dir.write("Registry/alice/photos/p.md", "---\nstatus: done\ncaption: one\n---\n");
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  // Once the build's transaction is over (its page cache and rows freed),
  // and again at the end.
  EXPECT_EQ(g_rebuild_releases.load(), 2);
  fs::remove_all(t.dir.path() / "Registry");  // a vault that is not there fails before its transaction
  EXPECT_FALSE(rebuild_registry_index(*t.index, no_progress()));
  EXPECT_EQ(g_rebuild_releases.load(), 3);
  platform::set_thread_memory_release(nullptr);
}

TEST(RebuildRegistryIndex, ASecondRebuildOnTheHandleIsSkipped) {
  TempIndex t;
  t.exec("INSERT INTO registry_items (file_path, item_type) VALUES ('/a.md', 'photo'), ('/b.md', 'photo')");
  t.index->rebuild_in_progress.store(true);
  t.index->needs_rebuild.store(true);
  LogCapture log;
  auto n = rebuild_registry_index(*t.index, no_progress());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(log.count("Registry index build already in progress, skipping"), 1);
  EXPECT_TRUE(t.index->needs_rebuild.load());
  EXPECT_TRUE(t.index->rebuild_in_progress.load());  // the running build still owns it
}

// The new index is made in a file of its own from nothing: whatever the old
// file held in the way (a table under an index's name here) goes with it,
// and the old file is emptied as it is replaced.
TEST(RebuildRegistryIndex, TheNewFileIsMadeFromNothingAndReplacesTheOld) {
  TempIndex t;
  t.dir.write("Registry/alice/photos/p.md", "---\nstatus: done\ncaption: new\n---\n");
  t.exec(
      "INSERT INTO registry_items (file_path, item_type, caption) VALUES ('/old.md', 'photo', 'old caption');"
      "DROP INDEX idx_device_model; CREATE TABLE idx_device_model (x);");
  const auto old_id = platform::file_id(t.db_path);
  // A reader in another process holds the old file open the whole time.
  auto reader = Connection::open_read_only(t.db_path);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->query_int("SELECT COUNT(*) FROM registry_items").value(), 1);
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  EXPECT_NE(platform::file_id(t.db_path), old_id);
  EXPECT_EQ(t.query_text("SELECT caption FROM registry_fts"), "new");
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'registry_items' "
                        "AND sql IS NOT NULL"),
            22);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_device_model' AND type = 'table'"), 0);
  EXPECT_EQ(t.query_text("PRAGMA journal_mode"), "wal");
  // Nothing of the old file can be read through the reader any more, and
  // nothing of the rebuild is left beside the index.
  EXPECT_NE(reader->query_int("SELECT COUNT(*) FROM registry_items").value_or(-1), 1);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(t.db_path.parent_path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"registry_index.sqlite", "registry_index.sqlite-shm",
                                             "registry_index.sqlite-wal"}));
}

TEST(RebuildRegistryIndex, ANoteUnderTwoSearchedFoldersGivesOneRow) {
  TempIndex t;
  t.dir.write("Registry/alice/media/photos/p.md", "---\nstatus: done\n---\n");
  LogCapture log;
  auto n = rebuild_registry_index(*t.index, no_progress());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  EXPECT_EQ(log.count("Failed to insert item "), 1);
  EXPECT_EQ(log.count("Prepared statement bulk insert complete: 1 items (1 errors)"), 1);
}

// The process's resident memory at its highest since the last reset, and
// now, from /proc/self/status, in bytes.
std::size_t status_bytes(std::string_view key) {
  const std::string text = platform::read_file("/proc/self/status").value_or("");
  const std::size_t at = text.find(std::string(key) + ":");
  if (at == std::string::npos) return 0;
  return std::strtoull(text.c_str() + at + key.size() + 1, nullptr, 10) * 1024;
}

// A first index of a vault whose rows, indexes and full-text table are many
// times the build's page cache takes memory of the build's size, not the
// vault's: the pages spill to the file as the build goes, and a full-text
// table too large to build apart in memory is made in place.
TEST(RebuildRegistryIndex, AFirstIndexTakesMemoryOfItsBatchesNotOfTheVault) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer keeps freed memory aside and shadows the rest: the
  // process's resident size says nothing of the index's own.
  GTEST_SKIP() << "resident memory is not the index's own under AddressSanitizer";
#endif
  TempIndex t;
  // Some 60 MB of transcripts of words that seldom repeat.
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
  std::string words;
  for (int note = 0; note < 12000; ++note) {
    words.clear();
    while (words.size() < 5000) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      words += fmt::format("w{:x} ", (seed >> 40) & 0xFFFFF);
    }
    t.dir.write(fmt::format("Registry/alice/voice/{:02}/{:05}.md", note / 1000, note),
                "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\n" + words + "\n");
  }
  // The highest mark put back to what is resident now (a kernel of 4.0 or
  // later): the mark then tells the rebuild's peak.
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t before = status_bytes("VmRSS");
  ASSERT_EQ(rebuild_registry_index(*t.index, no_progress()).value_or(0), 12000u);
  const std::size_t peak = status_bytes("VmHWM");
  const auto index_bytes = static_cast<std::size_t>(fs::file_size(t.db_path));
  // Less than the index file takes, with room for the rows parsed ahead.
  constexpr std::size_t kBound = std::size_t{160} << 20;
  EXPECT_GT(index_bytes, kBound) << "the vault is no larger than the bound";
  EXPECT_LT(peak - before, kBound) << "index " << (index_bytes >> 20) << " MiB";
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'w1*'"), 12000);
}

TEST(Rfc3339Utc, FractionInGroupsOfThree) {
  using namespace std::chrono;
  const system_clock::time_point base{seconds(1709285400)};
  EXPECT_EQ(rfc3339_utc(base), "2024-03-01T09:30:00+00:00");
  EXPECT_EQ(rfc3339_utc(base + milliseconds(750)), "2024-03-01T09:30:00.750+00:00");
  EXPECT_EQ(rfc3339_utc(base + microseconds(1)), "2024-03-01T09:30:00.000001+00:00");
  EXPECT_EQ(rfc3339_utc(base + nanoseconds(5)), "2024-03-01T09:30:00.000000005+00:00");
}

}  // namespace
}  // namespace qm::index
