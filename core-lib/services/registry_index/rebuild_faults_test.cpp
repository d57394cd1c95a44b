// The registry index against vaults as they are found outside tests: folders
// that cannot be listed, loops of links, a missing vault, a full disk, file
// names that are not UTF-8, and processes killed in the middle of a rebuild
// or an update.
#include <sys/resource.h>
#include <csignal>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "core-lib/services/registry_index/incremental.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempIndex;
using Progress = testing::ProgressLog;

std::string photo_note(int i, std::string_view caption) {
  return "---\nstatus: done\nvisual_status: done\ncaption: " + std::string(caption) + " " + std::to_string(i) +
         "\nphoto_uuid: P" + std::to_string(i) + "\n---\n";
}

// Runs `work` in a child process; as root, the child first becomes the
// unprivileged user "nobody", for whom a folder of mode 000 cannot be listed.
// Answers the child's exit code (-1 when it did not exit by itself).
template <class Work>
int in_unprivileged_child(Work&& work) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(work());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Opens the temporary vault to everyone, so that the unprivileged child can
// work in it.
void open_to_everyone(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all
                                               : fs::perms::all & ~fs::perms::others_exec & ~fs::perms::group_exec &
                                                     ~fs::perms::owner_exec);
  }
  fs::permissions(root, fs::perms::all);
}

TEST(RegistryWalks, AnUnlistableFolderIsSkippedCountedAndTheRestIndexed) {
  TempIndex t;
  t.dir.write("Registry/alice/photos/a/one.md", photo_note(1, "first"));
  t.dir.write("Registry/alice/photos/b/locked/hidden.md", photo_note(2, "hidden"));
  t.dir.write("Registry/alice/photos/c/three.md", photo_note(3, "third"));
  t.dir.write("Notes/parsed-time-logs/a/locked/data.json", R"({"entries": []})");
  t.dir.write("Notes/parsed-time-logs/z/data.json",
              R"({"metadata": {"itemType": "time_entry"}, "entries": [{"ts": 1709280000, "hours": 1, "text": "t"}]})");
  t.index.reset();
  open_to_everyone(t.dir.path());
  fs::permissions(t.registry / "alice/photos/b/locked", fs::perms::none);
  fs::permissions(t.dir / "Notes/parsed-time-logs/a/locked", fs::perms::none);

  const int code = in_unprivileged_child([&] {
    LogCapture log;
    Progress progress;
    auto opened = open_registry_index_at(t.registry, t.db_path);
    if (!opened) return 2;
    auto built = rebuild_registry_index(**opened, progress.sink());
    if (!built || *built != 3) return 3;  // two notes and the time entry
    const std::string skipped = "Skipping folder " + log::quoted((t.registry / "alice/photos/b/locked").native()) +
                                ", which cannot be listed: Permission denied (os error 13)";
    if (log.count(skipped) != 1) return 4;
    if (log.count("Registry index build: 1 folders could not be listed and were skipped (see warnings above)") != 1)
      return 5;
    if (progress.reports.back().second != "Indexed 3 items + 0 entities (1 folders could not be read)") return 6;
    if (log.count("Skipping time-log folder " + log::quoted((t.dir / "Notes/parsed-time-logs/a/locked").native()) +
                  ", which cannot be listed") != 1)
      return 7;
    return 0;
  });
  fs::permissions(t.registry / "alice/photos/b/locked", fs::perms::owner_all);
  fs::permissions(t.dir / "Notes/parsed-time-logs/a/locked", fs::perms::owner_all);
  EXPECT_EQ(code, 0);
}

TEST(RegistryWalks, LoopsOfLinksAndLinksOutOfTheVaultAreNotFollowed) {
  TempIndex t;
  for (int i = 0; i < 5; ++i)
    t.dir.write("Registry/alice/photos/2020/p" + std::to_string(i) + ".md", photo_note(i, "x"));
  t.dir.write("Registry/alice/photos/2021/q.md", photo_note(9, "y"));
  fs::create_directory_symlink("..", t.registry / "alice/photos/2020/loop");
  fs::create_directory_symlink("/", t.registry / "alice/photos/root");
  fs::create_directory_symlink(t.registry, t.registry / "alice/photos/2021/registry");
  // A link to another folder of the vault that holds notes is followed; one
  // to a folder outside the vault is not.
  t.dir.write("Registry/alice/archive/e.md", photo_note(10, "z"));
  fs::create_directory_symlink(t.registry / "alice/archive", t.registry / "alice/photos/old");
  t.dir.write("elsewhere/photos-old/f.md", photo_note(11, "w"));
  fs::create_directory_symlink(t.dir / "elsewhere/photos-old", t.registry / "alice/photos/outside");

  auto built = rebuild_registry_index(*t.index, no_progress());
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(*built, 7u);
  EXPECT_EQ(t.query_int("SELECT COUNT(DISTINCT photo_uuid) FROM registry_items"), 7);
}

// A file deleted from under the handle, or one left in its place with no
// tables: a rebuild asked for makes the index anew from the notes.
TEST(RebuildFaults, AnIndexFileGoneOrLeftWithoutTablesIsBuiltAnew) {
  for (const bool empty_file : {false, true}) {
    SCOPED_TRACE(empty_file ? "an empty file in its place" : "the file deleted");
    TempIndex t;
    t.dir.write("Registry/alice/photos/p.md", photo_note(1, "kept"));
    ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
    fs::remove(t.db_path);
    if (empty_file) {
      auto bare = Connection::open(t.db_path);
      ASSERT_TRUE(bare && bare->execute("PRAGMA user_version=0"));
    }
    auto built = rebuild_registry_index(*t.index, no_progress());
    ASSERT_TRUE(built) << built.error().display();
    EXPECT_EQ(*built, 1u);
    EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
    t.reopen();
    EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1) << "the new file is at the index's path";
  }
}

TEST(RebuildFaults, AMissingVaultKeepsTheIndex) {
  TempIndex t;
  t.dir.write("Registry/alice/photos/p.md", photo_note(1, "kept"));
  t.dir.write("Notes/bookkeeping/2024-01/run.md", "---\nkind: period_close_run\nstatus: running\n---\n");
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  ASSERT_EQ(t.query_int("SELECT COUNT(*) FROM period_close_runs"), 1);

  fs::rename(t.dir / "Registry", t.dir / "Unmounted");
  auto built = rebuild_registry_index(*t.index, no_progress());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(),
            "The registry folder " + log::quoted(t.registry.native()) +
                " does not exist (is the vault's drive connected?); the index is kept as it is");
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM period_close_runs"), 1);
}

TEST(RebuildFaults, AnEmptyRegistryFolderKeepsAnIndexOfManyNotes) {
  TempIndex t;
  for (int i = 0; i < 6; ++i) t.dir.write("Registry/alice/photos/p" + std::to_string(i) + ".md", photo_note(i, "kept"));
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));

  // An unmounted drive's mount point: there, and empty.
  fs::remove_all(t.registry);
  fs::create_directory(t.registry);
  auto built = rebuild_registry_index(*t.index, no_progress());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(), "The registry folder " + log::quoted(t.registry.native()) +
                                         " is empty while the index holds 6 notes (is the vault's drive connected?); "
                                         "the index is kept as it is");
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 6);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 6);

  // A vault whose notes were all deleted still has its identity folders: it rebuilds empty.
  fs::create_directory(t.registry / "alice");
  auto emptied = rebuild_registry_index(*t.index, no_progress());
  ASSERT_TRUE(emptied) << emptied.error().display();
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 0);
}

TEST(RebuildFaults, ANoteDeletedDuringTheRebuildDoesNotComeBack) {
  TempIndex t;
  const fs::path gone = t.dir.write("Registry/alice/photos/gone.md", photo_note(1, "deleted"));
  t.dir.write("Registry/alice/photos/stays.md", photo_note(2, "kept"));
  LogCapture log;
  // Deleted once its row was parsed, before the rows go in.
  auto progress = [&](std::uint32_t percent, std::string_view) {
    if (percent == 40) fs::remove(gone);
  };
  auto built = rebuild_registry_index(*t.index, progress);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items WHERE file_path = '" + gone.string() + "'"), 0);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'deleted'"), 0);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
  EXPECT_EQ(log.count("Left out 1 notes deleted while the index was built"), 1);
}

TEST(RebuildFaults, AnUnreadableBookkeepingMonthIsReported) {
  TempIndex t;
  const std::string run = "---\nkind: period_close_run\nstatus: running\n---\n";
  t.dir.write("Notes/bookkeeping/2024-01/run.md", run);
  t.dir.write("Notes/bookkeeping/2024-02/run.md", run);
  t.dir.write("Notes/bookkeeping/2024-02/items/rent.md", "---\nline_key: rent\n---\n");
  t.dir.write("Notes/bookkeeping/2024-03/run.md", run);
  t.dir.write("Notes/bookkeeping/2024-03/items/rent.md", "---\nline_key: rent-march\n---\n");
  t.index.reset();
  open_to_everyone(t.dir.path());
  const fs::path month = t.dir / "Notes/bookkeeping/2024-02";
  const fs::path note = t.dir / "Notes/bookkeeping/2024-03/run.md";
  fs::permissions(month, fs::perms::none);
  fs::permissions(note, fs::perms::none);

  const int code = in_unprivileged_child([&] {
    LogCapture log;
    Progress progress;
    auto opened = open_registry_index_at(t.registry, t.db_path);
    if (!opened) return 2;
    if (!rebuild_registry_index(**opened, progress.sink())) return 3;
    if (log.count("Skipping bookkeeping folder " + log::quoted(month.native()) +
                  ", which cannot be listed: Permission denied (os error 13)") != 1)
      return 4;
    if (log.count("Skipping period-close note " + log::quoted(note.native()) + ", which cannot be read") != 1) return 5;
    if (log.count("Registry index build: 2 bookkeeping folders or notes could not be read; their period-close rows "
                  "are missing (see warnings above)") != 1)
      return 6;
    if (progress.reports.back().second !=
        "Indexed 0 items + 0 entities (2 bookkeeping folders or notes could not be read)")
      return 7;
    auto db = (*opened)->lock();
    if (db->query_int("SELECT COUNT(*) FROM period_close_runs").value_or(-1) != 1) return 8;       // January's
    if (db->query_int("SELECT COUNT(*) FROM period_close_materials").value_or(-1) != 1) return 9;  // March's item
    return 0;
  });
  fs::permissions(month, fs::perms::owner_all);
  fs::permissions(note, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(code, 0);
}

TEST(RebuildFaults, AFullDiskReportsTheFirstFailureAndKeepsTheIndex) {
  // The disk fills while the notes go in, or while the time entries do.
  for (const bool many_notes : {true, false}) {
    SCOPED_TRACE(many_notes ? "notes" : "time entries");
    TempIndex t;
    t.dir.write("Registry/alice/photos/p.md", photo_note(0, "old"));
    ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
    if (many_notes) {
      for (int i = 1; i < 400; ++i)
        t.dir.write("Registry/alice/photos/" + std::to_string(i) + ".md", photo_note(i, std::string(300, 'w')));
    } else {
      std::string entries;
      for (int i = 0; i < 3000; ++i) {
        if (i > 0) entries += ", ";
        entries += R"({"ts": 1709280000, "hours": 1, "text": ")" + std::string(100, 'e') + std::to_string(i) + "\"}";
      }
      t.dir.write("Notes/parsed-time-logs/work/data.json",
                  R"({"metadata": {"itemType": "time_entry"}, "entries": [)" + entries + "]}");
    }
    // The disk takes eight more pages than the old index holds: the new
    // file is built beside it, so the limit stands for the free space.
    const std::int64_t pages = t.query_int("PRAGMA page_count");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>((pages + 8) * 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto built = rebuild_registry_index(*t.index, no_progress());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().display(), "disk I/O error");
    EXPECT_FALSE(fs::exists(t.db_path.string() + ".rebuild"));
    // The old index whole, nothing of the new one left, the connection's
    // settings as every other caller expects them.
    EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
    EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'old'"), 1);
    EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'registry_items_new'"), 0);
    EXPECT_EQ(t.query_int("PRAGMA synchronous"), 1);
    EXPECT_EQ(t.query_int("PRAGMA wal_autocheckpoint"), 1000);
    EXPECT_EQ(t.query_int("PRAGMA cache_size"), -2000);
  }
}

// The bytes of the index file and its write-ahead log.
std::string index_file_bytes(const fs::path& db_path) {
  std::string bytes;
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream in(db_path.string() + suffix, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes;
}

TEST(RebuildFaults, TheTextOfADeletedNoteLeavesTheFileWithIt) {
  TempIndex t;
  // Long enough for the rows to spill onto pages of their own.
  std::string transcript;
  for (int i = 0; i < 600; ++i) transcript += "quarzelbrook wimbletoft ";
  const fs::path gone = t.dir.write("Registry/alice/voice/gone.md",
                                    "---\nstatus: done\naudio_status: done\nvoice_source: app_recorded\n---\n\n"
                                    "## Transcription\n\n" +
                                        transcript + "\n");
  t.dir.write("Registry/alice/photos/p.md", photo_note(0, "plovermint"));
  for (int i = 1; i < 200; ++i)
    t.dir.write("Registry/alice/photos/" + std::to_string(i) + ".md", photo_note(i, "kept"));
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  ASSERT_NE(index_file_bytes(t.db_path).find("quarzelbrook"), std::string::npos);

  fs::remove(gone);
  t.dir.write("Registry/alice/photos/p.md", photo_note(0, "heronwick"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
    const std::string bytes = index_file_bytes(t.db_path);
    for (const char* text : {"quarzelbrook", "wimbletoft", "plovermint"}) {
      EXPECT_EQ(bytes.find(text), std::string::npos) << text;
    }
    EXPECT_NE(bytes.find("heronwick"), std::string::npos);
    EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 200);
    EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'heronwick'"), 1);
  }
}

// A word of letters only that names note `i` alone.
std::string scrub_word(std::string_view stem, int i) {
  std::string word(stem);
  for (int k = 0; k < 3; ++k, i /= 26) word += static_cast<char>('a' + i % 26);
  return word;
}

std::string scrub_voice_note(const std::string& word, int repeats) {
  std::string transcript;
  for (int i = 0; i < repeats; ++i) transcript += word + " lorem ";
  return "---\nstatus: done\naudio_status: done\nvoice_source: app_recorded\n---\n\n## Transcription\n\n" + transcript +
         "\n";
}

// Most of a vault of long notes deleted, others made shorter: the new index
// is much smaller than the old one, so old pages stay free, and the new rows
// end part way into pages the old ones filled. The library writes only part
// of some pages it reuses (the last page of a long row, the free gap of a
// table page), so every page the old tables free must be zeroed as it is
// freed: zeroing only the pages left free at the end lets old words through.
TEST(RebuildFaults, NoTextOfDeletedOrShortenedLongNotesSurvivesAShrunkVault) {
  TempIndex t;
  constexpr int kNotes = 300;
  auto path_of = [](int i) { return "Registry/alice/voice/" + std::to_string(i) + ".md"; };
  // Lengths from under one page to several pages of overflow.
  for (int i = 0; i < kNotes; ++i)
    t.dir.write(path_of(i), scrub_voice_note(scrub_word("mossqu", i), 20 + (i * 37) % 900));
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  {
    const std::string bytes = index_file_bytes(t.db_path);
    ASSERT_NE(bytes.find(scrub_word("mossqu", 7)), std::string::npos);
  }

  std::vector<std::string> gone_words;
  std::vector<std::string> kept_words;
  for (int i = 0; i < kNotes; ++i) {
    const std::string word = scrub_word("mossqu", i);
    if (i % 10 == 0) {
      kept_words.push_back(word);
    } else if (i % 10 < 3) {
      t.dir.write(path_of(i), scrub_voice_note(scrub_word("fernix", i), 3 + i % 40));
      gone_words.push_back(word);
      kept_words.push_back(scrub_word("fernix", i));
    } else {
      fs::remove(t.dir.path() / path_of(i));
      gone_words.push_back(word);
    }
  }
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  const std::string bytes = index_file_bytes(t.db_path);
  std::size_t survivors = 0;
  for (const std::string& word : gone_words) survivors += bytes.find(word) != std::string::npos ? 1 : 0;
  EXPECT_EQ(survivors, 0u);
  for (const std::string& word : kept_words) {
    EXPECT_NE(bytes.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), static_cast<std::int64_t>(kNotes / 10 * 3));
}

TEST(RebuildFaults, AReaderDuringTheRebuildSeesTheOldIndexWholeThenTheNewOne) {
  TempIndex t;
  for (int i = 0; i < 50; ++i) t.dir.write("Registry/alice/photos/" + std::to_string(i) + ".md", photo_note(i, "old"));
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  for (int i = 0; i < 80; ++i) t.dir.write("Registry/alice/photos/" + std::to_string(i) + ".md", photo_note(i, "new"));

  // Another handle on the same file, as the daemon's other readers have.
  auto reader = open_registry_index_at(t.registry, t.db_path);
  ASSERT_TRUE(reader) << reader.error().display();
  auto seen = [&] {
    auto db = (*reader)->lock();
    return std::to_string(db->query_int("SELECT COUNT(*) FROM registry_items").value_or(-1)) + " rows, " +
           std::to_string(
               db->query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'old'").value_or(-1)) +
           " old, " +
           std::to_string(
               db->query_int("SELECT COUNT(*) FROM registry_fts WHERE registry_fts MATCH 'new'").value_or(-1)) +
           " new";
  };
  // Asked at every step of the rebuild, the tables retired and the new ones
  // half built among them; the entities are indexed once the rest is in.
  std::vector<std::pair<std::string, std::string>> during;
  auto built = rebuild_registry_index(
      *t.index, [&](std::uint32_t, std::string_view step) { during.emplace_back(std::string(step), seen()); });
  ASSERT_TRUE(built) << built.error().display();
  const auto committed =
      std::ranges::find(during, std::string("Indexing entities..."), &std::pair<std::string, std::string>::first);
  ASSERT_GE(committed - during.begin(), 5);
  for (auto it = during.begin(); it != during.end(); ++it) {
    EXPECT_EQ(it->second, it < committed ? "50 rows, 50 old, 0 new" : "80 rows, 0 old, 80 new") << it->first;
  }
  EXPECT_EQ(seen(), "80 rows, 0 old, 80 new");
}

TEST(RebuildFaults, NamesThatAreNotUtf8NeverShareARow) {
  TempIndex t;
  t.dir.write("Registry/alice/photos/a\xff.md", photo_note(1, "one"));
  t.dir.write("Registry/alice/photos/a\xfe.md", photo_note(2, "two"));
  t.dir.write("Registry/alice/photos/fine.md", photo_note(3, "three"));
  LogCapture log;
  auto built = rebuild_registry_index(*t.index, no_progress());
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(*built, 1u);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
  EXPECT_EQ(log.count(std::string(kPathNotUtf8)), 2);
}

// ---- processes killed part-way ----

// What the vault below holds, checked against an index that does not ask
// for a rebuild.
constexpr int kNotes = 600;
constexpr int kPeriods = 30;

void write_kill_vault(TempIndex& t) {
  for (int i = 0; i < kNotes; ++i)
    t.dir.write("Registry/alice/photos/" + std::to_string(i % 12) + "/p" + std::to_string(i) + ".md",
                photo_note(i, "seen"));
  for (int p = 0; p < kPeriods; ++p) {
    const std::string folder = "Notes/bookkeeping/20" + std::to_string(10 + p) + "-01/";
    t.dir.write(folder + "run.md", "---\nkind: period_close_run\nstatus: done\n---\n");
    t.dir.write(folder + "items/r.md", "---\nline_key: 20" + std::to_string(10 + p) + "-01:receipt:1\n---\n");
  }
}

// A whole index of the kill vault, or one that says it needs a rebuild.
void expect_whole_or_flagged(const fs::path& registry, const fs::path& db_path, std::string_view when) {
  SCOPED_TRACE(when);
  auto opened = open_registry_index_at(registry, db_path);
  ASSERT_TRUE(opened) << opened.error().display();
  RegistryIndex& index = **opened;
  if (needs_rebuild(index)) return;
  auto db = index.lock();
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM registry_items").value_or(-1), kNotes);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM registry_fts").value_or(-1), kNotes);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM period_close_runs").value_or(-1), kPeriods);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM period_close_materials").value_or(-1), kPeriods);
}

// Every row's full-text row holds the row's caption.
void expect_full_text_matches_rows(const fs::path& registry, const fs::path& db_path, std::string_view when) {
  SCOPED_TRACE(when);
  auto opened = open_registry_index_at(registry, db_path);
  ASSERT_TRUE(opened) << opened.error().display();
  auto db = (*opened)->lock();
  EXPECT_EQ(db->query_int("WITH f AS MATERIALIZED (SELECT file_path, caption FROM registry_fts) "
                          "SELECT COUNT(*) FROM registry_items i WHERE NOT EXISTS (SELECT 1 FROM f "
                          "WHERE f.file_path = i.file_path AND f.caption = i.caption)")
                .value_or(-1),
            0);
  EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM registry_fts").value_or(-1), kNotes);
}

// Starts `work` in a child process and kills it with SIGKILL after `delay`.
template <class Work>
void kill_after(std::chrono::microseconds delay, Work&& work) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(work());
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

std::chrono::microseconds timed(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

int rebuild_in_child(const fs::path& registry, const fs::path& db_path) {
  auto opened = open_registry_index_at(registry, db_path);
  if (!opened) return 2;
  return rebuild_registry_index(**opened, no_progress()) ? 0 : 3;
}

TEST(KilledIndexWork, ARebuildKilledAnywhereLeavesAWholeIndexOrAsksForARebuild) {
  TempIndex t;
  write_kill_vault(t);
  const fs::path registry = t.registry;
  const fs::path db_path = t.db_path;
  const auto full = timed([&] { ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress())); });
  t.index.reset();
  expect_whole_or_flagged(registry, db_path, "after a finished rebuild");

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> at(0, full.count() * 3 / 2 + 1);
  for (int round = 0; round < 8; ++round) {
    const bool first_build = round % 2 == 0;
    if (first_build) {
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_path.string() + suffix);
    }
    kill_after(std::chrono::microseconds(at(random)), [&] { return rebuild_in_child(registry, db_path); });
    expect_whole_or_flagged(registry, db_path,
                            (first_build ? "first build, round " : "rebuild, round ") + std::to_string(round));
  }
}

TEST(KilledIndexWork, AnUpdateKilledAnywhereLeavesEveryRowWithItsFullText) {
  TempIndex t;
  write_kill_vault(t);
  const fs::path registry = t.registry;
  const fs::path db_path = t.db_path;
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  t.index.reset();

  std::mt19937 random(std::random_device{}());
  std::chrono::microseconds full{0};
  for (int round = 0; round < 5; ++round) {
    // Every note gets a new caption and a file time no row has.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * (round + 1));
    for (int i = 0; i < kNotes; ++i) {
      const fs::path note =
          t.dir.write("Registry/alice/photos/" + std::to_string(i % 12) + "/p" + std::to_string(i) + ".md",
                      photo_note(i, "round" + std::to_string(round)));
      fs::last_write_time(note, stamp);
    }
    if (round == 0) {
      // Once to the end, to learn how long an update of every note takes.
      full = timed([&] {
        auto opened = open_registry_index_at(registry, db_path);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(update_registry_index(**opened, no_progress()));
      });
      expect_full_text_matches_rows(registry, db_path, "after a finished update");
      continue;
    }
    std::uniform_int_distribution<long> at(0, std::max<long>(full.count(), 200000));
    kill_after(std::chrono::microseconds(at(random)), [&] {
      auto opened = open_registry_index_at(registry, db_path);
      if (!opened) return 2;
      return update_registry_index(**opened, no_progress()) ? 0 : 3;
    });
    expect_full_text_matches_rows(registry, db_path, "update, round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace qm::index
