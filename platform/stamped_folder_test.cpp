#include "platform/stamped_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/cpu_share.h"
#include "platform/testing/file_clock.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_of(const StampedFolders::Look& look) {
  std::vector<std::string> out;
  for (const auto& c : look.changes) out.push_back(c.name + (c.stamp ? "" : " gone"));
  return out;
}

fs::path g_root;  // the test's own folder
void wait_for_the_next_tick() { qm::testing::wait_past_changes(g_root); }

// A look after the clock has moved on, past what the files' last changes
// left to tell again.
StampedFolders::Look settled_look(StampedFolders& folders, const fs::path& folder,
                                  StampedFolders::Opened* opened = nullptr) {
  wait_for_the_next_tick();
  return folders.look(folder, 0, opened);
}

void set_times(const fs::path& p, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(StampedFolders, TellsWhatChangedByTheWholeStamp) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "aaaa");
  tmp.write("q/b.md", "bbbb");
  tmp.write("q/c.md", "cccc");
  tmp.write("q/note.txt", "not ours");
  fs::create_directories(q / "folder.md");
  fs::create_symlink(q / "a.md", q / "link.md");
  set_times(q / "a.md", 1'700'000'000);
  set_times(q / "b.md", 1'700'000'000);
  set_times(q / "c.md", 1'700'000'000);
  StampedFolders folders({.suffix = ".md"});
  wait_for_the_next_tick();
  const auto first = folders.look(q);
  EXPECT_TRUE(first.opened);
  EXPECT_TRUE(first.whole);
  EXPECT_EQ(names_of(first), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
  const auto quiet = settled_look(folders, q);
  EXPECT_TRUE(quiet.changes.empty());

  // Each of these leaves the size and the modification time as they were.
  tmp.write("q/a.md", "AAAA");
  set_times(q / "a.md", 1'700'000'000);
  tmp.write("q/new.tmp", "BBBB");
  set_times(q / "new.tmp", 1'700'000'000);
  fs::rename(q / "new.tmp", q / "b.md");
  fs::remove(q / "c.md");
  const auto changed = settled_look(folders, q);
  EXPECT_EQ(names_of(changed), (std::vector<std::string>{"a.md", "b.md", "c.md gone"}));
  EXPECT_TRUE(settled_look(folders, q).changes.empty());

  // A folder forgotten is looked at as on the first look.
  folders.forget(q);
  const auto again = settled_look(folders, q);
  EXPECT_TRUE(again.whole);
  EXPECT_EQ(names_of(again), (std::vector<std::string>{"a.md", "b.md"}));
}

// A reader given the files open on a whole listing is handed each regular
// file, open on its own bytes, with the stamp it is told of, and nothing
// else: a pipe is never opened (an open of it could wait for a writer), a
// link never followed to what it leads to, a folder never taken for a file.
TEST(StampedFolders, AWholeListingHandsOverOnlyItsRegularFilesOpen) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "aaaa");
  tmp.write("q/b.md", "bb");
  tmp.write("outside.md", "not in the folder");
  fs::create_directories(q / "folder.md");
  fs::create_symlink(tmp / "outside.md", q / "link.md");
  ASSERT_EQ(::mkfifo((q / "pipe.md").c_str(), 0600), 0);
  struct Handed final : StampedFolders::Opened {
    std::size_t count = 0;
    std::mutex lock;
    std::map<std::string, std::pair<std::string, FileStamp>> files;
    void stamping(std::size_t n) override { count = n; }
    void opened(std::size_t index, int fd, const std::string& name, const FileStamp& stamp) override {
      EXPECT_LT(index, count) << name;
      char bytes[64];
      const ssize_t n = ::read(fd, bytes, sizeof bytes);
      std::lock_guard hold(lock);
      files[name] = {std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0), stamp};
    }
  } handed;
  StampedFolders folders({.suffix = ".md", .follow_links = true});
  const auto first = folders.look(q, 0, &handed);
  EXPECT_EQ(names_of(first), (std::vector<std::string>{"a.md", "b.md", "link.md"}));
  ASSERT_EQ(handed.files.size(), 2u);
  for (const auto& change : first.changes) {
    const auto it = handed.files.find(change.name);
    if (change.name == "link.md") {
      EXPECT_EQ(it, handed.files.end());
      continue;
    }
    ASSERT_NE(it, handed.files.end()) << change.name;
    EXPECT_EQ(it->second.first, change.name == "a.md" ? "aaaa" : "bb");
    EXPECT_EQ(it->second.second, *change.stamp) << change.name;
  }
  // A look that lists nothing (its events tell it all) hands nothing over.
  handed.files.clear();
  tmp.write("q/a.md", "AAAAA");
  const auto next = settled_look(folders, q, &handed);
  EXPECT_EQ(names_of(next)[0], "a.md");
  EXPECT_EQ(handed.files.empty(), !next.whole);
}

// A file its folder's events name is told whatever its stamp: on a file
// system that stamps in whole seconds a second write may keep the stamp of
// the first. Opened for writing and closed, the file keeps its stamp here.
TEST(StampedFolders, AFileTheEventsNameIsToldWhateverItsStamp) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "aaaa");
  tmp.write("q/b.md", "bbbb");
  StampedFolders folders({.suffix = ".md"});
  settled_look(folders, q);
  ASSERT_TRUE(settled_look(folders, q).changes.empty());
  if (!ChangeWatch::sees_every_change(q)) GTEST_SKIP() << "the test folder's file system tells no changes";
  const std::optional<FileStamp> before = file_stamp(q / "a.md");
  ::close(::open((q / "a.md").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_EQ(file_stamp(q / "a.md"), before);
  EXPECT_EQ(names_of(settled_look(folders, q)), (std::vector<std::string>{"a.md"}));
  EXPECT_TRUE(settled_look(folders, q).changes.empty());
}

TEST(StampedFolders, AChangeThroughAHardLinkElsewhereIsSeen) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "aaaa");
  tmp.write("q/b.md", "bbbb");
  fs::create_directories(tmp / "elsewhere");
  fs::create_hard_link(q / "a.md", tmp / "elsewhere" / "a.md");
  // No round: the file's own watch tells.
  StampedFolders folders({.suffix = ".md", .pass_share = 0});
  settled_look(folders, q);
  ASSERT_TRUE(settled_look(folders, q).changes.empty());
  std::ofstream(tmp / "elsewhere" / "a.md", std::ios::binary | std::ios::trunc) << "AAAA";
  set_times(tmp / "elsewhere" / "a.md", 1'600'000'000);
  EXPECT_EQ(names_of(settled_look(folders, q)), (std::vector<std::string>{"a.md"}));
  EXPECT_TRUE(settled_look(folders, q).changes.empty());
}

// A second name made from outside the folder after its first look sends the
// folder no event: the round over every file kept finds it, and the file,
// watched from then on, has each change through that name told at the
// next look.
TEST(StampedFolders, ASecondNameGivenAfterTheFirstLookIsFound) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "aaaa");
  tmp.write("q/b.md", "bbbb");
  fs::create_directories(tmp / "elsewhere");
  StampedFolders passing({.suffix = ".md", .pass_share = CpuShare::kWhole});
  StampedFolders never({.suffix = ".md", .pass_share = 0});
  for (StampedFolders* folders : {&passing, &never}) {
    settled_look(*folders, q);
    ASSERT_TRUE(settled_look(*folders, q).changes.empty());
  }
  if (!ChangeWatch::sees_every_change(q)) GTEST_SKIP() << "the test folder's file system tells no changes";
  fs::create_hard_link(q / "a.md", tmp / "elsewhere" / "a.md");
  EXPECT_EQ(names_of(settled_look(passing, q)), (std::vector<std::string>{"a.md"}));
  EXPECT_TRUE(settled_look(never, q).changes.empty()) << "no event tells of the new name";
  settled_look(passing, q);  // the watch's first look again
  for (const char* text : {"AAAA", "BBBB"}) {
    std::ofstream(tmp / "elsewhere" / "a.md", std::ios::binary | std::ios::trunc) << text;
    set_times(tmp / "elsewhere" / "a.md", 1'600'000'000);
    EXPECT_EQ(names_of(settled_look(passing, q)), (std::vector<std::string>{"a.md"})) << text;
    EXPECT_TRUE(settled_look(passing, q).changes.empty()) << text;
  }
  // Its other name gone, it is one file among the others again.
  fs::remove(tmp / "elsewhere" / "a.md");
  EXPECT_EQ(names_of(settled_look(passing, q)), (std::vector<std::string>{"a.md"}));
  EXPECT_TRUE(settled_look(passing, q).changes.empty());
}

// The rounds keep to their share of a core, split between the folders by
// their files, those of one instance or of several in the process alike
// (the readers of a program's card folders, each with an instance of its
// own), and one lasts what pass_latency says: the files kept x the cost of
// a stat / the share.
TEST(StampedFolders, TheRoundsKeepToTheirShareOfACore) {
  for (const bool one_instance : {true, false}) {
    SCOPED_TRACE(one_instance ? "one instance" : "an instance a folder");
    qm::testing::TempDir tmp;
    g_root = tmp.path();
    const fs::path big = tmp / "big", small = tmp / "small";
    for (int i = 0; i < 3000; ++i) tmp.write("big/" + std::to_string(i) + ".md", "x");
    for (int i = 0; i < 300; ++i) tmp.write("small/" + std::to_string(i) + ".md", "x");
    fs::create_directories(tmp / "elsewhere");
    // A share that keeps a round short for the test; the programs' is 0.2%.
    constexpr double kShare = 0.05;
    StampedFolders folders({.suffix = ".md", .pass_share = kShare});
    StampedFolders other({.suffix = ".md", .pass_share = kShare});
    StampedFolders& small_folders = one_instance ? folders : other;
    settled_look(folders, big);
    settled_look(small_folders, small);
    if (!ChangeWatch::sees_every_change(big)) GTEST_SKIP() << "the test folder's file system tells no changes";
    // The round's last file in name order: found once the round went over
    // them all, at the share.
    fs::create_hard_link(big / "999.md", tmp / "elsewhere" / "999.md");
    const std::int64_t cpu_before = thread_cpu_ns();
    const auto linked = std::chrono::steady_clock::now();
    bool found = false;
    for (int tries = 0; !found && tries < 6000; ++tries) {
      (void)small_folders.look(small);
      found = names_of(folders.look(big)) == std::vector<std::string>{"999.md"};
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto found_after = std::chrono::steady_clock::now() - linked;
    const double cpu = static_cast<double>(thread_cpu_ns() - cpu_before);
    ASSERT_TRUE(found);
    // Each folder's round takes as long: both take their part by their files.
    const auto latency = folders.pass_latency(big);
    EXPECT_GT(small_folders.pass_latency(small), latency / 3);
    EXPECT_LT(small_folders.pass_latency(small), latency * 3);
    const auto cost =
        std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(latency.count()) * kShare / 3300));
    EXPECT_GT(cost, std::chrono::nanoseconds(100));
    EXPECT_LT(cost, std::chrono::milliseconds(1));
    // Found within a round, and the looks a loaded machine makes late.
    EXPECT_LT(found_after, latency * 3 + std::chrono::seconds(2));
    // The looks themselves (the folders' own stats, the clock, the sleeps) add a little.
    const double wall = static_cast<double>(std::chrono::nanoseconds(found_after).count());
    EXPECT_LT(cpu / wall, kShare * 1.5 + 0.01) << cpu << " ns of CPU over " << wall << " ns";
  }
}

// Over a few files a round takes a moment: the next begins no sooner than
// kRoundsApart after it, however much of the share is left, and the looks
// between cost nearly nothing.
TEST(StampedFolders, ARoundOverAFewFilesIsNotTakenAgainAtOnce) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  for (int i = 0; i < 20; ++i) tmp.write("q/" + std::to_string(i) + ".md", "x");
  StampedFolders folders({.suffix = ".md", .pass_share = 0.5});
  settled_look(folders, q);
  const std::int64_t cpu_before = thread_cpu_ns();
  const auto from = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    (void)folders.look(q);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double wall = static_cast<double>(std::chrono::nanoseconds(std::chrono::steady_clock::now() - from).count());
  const double cpu = static_cast<double>(thread_cpu_ns() - cpu_before);
  // Rounds taken back to back would spend the share, half a core; the
  // looks' own work, stretched by a loaded machine, stays far below it.
  EXPECT_LT(cpu / wall, 0.1) << cpu << " ns of CPU over " << wall << " ns";
  EXPECT_GE(folders.pass_latency(q), kRoundsApart);
}

TEST(StampedFolders, AFileStampedInTheCurrentTickIsToldAgain) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "a");
  StampedFolders folders({.suffix = ".md"});
  // Until a look comes after the tick of its last change, the file is told
  // at every look: a reader that read it then may have missed a write.
  for (int tries = 0; tries < 1000; ++tries) {
    const auto look = folders.look(q);
    if (look.changes.empty()) break;
    EXPECT_EQ(names_of(look), (std::vector<std::string>{"a.md"}));
  }
  // Written and looked at within one tick (the file clock runs in ticks of
  // some milliseconds): told again at the next look.
  for (int tries = 0; tries < 200; ++tries) {
    wait_for_the_next_tick();
    const long long tick = file_clock_ns();
    tmp.write("q/a.md", "b");
    const auto look = folders.look(q);
    if (file_clock_ns() != tick) continue;  // the tick moved on meanwhile: try again
    ASSERT_EQ(names_of(look), (std::vector<std::string>{"a.md"}));
    EXPECT_EQ(names_of(folders.look(q)), (std::vector<std::string>{"a.md"}));
    settled_look(folders, q);  // told once more when the look above was still in that tick
    EXPECT_TRUE(settled_look(folders, q).changes.empty());
    return;
  }
  GTEST_SKIP() << "the file clock moved on within every try";
}

// A change stamped on a whole second may be followed, within the same
// second (two, on FAT), by one stamped the same on a file system that
// keeps whole seconds only.
TEST(StampedFolders, AStampOnAWholeSecondCountsAsWithinItsTickForTwoSeconds) {
  constexpr long long s = 1'000'000'000;
  struct Case {
    long long changed, tick;
    bool within;
  };
  for (const Case& c :
       {Case{10 * s + 5, 10 * s + 5, true}, Case{10 * s + 5, 10 * s + 6, false}, Case{10 * s, 10 * s + s / 2, true},
        Case{10 * s, 11 * s + s / 2, true}, Case{10 * s, 12 * s, false}, Case{10 * s + 1, 10 * s + s / 2, false}}) {
    FileStamp stamp;
    stamp.changed_ns = c.changed;
    EXPECT_EQ(stamped_within(stamp, c.tick), c.within) << c.changed << " at " << c.tick;
  }
}

TEST(StampedFolders, LostEventsAndAFolderPutInPlaceAreAnsweredByAWholeListing) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "a");
  tmp.write("q/b.md", "b");
  StampedFolders folders({.suffix = ".md"});
  settled_look(folders, q);
  ASSERT_TRUE(settled_look(folders, q).changes.empty());
  if (!ChangeWatch::sees_every_change(q)) GTEST_SKIP() << "the test folder's file system tells no changes";

  // More events than the kernel queues: the ones after are dropped, the
  // new file's among them.
  long limit = 16384;
  if (std::ifstream in("/proc/sys/fs/inotify/max_queued_events"); in) in >> limit;
  if (limit > 200'000) GTEST_SKIP() << "the kernel queues too many events to overflow here";
  for (long i = 0; i <= limit + 10; ++i)
    ASSERT_EQ(::utimensat(AT_FDCWD, (q / (i % 2 ? "a.md" : "b.md")).c_str(), nullptr, 0), 0);
  tmp.write("q/c.md", "c");
  const auto after_loss = settled_look(folders, q);
  EXPECT_TRUE(after_loss.whole);
  std::vector<std::string> told = names_of(after_loss);
  EXPECT_NE(std::find(told.begin(), told.end(), "c.md"), told.end());
  EXPECT_FALSE(settled_look(folders, q).whole);

  // Another folder put in the watched one's place.
  tmp.write("q2/a.md", "a");
  tmp.write("q2/d.md", "d");
  fs::rename(q, tmp / "old");
  fs::rename(tmp / "q2", q);
  const auto replaced = settled_look(folders, q);
  EXPECT_TRUE(replaced.whole);
  EXPECT_EQ(names_of(replaced), (std::vector<std::string>{"a.md", "b.md gone", "c.md gone", "d.md"}));
  tmp.write("q/e.md", "e");
  EXPECT_EQ(names_of(settled_look(folders, q)), (std::vector<std::string>{"e.md"}));

  fs::remove_all(q);
  EXPECT_FALSE(folders.look(q).opened);
}

TEST(StampedFolders, LinksFollowedAreStampedAtEveryLook) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "a");
  tmp.write("target/t.md", "t");
  fs::create_symlink(tmp / "target" / "t.md", q / "link.md");
  StampedFolders followed({.suffix = ".md", .follow_links = true});
  StampedFolders own({.suffix = ".md"});
  EXPECT_EQ(names_of(followed.look(q)), (std::vector<std::string>{"a.md", "link.md"}));
  EXPECT_EQ(names_of(own.look(q)), (std::vector<std::string>{"a.md"}));
  settled_look(followed, q);
  tmp.write("target/t.md", "tt");
  EXPECT_EQ(names_of(settled_look(followed, q)), (std::vector<std::string>{"link.md"}));
}

// Readers of one instance, following links or not, are each told what
// changed since their own last look, whoever's look stamped it.
TEST(StampedFolders, EachReaderIsToldWhatChangedSinceItsOwnLook) {
  qm::testing::TempDir tmp;
  g_root = tmp.path();
  const fs::path q = tmp / "q";
  tmp.write("q/a.md", "a");
  tmp.write("q/b.md", "b");
  tmp.write("target/t.md", "t");
  fs::create_symlink(tmp / "target" / "t.md", q / "link.md");
  StampedFolders folders({.suffix = ".md"});
  const std::optional<StampedFolders::Reader> other = folders.add_reader(true);
  ASSERT_TRUE(other.has_value());
  const auto other_look = [&] {
    wait_for_the_next_tick();
    return folders.look(q, *other);
  };
  EXPECT_EQ(names_of(settled_look(folders, q)), (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_EQ(names_of(other_look()), (std::vector<std::string>{"a.md", "b.md", "link.md"}));
  EXPECT_TRUE(settled_look(folders, q).changes.empty());
  EXPECT_TRUE(other_look().changes.empty());

  tmp.write("q/a.md", "aa");
  fs::remove(q / "b.md");
  EXPECT_EQ(names_of(settled_look(folders, q)), (std::vector<std::string>{"a.md", "b.md gone"}));
  EXPECT_EQ(names_of(other_look()), (std::vector<std::string>{"a.md", "b.md gone"}))
      << "stamped by the first reader's look, still told to the other";
  tmp.write("target/t.md", "tt");
  EXPECT_TRUE(settled_look(folders, q).changes.empty()) << "a reader that does not follow links";
  EXPECT_EQ(names_of(other_look()), (std::vector<std::string>{"link.md"}));

  // The folder gone at one reader's look, and another in its place by the
  // other's: each is told from what it holds.
  fs::remove_all(q);
  EXPECT_FALSE(folders.look(q).opened);
  tmp.write("q/c.md", "c");
  EXPECT_EQ(names_of(other_look()), (std::vector<std::string>{"a.md gone", "c.md", "link.md gone"}));
  EXPECT_EQ(names_of(settled_look(folders, q)), (std::vector<std::string>{"c.md"}));

  // A reader given back; a new one is told every file.
  folders.drop_reader(*other);
  const std::optional<StampedFolders::Reader> again = folders.add_reader(false);
  ASSERT_TRUE(again.has_value());
  wait_for_the_next_tick();
  EXPECT_EQ(names_of(folders.look(q, *again)), (std::vector<std::string>{"c.md"}));
  EXPECT_TRUE(settled_look(folders, q).changes.empty());
}

// A thread that opens files in a descriptor table of its own reads the
// folder it kept, and leaves the process's descriptors as they were: none
// it closed in its table is closed for the others, and a lock the process
// holds on a file is still held once the thread is gone.
TEST(OwnDescriptorTable, KeepsTheFolderAndLeavesTheProcesssDescriptors) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "card.md") << "hello";
  const int dir = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int locked = ::open((tmp.path() / "locked").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(dir, 3);
  ASSERT_GE(locked, 3);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(locked, F_SETLK, &lock), 0);
  bool own = false;
  std::string read;
  std::thread([&] {
    own = own_descriptor_table(dir);
    const int card = ::openat(dir, "card.md", O_RDONLY | O_CLOEXEC);
    char buf[16] = {};
    if (card >= 0 && ::read(card, buf, sizeof buf - 1) > 0) read = buf;
    if (card >= 0) ::close(card);
  }).join();
  ASSERT_TRUE(own) << "no table of its own to be had here";
  EXPECT_EQ(read, "hello");
  EXPECT_EQ(::fcntl(locked, F_GETFD), FD_CLOEXEC) << "a descriptor of the process's was closed";
  // Another process sees the lock still held.
  const pid_t child = ::fork();
  if (child == 0) {
    const int again = ::open((tmp.path() / "locked").c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    ::_exit(again >= 0 && ::fcntl(again, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process's lock was let go";
  ::close(locked);
  ::close(dir);
}

// What the credentials of the calling thread say, as the kernel tells them:
// its ids, groups, capabilities and keep-capabilities flag.
std::string thread_credentials() {
  std::ifstream status("/proc/thread-self/status");
  std::string line, out;
  while (std::getline(status, line))
    for (const char* key : {"Uid:", "Gid:", "Groups:", "CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"})
      if (line.starts_with(key)) out += line + "\n";
  return out + "keepcaps " + std::to_string(::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0));
}

// A thread given credentials of its own holds the same ones it shared: the
// copy changes nothing they say, there or in the process, and files open
// and read as before.
TEST(OwnCredentials, SayWhatTheSharedOnesSay) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() / "card.md") << "hello";
  const std::string before = thread_credentials();
  ASSERT_NE(before.find("Uid:"), std::string::npos);
  bool own = false;
  std::string in_thread, read;
  std::thread([&] {
    own = own_credentials();
    in_thread = thread_credentials();
    std::ifstream(tmp.path() / "card.md") >> read;
  }).join();
  ASSERT_TRUE(own) << "no credentials of its own to be had here";
  EXPECT_EQ(in_thread, before);
  EXPECT_EQ(thread_credentials(), before);
  EXPECT_EQ(read, "hello");
}

}  // namespace
}  // namespace qm::platform
