#include "core-lib/services/registry_index/damaged_index.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <fstream>
#include <set>

#include "core-lib/services/registry_index/incremental.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::TempIndex;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

std::set<std::string> set_aside_names(const fs::path& folder) {
  std::set<std::string> out;
  for (const std::string& name : names_in(folder))
    if (name.starts_with("registry_index.sqlite.damaged-")) out.insert(name);
  return out;
}

void write_vault(TempIndex& t) {
  t.dir.write("Registry/alice/voice/m1.md", "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\none\n");
  t.dir.write("Registry/alice/voice/m2.md", "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\ntwo\n");
  t.dir.write("Registry/alice/photos/p1.md", "---\nstatus: done\ncaption: a hill\n---\n");
}

TEST(DamagedIndex, ADamageFoundWhileOpenIsAnsweredClearlyAndTheIndexIsRebuiltFromTheNotes) {
  TempIndex t;
  write_vault(t);
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  const std::int64_t items = count_registry_items(*t.index).value_or(-1);
  ASSERT_EQ(items, 3);
  const std::string note = qm::testing::TempDir::read(t.registry / "alice/voice/m1.md");
  std::atomic<int> starts{0};
  t.index->on_damage([&] { ++starts; });

  testing::damage_index_pages(t.db_path);
  for (int ask = 0; ask < 2; ++ask) {
    auto counted = count_registry_items(*t.index);
    ASSERT_FALSE(counted) << "ask " << ask;
    EXPECT_EQ(counted.error().display(), kDamagedIndexText) << "ask " << ask;
  }
  EXPECT_EQ(starts.load(), 1) << "one recovery asked for, however many statements meet the damage";

  testing::LogCapture log;
  auto recovered = recover_damaged_index(*t.index, no_progress());
  ASSERT_TRUE(recovered) << recovered.error().display();
  EXPECT_EQ(*recovered, 3u);
  EXPECT_EQ(count_registry_items(*t.index).value_or(-1), items);
  EXPECT_FALSE(t.index->rebuild_in_progress.load());
  EXPECT_EQ(qm::testing::TempDir::read(t.registry / "alice/voice/m1.md"), note) << "the vault is untouched";
  const std::set<std::string> aside = set_aside_names(t.db_path.parent_path());
  ASSERT_FALSE(aside.empty());
  EXPECT_GT(fs::file_size(t.db_path.parent_path() / *aside.begin()), 0u) << "the damaged file is kept";
  EXPECT_EQ(log.count("The damaged index was moved aside to "), 1);
  for (const std::string& name : names_in(t.db_path.parent_path()))
    EXPECT_FALSE(name.find(".recovering") != std::string::npos) << name << " left behind";

  // The new file is watched as the old one was.
  testing::damage_index_pages(t.db_path);
  EXPECT_FALSE(count_registry_items(*t.index));
  EXPECT_EQ(starts.load(), 2);
}

TEST(DamagedIndex, AHandleNobodyRecoversKeepsSqlitesWordsAndReadsOn) {
  TempIndex t;
  write_vault(t);
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  testing::damage_index_pages(t.db_path);
  auto counted = count_registry_items(*t.index);
  ASSERT_FALSE(counted);
  EXPECT_NE(counted.error().display(), kDamagedIndexText);
  EXPECT_TRUE(set_aside_names(t.db_path.parent_path()).empty());
}

// The damage met by a reader with no recovering handle in its process (as
// the tool server's or the desktop's): the marker it leaves reaches the
// daemon's handle at its next lock, which takes the file for damaged and
// starts the recovery once; a marker of another file is only removed.
TEST(DamagedIndex, AReaderOfAnotherProgramTellsTheDaemonsHandleByTheMarker) {
  TempIndex t;
  write_vault(t);
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  const auto file = platform::file_id(t.db_path);
  ASSERT_TRUE(file);

  testing::damage_index_pages(t.db_path);
  {
    // No handle of this process recovers the file yet.
    auto reader = lease_read_only(t.db_path, "test", {});
    ASSERT_TRUE(reader);
    auto counted = (*reader)->query_int("SELECT COUNT(*) FROM registry_items WHERE caption IS NULL");
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error().display(), kDamagedIndexText);
  }
  EXPECT_EQ(read_damage_marker(t.db_path), file) << "the reader left word for the daemon";

  std::atomic<int> starts{0};
  t.index->on_damage([&] { ++starts; });
  auto counted = count_registry_items(*t.index);
  ASSERT_FALSE(counted) << "the handle no longer trusts the pages it holds";
  EXPECT_EQ(counted.error().display(), kDamagedIndexText);
  EXPECT_EQ(starts.load(), 1);
  EXPECT_FALSE(fs::exists(damage_marker_path(t.db_path)));
  auto recovered = recover_damaged_index(*t.index, no_progress());
  ASSERT_TRUE(recovered) << recovered.error().display();
  EXPECT_EQ(count_registry_items(*t.index).value_or(-1), 3);
  EXPECT_FALSE(set_aside_names(t.db_path.parent_path()).empty());

  // A marker left of the file now replaced is removed, and nothing starts.
  ASSERT_TRUE(leave_damage_marker(t.db_path, *file));
  // A backstop only, far past the marker's look.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fs::exists(damage_marker_path(t.db_path)) && std::chrono::steady_clock::now() < deadline)
    (void)t.index->lock();
  EXPECT_FALSE(fs::exists(damage_marker_path(t.db_path)));
  EXPECT_EQ(count_registry_items(*t.index).value_or(-1), 3);
  EXPECT_EQ(starts.load(), 1);
}

// Where no daemon has it open, the open that may set a damaged file aside
// takes the marker's word as it takes SQLite's.
TEST(DamagedIndex, AnOpenSetsAsideTheFileAMarkerNames) {
  TempIndex t;
  write_vault(t);
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  const auto file = platform::file_id(t.db_path);
  t.index.reset();
  ASSERT_TRUE(leave_damage_marker(t.db_path, *file));
  auto left = open_registry_index_at(t.registry, t.db_path, DamagedAtOpen::left_as_it_is);
  ASSERT_TRUE(left);
  EXPECT_EQ(count_registry_items(**left).value_or(-1), 3) << "left as it is for its daemon";
  EXPECT_TRUE(fs::exists(damage_marker_path(t.db_path)));
  left->reset();
  t.reopen();
  EXPECT_EQ(count_registry_items(*t.index).value_or(-1), 0);
  EXPECT_TRUE(fs::exists(t.db_path.string() + ".corrupt"));
  EXPECT_FALSE(fs::exists(damage_marker_path(t.db_path)));
}

// The file deleted from under the daemon (a cleaned cache): its handle sees
// it gone at its next lock, reads on meanwhile, and the recovery makes it
// anew from the notes.
TEST(DamagedIndex, AFileGoneFromItsPathIsMadeAnew) {
  TempIndex t;
  write_vault(t);
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  std::atomic<int> starts{0};
  t.index->on_damage([&] { ++starts; });
  fs::remove(t.db_path);
  EXPECT_EQ(count_registry_items(*t.index).value_or(-1), 3) << "the unlinked file serves on";
  EXPECT_EQ(starts.load(), 1);
  auto recovered = recover_damaged_index(*t.index, no_progress());
  ASSERT_TRUE(recovered) << recovered.error().display();
  EXPECT_TRUE(fs::exists(t.db_path));
  EXPECT_EQ(count_registry_items(*t.index).value_or(-1), 3);
  auto reader = lease_read_only(t.db_path, "test", {});
  ASSERT_TRUE(reader);
  EXPECT_EQ((*reader)->query_int("SELECT COUNT(*) FROM registry_items").value_or(-1), 3) << "other programs find it";
}

// A file written beside the index and renamed into its place, as a tool
// that saves by replacing does.
void put_in_place(const fs::path& db, std::string_view bytes) {
  const fs::path next = db.string() + ".new";
  std::ofstream(next, std::ios::binary) << bytes;
  fs::rename(next, db);
}

// The vault's index built and watched as the daemon's is: `starts` counts
// the recoveries it asks for.
void warm_up(TempIndex& t, std::atomic<int>& starts) {
  write_vault(t);
  ASSERT_TRUE(rebuild_registry_index(*t.index, no_progress()));
  t.index->on_damage([&starts] { ++starts; });
  ASSERT_EQ(count_registry_items(*t.index).value_or(-1), 3);
}

void write_later_note(TempIndex& t) {
  t.dir.write("Registry/alice/photos/p2.md", "---\nstatus: done\ncaption: later\n---\n");
}

// Something else put at the index's path under a warm daemon's handle: it is
// not taken for a rebuilt index, but starts the recovery, after which a note
// written later reaches readers of the file at the path. A folder is the
// person's: the recovery leaves it, and makes the index once it is gone.
TEST(DamagedIndex, AFileThatIsNoIndexPutInItsPlaceIsMadeAnew) {
  struct Case {
    const char* what;
    void (*replace)(const fs::path& db);
    bool folder;
  } cases[] = {
      {"garbage",
       [](const fs::path& db) {
         std::string bytes(300000, '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
         put_in_place(db, bytes);
       },
       false},
      {"an empty file", [](const fs::path& db) { put_in_place(db, ""); }, false},
      {"a database without the index's tables",
       [](const fs::path& db) {
         {
           auto other = Connection::open(db.string() + ".new");
           ASSERT_TRUE(other && other->execute("CREATE TABLE notes (x)"));
         }
         fs::rename(db.string() + ".new", db);
       },
       false},
      {"a folder", [](const fs::path& db) { fs::rename(db, db.string() + ".moved"), fs::create_directory(db); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempIndex t;
    std::atomic<int> starts{0};
    ASSERT_NO_FATAL_FAILURE(warm_up(t, starts));

    testing::LogCapture log;
    c.replace(t.db_path);
    EXPECT_EQ(count_registry_items(*t.index).value_or(-1), 3) << "the old file serves on meanwhile";
    EXPECT_EQ(starts.load(), 1);
    if (c.folder) {
      auto refused = recover_damaged_index(*t.index, no_progress());
      ASSERT_FALSE(refused);
      EXPECT_TRUE(fs::is_directory(t.db_path)) << "the folder is left";
      EXPECT_TRUE(set_aside_names(t.db_path.parent_path()).empty());
      fs::remove(t.db_path);
      // A backstop only, far past the looks' pacing.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (starts.load() < 2 && std::chrono::steady_clock::now() < deadline) (void)t.index->lock();
      EXPECT_EQ(starts.load(), 2) << "the folder gone, the file is made anew";
    }
    auto recovered = recover_damaged_index(*t.index, no_progress());
    ASSERT_TRUE(recovered) << recovered.error().display();
    EXPECT_EQ(*recovered, 3u);
    EXPECT_EQ(log.count("not an index: it is set aside and a new one is built"), 1);
    if (!c.folder) {
      const std::set<std::string> aside = set_aside_names(t.db_path.parent_path());
      EXPECT_EQ(std::count_if(aside.begin(), aside.end(), [](const std::string& name) { return name.ends_with("Z"); }),
                1)
          << "what was put there is kept";
    }

    write_later_note(t);
    ASSERT_TRUE(update_registry_index(*t.index, no_progress()));
    auto reader = lease_read_only(t.db_path, "test", {});
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_EQ((*reader)->query_int("SELECT COUNT(*) FROM registry_items WHERE caption = 'later'").value_or(-1), 1);
  }
}

// The index rebuilt through another handle (another program's) is followed,
// not taken for a replacement to mend.
TEST(DamagedIndex, AnIndexRebuiltThroughAnotherHandleIsFollowed) {
  TempIndex t;
  std::atomic<int> starts{0};
  ASSERT_NO_FATAL_FAILURE(warm_up(t, starts));
  write_later_note(t);
  {
    auto other = open_registry_index_at(t.registry, t.db_path);
    ASSERT_TRUE(other);
    ASSERT_TRUE(rebuild_registry_index(**other, no_progress()));
  }
  EXPECT_EQ(count_registry_items(*t.index).value_or(-1), 4);
  EXPECT_EQ(starts.load(), 0);
  EXPECT_TRUE(set_aside_names(t.db_path.parent_path()).empty());
}

TEST(DamagedIndex, SettingAsideMovesTheLogsAlongAndKeepsOneCopyInAll) {
  qm::testing::TempDir dir;
  const fs::path db = dir / "registry_index.sqlite";
  struct Case {
    const char* what;
    std::vector<std::string> before;  // copies already aside, by their database file
  } cases[] = {
      {"none before", {}},
      {"two sets before",
       {"registry_index.sqlite.damaged-20240101T000000Z", "registry_index.sqlite.damaged-20240102T000000Z"}},
      {"an open's copy before", {"registry_index.sqlite.corrupt"}},
      {"both kinds before", {"registry_index.sqlite.corrupt", "registry_index.sqlite.damaged-20240102T000000Z"}},
  };
  for (const Case& c : cases) {
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    for (const std::string& name : c.before) {
      dir.write(name, "old");
      dir.write(name + "-wal", "old log");
    }
    dir.write("registry_index.sqlite", "db");
    dir.write("registry_index.sqlite-wal", "log");
    dir.write("registry_index.sqlite-shm", "shm");
    auto aside = set_aside_damaged_index(db);
    ASSERT_TRUE(aside) << c.what;
    EXPECT_FALSE(fs::exists(db)) << c.what;
    EXPECT_FALSE(fs::exists(dir / "registry_index.sqlite-wal")) << c.what;
    EXPECT_EQ(qm::testing::TempDir::read(*aside), "db") << c.what;
    EXPECT_EQ(qm::testing::TempDir::read(aside->string() + "-wal"), "log") << c.what;
    EXPECT_EQ(qm::testing::TempDir::read(aside->string() + "-shm"), "shm") << c.what;
    // The newest copy alone is left, the older ones' logs gone with them.
    std::set<std::string> expected = {aside->filename().string(), aside->filename().string() + "-wal",
                                      aside->filename().string() + "-shm"};
    std::set<std::string> left;
    for (const std::string& name : names_in(dir.path()))
      if (name.starts_with("registry_index.sqlite.")) left.insert(name);
    EXPECT_EQ(left, expected) << c.what;
  }
  // Twice in one second: the second gets a name of its own.
  dir.write("registry_index.sqlite", "again");
  auto first = set_aside_damaged_index(db);
  dir.write("registry_index.sqlite", "and again");
  auto second = set_aside_damaged_index(db);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(qm::testing::TempDir::read(*second), "and again");
}

// On a small disk nearly full, a damaged index set aside again and again
// never keeps the room its rebuild needs: each rebuild completes, at most
// one copy is kept, and none while the disk has less than twice the index
// free.
TEST(DamagedIndex, OnANearlyFullDiskTheKeptCopiesYieldToEachRebuild) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  qm::testing::TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=24m,mode=0700") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  for (int i = 0; i < 3000; ++i)
    dir.write(fmt::format("Registry/alice/voice/m{}.md", i),
              fmt::format("---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\nmemo {} {}\n", i,
                          std::string(200, 'a' + i % 26)));
  const fs::path db = disk / "registry_index.sqlite";
  auto index = open_registry_index_at(dir / "Registry", db);
  ASSERT_TRUE(index) << index.error().display();
  ASSERT_TRUE(rebuild_registry_index(**index, no_progress()));
  checkpoint_wal(*(*index)->lock());
  const std::uintmax_t size = fs::file_size(db);
  // The disk filled until it has a little more than the index free: a copy
  // kept would leave too little for a second file of the index.
  const std::uintmax_t free = fs::space(disk).available;
  ASSERT_GT(free, size * 3 / 2) << "the disk is too small for the test's index";
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(1 << 16, 'f');
    for (std::uintmax_t written = 0; written + size * 3 / 2 < free; written += block.size())
      filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  std::atomic<int> starts{0};
  (*index)->on_damage([&] { ++starts; });
  for (int round = 0; round < 3; ++round) {
    testing::damage_index_pages(db);
    ASSERT_FALSE(count_registry_items(**index)) << "round " << round;
    auto recovered = recover_damaged_index(**index, no_progress());
    ASSERT_TRUE(recovered) << "round " << round << ": " << recovered.error().display();
    EXPECT_EQ(*recovered, 3000u) << "round " << round;
    EXPECT_EQ(count_registry_items(**index).value_or(-1), 3000) << "round " << round;
    std::size_t kept = 0;
    for (const std::string& name : names_in(disk))
      kept += (name.ends_with(".corrupt") || name.find(".damaged-") != std::string::npos) && !name.ends_with("-wal") &&
              !name.ends_with("-shm");
    EXPECT_LE(kept, kKeptDamagedIndexes) << "round " << round;
    if (fs::space(disk).available < 2 * size) {
      EXPECT_EQ(kept, 0u) << "round " << round;
    }
  }
  EXPECT_FALSE(index_room_shortage());

  // The disk filled to the last byte: the rebuild cannot be made, and says
  // the disk is full with the room it needs, not that it is under way; a
  // statement meanwhile starts no new try before the wait is over.
  testing::damage_index_pages(db);
  ASSERT_FALSE(count_registry_items(**index));
  {
    std::ofstream rest(disk / "rest", std::ios::binary);
    const std::string block(1 << 12, 'r');
    while (rest.write(block.data(), static_cast<std::streamsize>(block.size())) && rest.flush()) {}
  }
  const int started = starts.load();
  ASSERT_FALSE(recover_damaged_index(**index, no_progress()));
  const std::optional<IndexRoomShortage> shortage = index_room_shortage();
  ASSERT_TRUE(shortage);
  EXPECT_GE(shortage->needed, 2 * size);
  auto refused = count_registry_items(**index);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), index_room_text(*shortage));
  EXPECT_NE(refused.error().display().find("is full"), std::string::npos) << refused.error().display();
  EXPECT_EQ(starts.load(), started) << "no new try before the wait is over";
  fs::remove(disk / "rest");
  auto recovered = recover_damaged_index(**index, no_progress());
  ASSERT_TRUE(recovered) << recovered.error().display();
  EXPECT_EQ(count_registry_items(**index).value_or(-1), 3000);
  EXPECT_FALSE(index_room_shortage());
}

}  // namespace
}  // namespace qm::index
