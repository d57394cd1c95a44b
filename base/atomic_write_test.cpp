#include "base/atomic_write.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::testing::TempDir;

constexpr std::string_view kReplaceText =
    " after 5 attempts — on Windows this is usually another process holding the file open (antivirus, a search "
    "indexer, a sync agent); the original is unchanged";

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicWrite, EachWriteHasATemporaryNameOfItsOwn) {
  const fs::path a = unique_temp_path("/v/config.json"), b = unique_temp_path("/v/config.json");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), fs::path("/v"));
  EXPECT_TRUE(a.filename().native().starts_with(".config.json.")) << a;
  EXPECT_TRUE(a.filename().native().ends_with(".tmp")) << a;
}

// Links planted at the temporary names writers once used (and at every name
// this process could pick next) never carry the write, nor a mode change, to
// the file they name.
TEST(AtomicWrite, APlantedLinkBesideTheTargetRedirectsNothing) {
  TempDir tmp;
  const fs::path victim = tmp.write("victim.txt", "keep me");
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  const fs::path target = tmp.write("settings/config.json", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  for (const char* name : {"config.tmp", "config.json.tmp"}) fs::create_symlink(victim, tmp / "settings" / name);
  // The next few unique names too: the write passes over a taken name.
  for (int i = 0; i < 3; ++i) fs::create_symlink(victim, unique_temp_path(target));
  for (int i = 0; i < 3; ++i) fs::create_symlink(victim, unique_temp_path(target));
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(TempDir::read(target), "new");
  EXPECT_EQ(TempDir::read(victim), "keep me");
  EXPECT_EQ(fs::status(victim).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(entries(tmp / "settings"), 9u);  // the target and the planted links
}

TEST(AtomicWrite, CreatesFoldersReplacesAndLeavesNoTemporaryFile) {
  TempDir tmp;
  fs::path target = tmp / "a/b/config.json";
  ASSERT_TRUE(write_file_atomically(target, "{\"x\":1}"));
  EXPECT_EQ(TempDir::read(target), "{\"x\":1}");
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(entries(tmp / "a/b"), 1u);
}

TEST(AtomicWrite, RefusedRenamesAreRetriedWithGrowingWaits) {
  struct Case {
    int refusals;
    bool ok;
    std::vector<std::chrono::milliseconds> waits;
  };
  const Case cases[] = {
      {0, true, {}},
      {1, true, {60ms}},
      {4, true, {60ms, 120ms, 180ms, 240ms}},
      {5, false, {60ms, 120ms, 180ms, 240ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    TempDir tmp;
    fs::path target = tmp.write("note.md", "old");
    int attempts = 0;
    std::vector<std::chrono::milliseconds> waits;
    detail::AtomicWriteSteps steps{
        [&](const fs::path& from, const fs::path& to) -> Result<void> {
          if (++attempts <= c.refusals) return fail(Error("refusal " + std::to_string(attempts)));
          fs::rename(from, to);
          return {};
        },
        [&](std::chrono::milliseconds wait) { waits.push_back(wait); },
    };
    auto result = detail::write_file_atomically_with(target, "new", steps);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(entries(tmp.path()), 1u);
    if (c.ok) {
      EXPECT_TRUE(result);
      EXPECT_EQ(TempDir::read(target), "new");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().display(),
                "could not replace " + target.string() + std::string(kReplaceText) + ": refusal 5");
      EXPECT_EQ(TempDir::read(target), "old");
    }
  }
}

// A folder swapped for a link to another folder after the temporary file was
// made, the write then refused: the temporary file goes from the folder it
// was made in, and nothing is left in either folder. Refused at the rename
// and by the check before it.
TEST(AtomicWrite, ARefusedWriteLeavesNoTemporaryFileInAFolderSwappedForALink) {
  for (const bool at_check : {false, true}) {
    SCOPED_TRACE(at_check);
    TempDir tmp;
    const fs::path questions = tmp / "questions", real = tmp / "questions-real", elsewhere = tmp / "elsewhere";
    const fs::path target = tmp.write("questions/card.md", "old");
    fs::create_directories(elsewhere);
    const auto swap_for_link = [&] {
      fs::rename(questions, real);
      fs::create_directory_symlink(elsewhere, questions);
    };
    detail::AtomicWriteSteps steps{
        [&](const fs::path&, const fs::path&) -> Result<void> {
          if (!fs::is_symlink(questions)) swap_for_link();
          return fail(Error("refused"));
        },
        [](std::chrono::milliseconds) {},
    };
    AtomicWriteOptions options;
    if (at_check) {
      options.before_rename = [&]() -> Result<void> {
        swap_for_link();
        return fail(Error("changed meanwhile"));
      };
    }
    ASSERT_FALSE(detail::write_file_atomically_with(target, "new", steps, options));
    EXPECT_EQ(entries(real), 1u);
    EXPECT_EQ(TempDir::read(real / "card.md"), "old");
    EXPECT_EQ(entries(elsewhere), 0u);
  }
}

TEST(AtomicWrite, RealRefusalWaitsOutAllAttempts) {
  TempDir tmp;
  fs::path target = tmp / "busy";
  fs::create_directories(target / "inside");  // a rename cannot replace a non-empty folder
  auto start = std::chrono::steady_clock::now();
  auto result = write_file_atomically(target, "x");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("could not replace " + target.string() + " after 5 attempts"));
  EXPECT_EQ(entries(tmp.path()), 1u);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST(AtomicWrite, FailuresBeforeTheRenameNameTheirStep) {
  TempDir tmp;
  tmp.write("file", "x");
  auto no_parent = write_file_atomically(tmp / "file/sub/a.md", "y");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().display(), "Failed to create parent directory: Not a directory (os error 20)");
}

TEST(AtomicWrite, IfChangedSkipsIdenticalValidText) {
  TempDir tmp;
  const auto old_time = fs::file_time_type::clock::now() - 1h;
  fs::path same = tmp.write("same.md", "héllo");
  fs::last_write_time(same, old_time);
  EXPECT_EQ(write_file_atomically_if_changed(same, "héllo"), true);
  EXPECT_EQ(fs::last_write_time(same), old_time);

  EXPECT_EQ(write_file_atomically_if_changed(same, "héllO"), false);
  EXPECT_EQ(TempDir::read(same), "héllO");
  EXPECT_EQ(write_file_atomically_if_changed(tmp / "new/missing.md", "x"), false);
  EXPECT_EQ(TempDir::read(tmp / "new/missing.md"), "x");

  // Bytes that are not UTF-8 never count as unchanged.
  const std::string latin1 = "caf\xE9";
  fs::path bad = tmp.write("bad.md", latin1);
  fs::last_write_time(bad, old_time);
  EXPECT_EQ(write_file_atomically_if_changed(bad, latin1), false);
  EXPECT_NE(fs::last_write_time(bad), old_time);
}

TEST(AtomicWrite, WritersOfOneFolderNeverMeetInATemporaryFile) {
  TempDir tmp;
  // a.json and a.md once shared the temporary file a.tmp.
  const fs::path targets[] = {tmp / "a.json", tmp / "a.md"};
  std::vector<std::string> payloads;
  for (int i = 0; i < 8; ++i) payloads.push_back(std::string(256 * 1024, static_cast<char>('a' + i)));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        if (!write_file_atomically(targets[i % 2], payloads[i])) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (const fs::path& target : targets) {
    const std::string text = TempDir::read(target);
    EXPECT_NE(std::find(payloads.begin(), payloads.end(), text), payloads.end()) << target;
  }
  EXPECT_EQ(entries(tmp.path()), 2u);
}

TEST(AtomicWrite, OptionsSetTheModeAndCheckBeforeRenaming) {
  TempDir tmp;
  const fs::path target = tmp / "card.md";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

  std::vector<fs::path> seen;
  AtomicWriteOptions options;
  options.before_rename = [&]() -> Result<void> {
    for (const auto& e : fs::directory_iterator(tmp.path())) seen.push_back(e.path().filename());
    return {};
  };
  ASSERT_TRUE(write_file_atomically(target, "new", options));
  EXPECT_EQ(TempDir::read(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
  // The own temporary file stood beside the target, hidden, and is gone now.
  ASSERT_EQ(seen.size(), 2u);
  const fs::path temp = seen[0] == "card.md" ? seen[1] : seen[0];
  EXPECT_TRUE(temp.native().starts_with(".card.md.")) << temp;
  EXPECT_TRUE(temp.native().ends_with(".tmp")) << temp;
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

  options.before_rename = []() -> Result<void> { return fail(Error("changed meanwhile")); };
  const auto refused = write_file_atomically(target, "newer", options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "changed meanwhile");
  EXPECT_EQ(TempDir::read(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);

  // A set mode wins over the replaced file's.
  AtomicWriteOptions private_file;
  private_file.mode = 0600;
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomically(target, "secret", private_file));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(AtomicWrite, TheReplacementKeepsTheFilesMode) {
  TempDir tmp;
  for (unsigned mode : {0600u, 0640u, 0755u}) {
    fs::path target = tmp.write("mode.json", "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomically(target, "new"));
    EXPECT_EQ(mode_of(target), mode);
    ASSERT_EQ(write_file_atomically_if_changed(target, "newer"), false);
    EXPECT_EQ(mode_of(target), mode);
    EXPECT_EQ(TempDir::read(target), "newer");
  }
}

// By default a link at the path is replaced itself: what it named is left
// as it was, and the new file gets none of its bits.
TEST(AtomicWrite, ALinkIsReplacedNotWrittenThrough) {
  TempDir tmp;
  fs::path person = tmp.write("home/.claude.json", "the person's");
  ASSERT_EQ(::chmod(person.c_str(), 0644), 0);
  fs::create_directories(tmp / "rounds");
  fs::create_symlink(person, tmp / "rounds/.claude.json");
  ASSERT_TRUE(write_file_atomically(tmp / "rounds/.claude.json", "new"));
  EXPECT_FALSE(fs::is_symlink(tmp / "rounds/.claude.json"));
  EXPECT_EQ(TempDir::read(tmp / "rounds/.claude.json"), "new");
  EXPECT_EQ(TempDir::read(person), "the person's");
  // A dangling one makes nothing where it points.
  fs::create_symlink(tmp / "made.md", tmp / "dangling.md");
  ASSERT_TRUE(write_file_atomically(tmp / "dangling.md", "x"));
  EXPECT_FALSE(fs::exists(tmp / "made.md"));
  EXPECT_EQ(TempDir::read(tmp / "dangling.md"), "x");
}

TEST(AtomicWrite, ALinkIsFollowedAndStaysWhenAsked) {
  TempDir tmp;
  fs::path real = tmp.write("elsewhere/config.json", "old");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::create_directories(tmp / "settings");
  fs::create_symlink("../elsewhere/config.json", tmp / "settings/hop.json");
  fs::create_symlink(tmp / "settings/hop.json", tmp / "settings/config.json");  // a chain of two

  ASSERT_TRUE(write_file_atomically(tmp / "settings/config.json", "new", following_a_link()));
  EXPECT_TRUE(fs::is_symlink(tmp / "settings/config.json"));
  EXPECT_TRUE(fs::is_symlink(tmp / "settings/hop.json"));
  EXPECT_EQ(TempDir::read(real), "new");
  EXPECT_EQ(mode_of(real), 0600u);
  EXPECT_EQ(entries(tmp / "settings"), 2u);
  EXPECT_EQ(entries(tmp / "elsewhere"), 1u);

  // A link whose file does not exist yet creates that file.
  fs::create_symlink("made.md", tmp / "dangling.md");
  ASSERT_TRUE(write_file_atomically(tmp / "dangling.md", "x", following_a_link()));
  EXPECT_TRUE(fs::is_symlink(tmp / "dangling.md"));
  EXPECT_EQ(TempDir::read(tmp / "made.md"), "x");

  // A loop of links is refused, not replaced.
  fs::create_symlink("loop-b", tmp / "loop-a");
  fs::create_symlink("loop-a", tmp / "loop-b");
  auto looped = write_file_atomically(tmp / "loop-a", "x", following_a_link());
  ASSERT_FALSE(looped);
  EXPECT_TRUE(fs::is_symlink(tmp / "loop-a"));
}

// Runs `work` while no file may grow past 4 KiB: the limit stands in for a
// full disk.
template <class Work>
void with_small_files(Work&& work) {
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  work();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
}

// A write that stops half-way (here the file-size limit stands in for a full
// disk) leaves no partial temporary file behind.
TEST(AtomicWrite, AFailedWriteRemovesItsTemporaryFile) {
  TempDir tmp;
  fs::path target = tmp.write("big.json", "old");
  Result<void> written;
  with_small_files([&] { written = write_file_atomically(target, std::string(100000, 'x')); });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(), "Failed to write to temporary file: File too large (os error 27)");
  EXPECT_EQ(entries(tmp.path()), 1u);
  EXPECT_EQ(TempDir::read(target), "old");
}

// A batch replaces every file it can, each keeping its mode and a link in
// its place, and a file it cannot write (too large here, standing in for a
// full disk) leaves that target as it was and nothing behind, the others
// replaced all the same.
TEST(AtomicWrite, ABatchReplacesEachFileOrLeavesItAsItWas) {
  TempDir tmp;
  fs::path a = tmp.write("one/a.md", "old a");
  ASSERT_EQ(::chmod(a.c_str(), 0600), 0);
  fs::path real = tmp.write("two/real.md", "old real");
  fs::create_symlink("real.md", tmp / "two/link.md");
  fs::path big = tmp.write("two/big.md", "old big");
  const std::vector<FileReplacement> files{
      {a, "new a"}, {tmp / "two/link.md", "new real"}, {big, std::string(100000, 'x')}, {tmp / "three/new.md", "made"}};
  std::vector<Result<void>> results;
  with_small_files([&] { results = write_files_atomically(files); });
  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0] && results[1] && results[3]);
  ASSERT_FALSE(results[2]);
  EXPECT_EQ(results[2].error().display(), "Failed to write to temporary file: File too large (os error 27)");
  EXPECT_EQ(TempDir::read(a), "new a");
  EXPECT_EQ(mode_of(a), 0600u);
  EXPECT_TRUE(fs::is_symlink(tmp / "two/link.md"));
  EXPECT_EQ(TempDir::read(real), "new real");
  EXPECT_EQ(TempDir::read(big), "old big");
  EXPECT_EQ(TempDir::read(tmp / "three/new.md"), "made");
  EXPECT_EQ(entries(tmp / "one"), 1u);
  EXPECT_EQ(entries(tmp / "two"), 3u);
  EXPECT_TRUE(write_files_atomically({}).empty());
}

// Asked for, each replaced file's stamp as the batch left it: a file
// changed after it in any way, however soon, no longer shows that stamp.
TEST(AtomicWrite, ABatchTellsTheStampOfEachFileItWrote) {
  TempDir tmp;
  fs::path a = tmp.write("one/a.md", "old a");
  fs::path real = tmp.write("two/real.md", "old real");
  fs::create_symlink("real.md", tmp / "two/link.md");
  const std::vector<FileReplacement> files{{a, "new a"}, {tmp / "two/link.md", "new real"}, {tmp / "one", "x"}};
  std::vector<std::optional<platform::ReadFileState>> replaced;
  const auto results = write_files_atomically(files, &replaced);
  ASSERT_EQ(replaced.size(), 3u);
  ASSERT_TRUE(results[0] && results[1]);
  EXPECT_FALSE(results[2]);
  EXPECT_FALSE(replaced[2]);
  const auto stamp_of = [](const fs::path& p) { return platform::ReadFileState{.stamp = *platform::file_stamp(p)}; };
  const auto same = [](const platform::ReadFileState& x, const platform::ReadFileState& y) {
    return x.stamp == y.stamp;
  };
  ASSERT_TRUE(replaced[0] && replaced[1]);
  EXPECT_TRUE(same(*replaced[0], stamp_of(a)));
  EXPECT_TRUE(same(*replaced[1], stamp_of(real)));  // the file the link leads to
  EXPECT_EQ(TempDir::read(real), "new real");

  // Rewritten in place at once with as many bytes: another stamp all the same.
  ASSERT_TRUE(platform::write_file_synced(a, "NEW A"));
  EXPECT_FALSE(same(*replaced[0], stamp_of(a)));
}

// A batch made in steps: a target never staged is left as it was, with a
// failure of its own, and a batch dropped before its commit leaves every
// target as it was and nothing of its own behind.
TEST(AtomicWrite, ABatchInStepsLeavesWhatItDidNotCommitAsItWas) {
  TempDir tmp;
  const fs::path a = tmp.write("one/a.md", "old a");
  const fs::path b = tmp.write("one/b.md", "old b");
  const std::vector<fs::path> both{a, b};
  {
    FileBatch batch(both);
    batch.stage(1, "new b");
    const auto results = batch.commit();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_FALSE(results[0]);
    EXPECT_NE(results[0].error().display().find("nothing was written to"), std::string::npos);
    EXPECT_TRUE(results[1]);
  }
  EXPECT_EQ(TempDir::read(a), "old a");
  EXPECT_EQ(TempDir::read(b), "new b");
  {
    FileBatch dropped(both);
    dropped.stage(0, "never a");
    dropped.stage(1, "never b");
  }
  EXPECT_EQ(TempDir::read(a), "old a");
  EXPECT_EQ(TempDir::read(b), "new b");
  EXPECT_EQ(entries(tmp / "one"), 2u);
}

// New files are made only where nothing lies: one made meanwhile under a
// staged name is kept and reported, the others are made in two folders, and
// a batch dropped uncommitted leaves no file behind.
TEST(AtomicWrite, ANewFileBatchMakesEachFileWhereNothingLiesAndReplacesNone) {
  TempDir tmp;
  fs::create_directories(tmp / "one");
  fs::create_directories(tmp / "two");
  auto one = platform::OpenFolder::open(tmp / "one");
  auto two = platform::OpenFolder::open(tmp / "two");
  ASSERT_TRUE(one && two);
  {
    NewFileBatch batch;
    ASSERT_TRUE(batch.stage(*one, "a.md", "new a"));
    ASSERT_TRUE(batch.stage(*one, "b.md", "new b"));
    ASSERT_TRUE(batch.stage(*two, "c.md", "new c"));
    EXPECT_EQ(batch.size(), 3u);
    tmp.write("one/b.md", "made meanwhile");
    const auto made = batch.commit();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0], Result<bool>(true));
    EXPECT_EQ(made[1], Result<bool>(false));
    EXPECT_EQ(made[2], Result<bool>(true));
    EXPECT_EQ(batch.size(), 0u);
  }
  EXPECT_EQ(TempDir::read(tmp / "one/a.md"), "new a");
  EXPECT_EQ(TempDir::read(tmp / "one/b.md"), "made meanwhile");
  EXPECT_EQ(TempDir::read(tmp / "two/c.md"), "new c");
  {
    NewFileBatch dropped;
    ASSERT_TRUE(dropped.stage(*two, "d.md", "never d"));
  }
  EXPECT_EQ(entries(tmp / "one"), 2u);
  EXPECT_EQ(entries(tmp / "two"), 1u);
}

// A stop removes the temporary files of the writes still under way, and no
// write begun after it leaves one. Run in a child process: the stop is for
// good in the process that makes it.
TEST(AtomicWriteDeathTest, AStopRemovesTheTemporaryFilesOfWritesUnderWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir tmp;
  const fs::path target = tmp.write("month.md", "old");
  const auto stop_midway = [&] {
    std::atomic<bool> at_rename{false}, release{false};
    detail::AtomicWriteSteps steps{
        [&](const fs::path& from, const fs::path& to) -> Result<void> {
          at_rename = true;
          while (!release) std::this_thread::sleep_for(1ms);
          return platform::rename_path(from, to);
        },
        [](std::chrono::milliseconds) {},
    };
    Result<void> midway;
    std::thread writer([&] { midway = detail::write_file_atomically_with(target, "new", steps); });
    while (!at_rename) std::this_thread::sleep_for(1ms);
    // A batch staged in a folder of its own, and a batch of new files.
    const fs::path months = tmp.path() / "months";
    fs::create_directories(months);
    const std::vector<fs::path> paths{months / "2024-01.md", months / "2024-02.md"};
    FileBatch batch(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) batch.stage(i, "month");
    auto folder = platform::OpenFolder::open(months);
    NewFileBatch fresh;
    const bool staged = folder && fresh.stage(*folder, "2024-03.md", "month") && entries(months) == 3;
    const bool one_temp = entries(tmp.path()) == 3;
    const bool removed_all = remove_temp_files_in_flight() == 4;
    const bool only_targets = entries(tmp.path()) == 2 && entries(months) == 0;
    release = true;
    writer.join();
    // Begun after the stop: refused before any file is made.
    auto late = write_file_atomically(tmp.path() / "late.md", "x");
    const bool refused = !late && late.error().display().find("the program is stopping") != std::string::npos;
    const bool ok = staged && one_temp && removed_all && only_targets && !midway && refused &&
                    entries(tmp.path()) == 2 && TempDir::read(target) == "old";
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(stop_midway(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qm::base
