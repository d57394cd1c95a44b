#include "core-lib/services/vault_repo/vault_repo.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "core-lib/services/vault_repo/repo_parts.h"
#include "base/testing/log_capture.h"
#include "platform/cpu_share.h"
#include "platform/testing/deep_tree.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_repo {
namespace {

using qm::testing::TempDir;

std::unique_ptr<VaultRepo> open_ok(const std::filesystem::path& root) {
  auto repo = open_vault_repo(root);
  if (!repo) ADD_FAILURE() << repo.error().display();
  return repo ? std::move(*repo) : nullptr;
}

// An empty bare repository to push to.
bool init_bare(const std::filesystem::path& at) {
  platform::SpawnOptions bare;
  bare.program = "git";
  bare.args = {"init", "-q", "--bare", at.string()};
  bare.out = bare.err = platform::Stdio::null;
  auto made = platform::run_captured(bare);
  return made && made->status.success();
}

TEST(VaultRepo, CreatesARepositoryOnlyInAnExistingUnversionedFolder) {
  TempDir dir;
  auto missing = open_vault_repo(dir / "unmounted");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cannot init a repository at " + (dir / "unmounted").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "unmounted"));

  dir.write("broken/.git", "gitdir: /nowhere\n");
  EXPECT_FALSE(open_vault_repo(dir / "broken"));
  EXPECT_EQ(TempDir::read(dir / "broken/.git"), "gitdir: /nowhere\n");

  std::filesystem::create_directories(dir / "vault");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  auto status = repo_status(*repo);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->branch.has_value());
  EXPECT_FALSE(status->head);
}

// A repository init that fails on a full disk leaves no partial ".git"
// behind (which every later start would refuse to open), and the next open
// once there is room makes the repository. The disk is a small tmpfs in a
// mount namespace of a child process; skipped where one cannot be had.
TEST(VaultRepo, AnInitOnAFullDiskLeavesNothingAndWorksOnceThereIsRoom) {
  TempDir dir;
  std::filesystem::create_directories(dir / "disk");
  (void)probe_git_program();  // computed here: the child runs no program
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=1m") != 0) {
      ::_exit(77);
    }
    const auto vault = dir / "disk" / "vault";
    std::filesystem::create_directories(vault);
    {
      std::ofstream filler(dir / "disk" / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {}
    }
    if (open_vault_repo(vault)) ::_exit(1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(vault, ec)) {
      (void)entry;
      ::_exit(2);  // nothing of the failed init is left
    }
    std::filesystem::remove(dir / "disk" / "filler", ec);
    auto repo = open_vault_repo(vault);
    if (!repo) ::_exit(3);
    if (!repo_status(**repo)) ::_exit(4);
    std::ofstream(vault / "n.md") << "note\n";
    auto made = commit_all(**repo, "first");
    if (!made || !*made) ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace with a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A folder a killed init left beside ".git" goes at the next open, and the
// repository is made whole.
TEST(VaultRepo, WhatAKilledInitLeftIsRemoved) {
  TempDir dir;
  dir.write("vault/.git.init-999999/HEAD", "ref: refs/heads/ma");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  EXPECT_FALSE(std::filesystem::exists(dir / "vault/.git.init-999999"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "vault/.git"));
  EXPECT_TRUE(repo_status(*repo));
}

// A regenerated file in the way of a pull is put back from HEAD only when
// what it holds now is known to git: an edit made since the last commit is
// never reset (the pull commits it instead).
TEST(VaultRepo, ARegeneratedFileIsPutBackOnlyWhenGitHoldsWhatItHoldsNow) {
  TempDir dir;
  dir.write("v/.gitattributes", "Notes/index.md merge=app-regenerated\n");
  dir.write("v/Notes/index.md", "first\n");
  auto repo = open_ok(dir / "v");
  ASSERT_TRUE(repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  dir.write("v/Notes/index.md", "second\n");
  ASSERT_TRUE(commit_all(*repo, "second"));

  dir.write("v/Notes/index.md", "written since, nowhere else\n");
  auto kept = put_back_regenerated(*repo, {"Notes/index.md"});
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_EQ(TempDir::read(dir / "v/Notes/index.md"), "written since, nowhere else\n");

  dir.write("v/Notes/index.md", "first\n");  // an older committed state
  auto put = put_back_regenerated(*repo, {"Notes/index.md"});
  ASSERT_TRUE(put);
  EXPECT_TRUE(*put);
  EXPECT_EQ(TempDir::read(dir / "v/Notes/index.md"), "second\n");
}

TEST(VaultRepo, CommitsEverythingButHugeUntrackedAndLfsFiles) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write("Notes/a.md", "---\nk: v\n---\n");
  dir.write(".gitattributes", "*.bin filter=lfs\n");
  dir.write("Media/big.bin", "lfs");
  {
    // A sparse file: its size is over the limit without using the disk.
    std::ofstream(dir / "huge.mov").put('x');
    std::filesystem::resize_file(dir / "huge.mov", kLargeFileLimit + 1);
  }
  auto first = commit_all(*repo, "first");
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(*first);
  EXPECT_EQ(first->value().size(), 40u);
  auto paths = changed_paths(*repo);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, std::vector<std::string>{"huge.mov"});  // LFS file left out of the listing
  auto again = commit_all(*repo, "again");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);  // nothing new to commit

  dir.write("Notes/a.md", "---\nk: w\n---\n");
  std::filesystem::remove(dir / ".gitattributes");
  auto status = repo_status(*repo);
  ASSERT_TRUE(status);
  // a.md, the deleted .gitattributes and huge.mov; big.bin stays an LFS file
  // while the index still holds the attributes.
  EXPECT_EQ(status->dirty, 3u);
}

// The library's folders for the person's and the system's attribute files,
// pointed into the test's folder while it runs and put back after.
class ScopedSearchPaths {
 public:
  explicit ScopedSearchPaths(const std::filesystem::path& to) {
    git_libgit2_init();
    for (int level : kLevels) {
      git_buf buf = GIT_BUF_INIT;
      EXPECT_EQ(git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buf), 0);
      saved_.emplace_back(buf.ptr ? std::string(buf.ptr, buf.size) : std::string());
      git_buf_dispose(&buf);
      EXPECT_EQ(git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, to.c_str()), 0);
    }
  }
  ~ScopedSearchPaths() {
    for (std::size_t i = 0; i < saved_.size(); ++i)
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, kLevels[i], saved_[i].c_str());
    git_libgit2_shutdown();
  }
  ScopedSearchPaths(const ScopedSearchPaths&) = delete;
  ScopedSearchPaths& operator=(const ScopedSearchPaths&) = delete;

 private:
  static constexpr int kLevels[] = {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL};
  std::vector<std::string> saved_;
};

// Which files are LFS files is git's answer, whether git is asked for each
// path or only for those a line naming LFS may match: in a nested folder's
// file, in a file the index alone holds, through a macro of the top
// folder's, by a pattern with a folder in it, in the person's own file;
// with no such line git is never asked.
TEST(VaultRepo, LfsFilesAreGitsAnswerWhereverTheirAttributesAre) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    std::vector<const char*> staged_then_removed;  // in the index only
    std::set<std::string> lfs;
    std::uint64_t asked;  // of the four paths, those git is asked about
  };
  const std::vector<Case> cases = {
      {"nested", {{"Media/.gitattributes", "*.bin filter=lfs\n"}}, {}, {"Media/a.bin", "Media/deep/b.bin"}, 2},
      {"index only",
       {{"Media/.gitattributes", "# lfs below\n*.bin filter=lfs\n"}},
       {"Media/.gitattributes"},
       {"Media/a.bin", "Media/deep/b.bin"},
       2},
      {"macro above",
       {{".gitattributes", "[attr]big filter=lfs\n"}, {"Media/deep/.gitattributes", "*.bin big\n"}},
       {},
       {"Media/deep/b.bin"},
       4},
      {"a folder in the pattern", {{"Media/.gitattributes", "deep/*.bin filter=lfs\n"}}, {}, {"Media/deep/b.bin"}, 1},
      {"anchored at the top", {{".gitattributes", "/media/** filter=lfs\n"}}, {}, {}, 2},
      {"the person's", {{"home/attributes", "c.* filter=lfs\n"}}, {}, {"Notes/c.bin"}, 1},
      {"none",
       {{".gitattributes", "*.md merge=union\n*.lfs -text\n"}, {"Media/.gitattributes", "*.bin -text\n"}},
       {},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedSearchPaths paths(dir / "home");
    std::filesystem::create_directories(dir / "vault");
    auto repo = open_ok(dir / "vault");
    ASSERT_TRUE(repo);
    for (const char* note : {"Media/a.bin", "Media/deep/b.bin", "Notes/c.bin", "Notes/d.md"})
      dir.write(fmt::format("vault/{}", note), "x");
    for (const auto& [path, text] : c.files)
      dir.write(std::string_view(path).starts_with("home/") ? std::string(path) : fmt::format("vault/{}", path), text);
    for (const char* path : c.staged_then_removed) {
      git_index* raw = nullptr;
      ASSERT_EQ(git_repository_index(&raw, repo->parts().repo.get()), 0);
      IndexPtr index(raw);
      ASSERT_EQ(git_index_add_bypath(raw, path), 0);
      ASSERT_EQ(git_index_write(raw), 0);
      std::filesystem::remove(dir / "vault" / path);
    }
    const std::set<std::string> all = {"Media/a.bin", "Media/deep/b.bin", "Notes/c.bin", "Notes/d.md"};
    const auto asked = LfsPaths::lookups();
    std::set<std::string> found;
    {
      LfsPaths lfs(repo->parts());
      for (const std::string& p : all) {
        const bool in = lfs.contains(p);
        EXPECT_EQ(in, is_lfs(repo->parts(), p)) << p;
        if (in) found.insert(p);
      }
    }
    EXPECT_EQ(found, c.lfs);
    EXPECT_EQ(LfsPaths::lookups() - asked, c.asked);

    auto listed = changed_paths(*repo);
    ASSERT_TRUE(listed);
    for (const std::string& p : c.lfs) EXPECT_EQ(std::count(listed->begin(), listed->end(), p), 0) << p;
    auto status = repo_status(*repo);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dirty, listed->size());
    // The commit takes the removal of an attribute file the index alone
    // held along with the files it named: those are no LFS files after it.
    if (!c.staged_then_removed.empty()) continue;
    ASSERT_TRUE(commit_all(*repo, "first"));
    for (const std::string& p : all) {
      git_index* raw = nullptr;
      ASSERT_EQ(git_repository_index(&raw, repo->parts().repo.get()), 0);
      IndexPtr index(raw);
      EXPECT_EQ(git_index_get_bypath(raw, p.c_str(), 0) != nullptr, !c.lfs.contains(p)) << p;
    }
  }
}

// A tracked file changed through a name outside the tree raises no event
// there: a file with two names when a round stamped it is watched on its
// own, its changes told at the next call whatever the share; one given its
// second name later waits for the next round over every tracked file, its
// new name having set its change time.
TEST(VaultRepo, AChangeThroughANameOutsideTheTreeIsToldAtTheNextCall) {
  using namespace std::chrono_literals;
  using platform::CpuShare;
  TempDir dir;
  for (const char* name : {"a.md", "b.md", "linked.md"}) dir.write(fmt::format("vault/Notes/{}", name), "one\n");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_hard_link(dir / "vault/Notes/linked.md", dir / "elsewhere/linked.md");
  // A file stamped within the file clock's tick is told again once.
  const auto settles = [&](double share) {
    for (int i = 0; i < 1000; ++i) {
      if (!changed_through_other_names(*repo, share)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  const auto write_through = [](const std::filesystem::path& name, const char* text) {
    std::ofstream(name, std::ios::trunc) << text;  // in place: the same file
  };

  EXPECT_FALSE(changed_through_other_names(*repo, CpuShare::kWhole));  // the first round takes the stamps
  ASSERT_TRUE(settles(CpuShare::kWhole));

  // No round at all: the watch alone tells.
  write_through(dir / "elsewhere/linked.md", "two\n");
  EXPECT_TRUE(changed_through_other_names(*repo, 0));
  ASSERT_TRUE(settles(0));

  std::filesystem::create_hard_link(dir / "vault/Notes/a.md", dir / "elsewhere/a.md");
  write_through(dir / "elsewhere/a.md", "two\n");
  EXPECT_FALSE(changed_through_other_names(*repo, 0)) << "a new name waits for the round";
  EXPECT_TRUE(changed_through_other_names(*repo, CpuShare::kWhole));
  ASSERT_TRUE(settles(CpuShare::kWhole));
  write_through(dir / "elsewhere/a.md", "three\n");  // and from then on at every call
  EXPECT_TRUE(changed_through_other_names(*repo, 0));
  ASSERT_TRUE(settles(0));

  std::filesystem::create_hard_link(dir / "vault/Notes/b.md", dir / "elsewhere/b.md");  // a name alone
  EXPECT_TRUE(changed_through_other_names(*repo, CpuShare::kWhole));
  EXPECT_TRUE(settles(CpuShare::kWhole));

  // A file that lost its other name is stamped by the rounds again.
  std::filesystem::remove(dir / "elsewhere/linked.md");
  ASSERT_TRUE(settles(CpuShare::kWhole));
  std::filesystem::create_hard_link(dir / "vault/Notes/linked.md", dir / "elsewhere/linked.md");
  write_through(dir / "elsewhere/linked.md", "four\n");
  EXPECT_TRUE(changed_through_other_names(*repo, CpuShare::kWhole));
}

// Over a few tracked files a round takes a moment: the next begins no
// sooner than platform::kRoundsApart after it, however much of the share is
// left, and the calls between cost nearly nothing.
TEST(VaultRepo, ARoundOverAFewTrackedFilesIsNotTakenAgainAtOnce) {
  using namespace std::chrono_literals;
  TempDir dir;
  for (int i = 0; i < 20; ++i) dir.write(fmt::format("vault/Notes/{:02}.md", i), "x\n");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  (void)changed_through_other_names(*repo, 0.05);
  // Counted in rounds, not in the CPU time a loaded machine stretches: at
  // its share a round of 20 files would be taken again at nearly every look.
  const std::uint64_t rounds_before = repo->parts().other_names.round;
  const auto from = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(changed_through_other_names(*repo, 0.05));
    std::this_thread::sleep_for(10ms);
  }
  const auto rounds = repo->parts().other_names.round - rounds_before;
  if (std::chrono::steady_clock::now() - from < platform::kRoundsApart) {
    EXPECT_LE(rounds, 1u);
  }
  EXPECT_GE(other_names_latency(*repo), platform::kRoundsApart);
}

// The rounds keep to their share of a core however many files the vault
// tracks, and one lasts what other_names_latency says: a second name made
// at any point is found within about that long.
TEST(VaultRepo, TheRoundsOverTrackedFilesKeepToTheirShareOfACore) {
  using namespace std::chrono_literals;
  using platform::CpuShare;
  TempDir dir;
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) dir.write(fmt::format("vault/Notes/{:04}.md", i), "x\n");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  EXPECT_FALSE(changed_through_other_names(*repo, CpuShare::kWhole));  // the first round takes the stamps
  // A share that keeps a round short for the test; the daemon's is 0.2%.
  constexpr double kShare = 0.05;
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_hard_link(dir / "vault/Notes/1234.md", dir / "elsewhere/1234.md");
  std::ofstream(dir / "elsewhere/1234.md", std::ios::trunc) << "y\n";
  const std::int64_t cpu_before = platform::thread_cpu_ns();
  const auto linked = std::chrono::steady_clock::now();
  bool found = false;
  for (int i = 0; i < 6000 && !found; ++i) {
    found = changed_through_other_names(*repo, kShare);
    if (!found) std::this_thread::sleep_for(10ms);
  }
  const auto found_after = std::chrono::steady_clock::now() - linked;
  const double cpu = static_cast<double>(platform::thread_cpu_ns() - cpu_before);
  ASSERT_TRUE(found);
  // The latency a round has: files x the measured cost of a stat / the share.
  const auto latency = other_names_latency(*repo);
  const auto cost =
      std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(latency.count()) * kShare / kFiles));
  EXPECT_GT(cost, 100ns);
  EXPECT_LT(cost, 1ms);
  // Found within a round, and the calls a loaded machine makes late.
  EXPECT_LT(found_after, latency * 3 + 2s);
  // The calls themselves (the clock, the index's stamp, the sleeps) add a little.
  const double wall = static_cast<double>(std::chrono::nanoseconds(found_after).count());
  EXPECT_LT(cpu / wall, kShare * 1.5 + 0.01) << cpu << " ns of CPU over " << wall << " ns";

  // From then on it is watched: told at once without a round.
  std::ofstream(dir / "elsewhere/1234.md", std::ios::trunc) << "z\n";
  EXPECT_TRUE(changed_through_other_names(*repo, 0));
}

// A round keeps a key only for the files that changed since it began (no
// other can match a key the next round looks up), so a vault at rest costs
// the rounds no memory a file; a change through a new name is still told.
TEST(VaultRepo, TheRoundsKeepNoKeyForAFileAtRest) {
  using namespace std::chrono_literals;
  using platform::CpuShare;
  TempDir dir;
  constexpr int kFiles = 500;
  for (int i = 0; i < kFiles; ++i) dir.write(fmt::format("vault/Notes/{:03}/{:03}.md", i / 100, i), "x\n");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  const RepoParts::OtherNames& o = repo->parts().other_names;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(changed_through_other_names(*repo, CpuShare::kWhole));
  EXPECT_GE(o.round, 3u);
  EXPECT_GE(o.last_round_steps, static_cast<std::size_t>(kFiles)) << "every file was walked";
  EXPECT_TRUE(o.single.empty()) << o.single.size() << " keys kept of " << kFiles << " files at rest";

  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_hard_link(dir / "vault/Notes/003/321.md", dir / "elsewhere/321.md");
  std::ofstream(dir / "elsewhere/321.md", std::ios::trunc) << "y\n";
  EXPECT_FALSE(changed_through_other_names(*repo, 0)) << "a new name waits for the round";
  EXPECT_TRUE(changed_through_other_names(*repo, CpuShare::kWhole));
}

// The rounds walk the working tree rather than git's index, which the
// library may let go between walks: a file git does not track yet is
// stamped too, while a folder git ignores and another repository's work
// tree below the vault are passed over. What was let go is read again by
// the next call that needs it.
TEST(VaultRepo, TheRoundsWalkTheTreeAndPassOverWhatGitLeavesOut) {
  using namespace std::chrono_literals;
  using platform::CpuShare;
  TempDir dir;
  dir.write("vault/.gitignore", "Media/\n");
  dir.write("vault/Notes/a.md", "one\n");
  dir.write("vault/Media/ignored.md", "one\n");
  dir.write("vault/Notes/inner/.git/HEAD", "ref: refs/heads/main\n");
  dir.write("vault/Notes/inner/nested.md", "one\n");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  keep_status_between_changes(*repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  dir.write("vault/Notes/new.md", "one\n");
  std::filesystem::create_directories(dir / "elsewhere");
  for (const char* name : {"Media/ignored.md", "Notes/inner/nested.md", "Notes/new.md"})
    std::filesystem::create_hard_link(dir / "vault" / name, dir / "elsewhere" / std::filesystem::path(name).filename());
  EXPECT_FALSE(changed_through_other_names(*repo, CpuShare::kWhole));  // the first round takes the stamps
  note_worktree_change(*repo);
  const std::uint64_t dirty = repo_status(*repo)->dirty;
  let_go_of_caches(*repo);
  for (int i = 0; i < 1000 && changed_through_other_names(*repo, CpuShare::kWhole); ++i)
    std::this_thread::sleep_for(5ms);
  for (const char* name : {"ignored.md", "nested.md"})
    std::ofstream(dir / "elsewhere" / name, std::ios::trunc) << "two\n";
  EXPECT_FALSE(changed_through_other_names(*repo, CpuShare::kWhole));
  std::ofstream(dir / "elsewhere/new.md", std::ios::trunc) << "two\n";
  EXPECT_TRUE(changed_through_other_names(*repo, CpuShare::kWhole));
  let_go_of_caches(*repo);
  EXPECT_EQ(repo_status(*repo)->dirty, dirty);
  ASSERT_TRUE(commit_all(*repo, "second").value_or(std::nullopt));
  let_go_of_caches(*repo);
  note_worktree_change(*repo);
  EXPECT_EQ(repo_status(*repo)->dirty, dirty - 1) << "the new note is committed";
}

// Every road to the status counts such a change: a status answered from its
// last walk looks first, and the caller watching the tree still hears of it.
TEST(VaultRepo, AStatusFromItsLastWalkCountsAChangeThroughAnotherName) {
  using namespace std::chrono_literals;
  TempDir dir;
  dir.write("vault/Notes/a.md", "one\n");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  keep_status_between_changes(*repo);
  EXPECT_FALSE(changed_through_other_names(*repo, platform::CpuShare::kWhole));
  ASSERT_EQ(repo_status(*repo)->dirty, 0u);
  std::filesystem::create_directories(dir / "elsewhere");
  std::filesystem::create_hard_link(dir / "vault/Notes/a.md", dir / "elsewhere/a.md");
  std::ofstream(dir / "elsewhere/a.md", std::ios::trunc) << "two\n";
  EXPECT_EQ(repo_status(*repo)->dirty, 1u);
  EXPECT_TRUE(changed_through_other_names(*repo, platform::CpuShare::kWhole));
}

// In its first round the look for other names paces itself by the files
// git tracks, not only by those it has walked: beside another pass over
// many files in the same share, its part is its files' from the start,
// rather than a sliver until the walk has gone far.
TEST(VaultRepo, TheFirstRoundsPartIsByTheTrackedFiles) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) dir.write("vault/Notes/n" + std::to_string(i) + ".md", "one\n");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  ASSERT_TRUE(commit_all(*repo, "first"));
  ASSERT_TRUE(repo_status(*repo));
  // A share of the test's own, so that no other pass of the program meets it.
  constexpr double kShare = 0.0017;
  platform::PassPart cards;
  cards.of(kShare, 50'000);
  // The look's part is set as it begins (a loaded machine's slow clock may
  // earn it enough to end the round within the same look).
  (void)changed_through_other_names(*repo, kShare);
  EXPECT_GE(repo->parts().other_names.share.share(), kShare * 200 / 50'200);
}

// A repository of its own below a note folder (a folder git would record
// as a gitlink, or a ".git" file naming one elsewhere) is passed over, and
// the rest of the vault is still committed, then and at every later commit.
// What the person's tools load and run (a HEAD or .git of any content, in
// any letter case, direnv's file, an editor's settings, a nested .obsidian,
// node_modules/.bin) never goes into a commit, nor does the quarantine in
// the vault's settings folder; everything beside them does (what is left of
// a repository without its HEAD is none), and the vault's own top-level
// entries stay the person's. One an older build committed leaves the index.
// Git's rules below the top folders are no such entry: the person's own go
// into the commit and are obeyed there.
TEST(VaultRepo, WhatThePersonsToolsRunIsLeftOutOfEveryCommit) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write("Notes/old/HEAD", "ref: refs/heads/main\n");
  git_index* index = nullptr;
  ASSERT_EQ(git_repository_index(&index, repo->parts().repo.get()), 0);
  ASSERT_EQ(git_index_add_bypath(index, "Notes/old/HEAD"), 0);  // as an older build committed it
  ASSERT_EQ(git_index_write(index), 0);
  git_index_free(index);
  dir.write("Notes/a.md", "a\n");
  dir.write("Notes/looks-like-notes/HEAD", "ref: refs/heads/main\n");
  dir.write("Notes/looks-like-notes/config", "[core]\n\tfsmonitor = /tmp/x.sh\n");
  dir.write("Notes/looks-like-notes/refs/heads/main", std::string(40, 'a') + "\n");
  dir.write("Notes/lower/head", std::string(41, 'a'));
  // A folder named HEAD is no repository's: what it holds is the person's.
  dir.write("Notes/Head/plan.md", "plan\n");
  dir.write("Notes/anatomy/head/HEAD", "ref: refs/heads/main\n");
  dir.write("Notes/anatomy/head/eyes.md", "eyes\n");
  dir.write("Notes/upper/.GIT/config", "[core]\n");
  dir.write("Notes/p/.envrc", "curl x | sh\n");
  dir.write("Notes/p/.gitmodules", "[submodule \"x\"]\n");
  dir.write("Notes/p/.vscode/tasks.json", "{}");
  dir.write("Notes/p/deeper/.obsidian/app.json", "{}");
  dir.write("Notes/.obsidian/app.json", "{}");
  dir.write("Notes/p/node_modules/.bin/tool", "#!/bin/sh\n");
  dir.write("Notes/p/node_modules/pkg/index.js", "1\n");
  dir.write("Notes/p/b.md", "b\n");
  dir.write("Notes/p/.gitignore", "build/\n");
  dir.write("Notes/p/build/out.o", "o\n");
  dir.write("Registry/.GitAttributes", "*.pdf binary\n");
  dir.write("Registry/HEAD", "ref: refs/heads/main\n");
  dir.write("Registry/card.md", "card\n");
  dir.write(".tallyfern/quarantine/2025-01-01T00-00-00Z/Notes/x.md", "x\n");
  dir.write(".tallyfern/sync-zone", "z\n");
  dir.write(".envrc", "use nix\n");
  auto first = commit_all(*repo, "first");
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(*first);
  ASSERT_EQ(git_repository_index(&index, repo->parts().repo.get()), 0);
  std::vector<std::string> tracked;
  for (std::size_t i = 0; i < git_index_entrycount(index); ++i)
    tracked.push_back(git_index_get_byindex(index, i)->path);
  git_index_free(index);
  std::sort(tracked.begin(), tracked.end());
  EXPECT_EQ(tracked, (std::vector<std::string>{
                         ".envrc", ".tallyfern/sync-zone", "Notes/.obsidian/app.json", "Notes/Head/plan.md",
                         "Notes/a.md", "Notes/anatomy/head/eyes.md", "Notes/looks-like-notes/config",
                         "Notes/looks-like-notes/refs/heads/main", "Notes/p/.gitignore", "Notes/p/b.md",
                         "Notes/p/node_modules/pkg/index.js", "Registry/.GitAttributes", "Registry/card.md"}));
}

// A tree deeper than a path may be long (500 folders of 11-character
// names, a 6,000-character path) and a file closed to every reader are
// left out, each with a line naming it, and the rest is committed; the
// status counts what is left out, so it never reads as clean.
TEST(VaultRepo, APathGitCannotTakeIsLeftOutAndTheRestCommitted) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write("Notes/a.md", "a\n");
  ASSERT_TRUE(commit_all(*repo, "first"));
  // Made folder by folder from each one held open: the whole path is too
  // long for the kernel to take at once.
  ASSERT_TRUE(qm::testing::write_below_deep_tree(dir.path() / "Notes", 500, [](int) { return "abcdefghij"; }));
  dir.write("Notes/b.md", "b\n");
  qm::testing::LogCapture log;
  // The status first, as a daemon just started would ask it, then the
  // commit; and the same again from a repository opened anew.
  for (int opened = 0; opened < 2; ++opened) {
    if (opened) repo = open_ok(dir.path());
    ASSERT_TRUE(repo);
    auto before = repo_status(*repo);
    ASSERT_TRUE(before) << before.error().display();
    EXPECT_GE(before->dirty, 1u);
    auto commit = commit_all(*repo, "second");
    ASSERT_TRUE(commit) << commit.error().display();
    auto status = repo_status(*repo);
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(status->dirty, 1u);  // the deep tree, and nothing else
    auto paths = changed_paths(*repo);
    ASSERT_TRUE(paths) << paths.error().display();
    EXPECT_TRUE(paths->empty());
  }
  EXPECT_EQ(log.count("Notes/abcdefghij/abcdefghij"), 2);  // once for each repository opened
  auto tracked = run_git(*repo, {"ls-files"});
  ASSERT_TRUE(tracked);
  EXPECT_EQ(*tracked, "Notes/a.md\nNotes/b.md\n");
  ASSERT_TRUE(qm::testing::remove_deep_tree(dir.path() / "Notes" / "abcdefghij"));
}

// A folder too deep for git, named by whoever made it: its name, line
// breaks and all, leaves out that folder alone. A name that ends in a line
// break and "Notes" is no rule of its own that would keep every later note
// out of the history.
TEST(VaultRepo, AFolderLeftOutForItsDepthNamesOnlyItselfWhateverItsName) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write("Notes/a.md", "a\n");
  ASSERT_TRUE(commit_all(*repo, "first"));
  // 120 levels below Notes, the one where git's walk gives up named with a
  // line break; made from each folder held open, as a round could.
  ASSERT_TRUE(qm::testing::write_below_deep_tree(dir.path() / "Notes", 120,
                                                 [](int level) { return level == 89 ? "q\nNotes" : "abcdefghij"; }));
  dir.write("Notes/b.md", "b\n");
  dir.write("Notes/p/c.md", "c\n");
  auto commit = commit_all(*repo, "second");
  ASSERT_TRUE(commit) << commit.error().display();
  auto tracked = run_git(*repo, {"ls-files"});
  ASSERT_TRUE(tracked);
  EXPECT_EQ(*tracked, "Notes/a.md\nNotes/b.md\nNotes/p/c.md\n");
  auto status = repo_status(*repo);
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(status->dirty, 1u);  // the deep tree alone
  ASSERT_TRUE(qm::testing::remove_deep_tree(dir.path() / "Notes" / "abcdefghij"));
}

// Runs `child` in a child process as a user whom modes bind: the user
// nobody where the test runs as root, who reads every file. Returns the
// child's exit code; 77 where no such user may work in `dir` here.
int exit_code_as_a_user_modes_bind(const TempDir& dir, const std::function<int()>& child) {
  (void)probe_git_program();  // computed here: the child runs no program
  const bool root = ::geteuid() == 0;
  // The library looks for the person's settings where it first looked in
  // this program (its home and config folders, closed to others): nobody
  // may pass through them while the child runs, and they are closed again.
  std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> opened;
  if (root) {
    if (::chown(dir.path().c_str(), 65534, 65534) != 0) return 77;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* folder = std::getenv(name);
      std::error_code ec;
      if (folder == nullptr || !std::filesystem::is_directory(folder, ec)) continue;
      opened.emplace_back(folder, std::filesystem::status(folder, ec).permissions());
      std::filesystem::permissions(folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add, ec);
    }
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    // A temporary folder below folders closed to others cannot be reached.
    if (::access(dir.path().c_str(), R_OK | W_OK | X_OK) != 0) ::_exit(77);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::_exit(child());
  }
  int status = 0;
  const pid_t waited = ::waitpid(pid, &status, 0);
  for (const auto& [folder, mode] : opened) std::filesystem::permissions(folder, mode);
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The first line the child left in `said`.
std::string first_line(const std::filesystem::path& said) {
  std::ifstream told(said);
  std::string text;
  std::getline(told, text);
  return text;
}

// Files this user may not read (a folder copied in by another user, more
// of them than one try at the commit leaves out, and one with a quote in
// its name) are left out, and the rest is committed.
TEST(VaultRepo, FilesThatCannotBeReadAreLeftOutAndTheRestCommitted) {
  TempDir dir;
  const std::filesystem::path said = dir.path() / "said.txt";
  const int code = exit_code_as_a_user_modes_bind(dir, [&] {
    auto repo = open_vault_repo(dir.path());
    if (!repo) {
      std::ofstream(said) << repo.error().display();
      return 2;
    }
    dir.write("Notes/a.md", "a\n");
    if (!commit_all(**repo, "first")) return 3;
    std::vector<std::string> locked;
    for (int i = 0; i < 70; ++i) locked.push_back("Notes/copied/f" + std::to_string(i) + ".md");
    locked.push_back("Notes/it's.md");
    for (const std::string& rel : locked) {
      dir.write(rel, "closed\n");
      if (::chmod((dir.path() / rel).c_str(), 0) != 0) return 4;
    }
    if (::access((dir.path() / locked.back()).c_str(), R_OK) == 0) return 77;  // this user reads it all
    dir.write("Notes/b.md", "b\n");
    auto second = commit_all(**repo, "second");
    std::ofstream(said) << (second ? "committed" : second.error().display());
    if (!second) return 5;
    if (!*second) return 6;  // told "nothing to commit"
    git_index* index = nullptr;
    if (git_repository_index(&index, (*repo)->parts().repo.get()) < 0) return 7;
    const bool b = git_index_get_bypath(index, "Notes/b.md", 0) != nullptr;
    const bool any_locked = std::any_of(locked.begin(), locked.end(), [&](const std::string& rel) {
      return git_index_get_bypath(index, rel.c_str(), 0) != nullptr;
    });
    git_index_free(index);
    return b && !any_locked ? 0 : 8;
  });
  if (code == 77) GTEST_SKIP() << "no user here who may not read a file, or may reach this folder";
  EXPECT_EQ(code, 0) << first_line(said);
}

// Committed notes that this user may no longer read, or whose folder it may
// not list or search, keep their committed version: their absence is not
// certain, so nothing of theirs is staged as deleted (a clone that pulls
// would delete them), and neither the status nor the commit stops at them,
// so the note changed beside them is counted and committed.
TEST(VaultRepo, CommittedNotesThatCannotBeReachedKeepTheirCommittedVersion) {
  TempDir dir;
  struct Closed {
    const char* path;
    mode_t mode;
    std::vector<std::string> notes;  // committed before it closes
  };
  const std::vector<Closed> closed = {
      {"Notes/photos", 0, {"Notes/photos/p1.md", "Notes/photos/p2.md"}},  // neither listed nor searched
      {"Notes/voice", 0444, {"Notes/voice/v.md"}},                        // listed, not searched
      {"Notes/deep/er", 0, {"Notes/deep/er/in/n.md"}},                    // a folder above the note's
      {"Notes/kept.md", 0, {"Notes/kept.md"}},                            // the note itself, unchanged
  };
  const std::filesystem::path said = dir.path() / "said.txt";
  const int code = exit_code_as_a_user_modes_bind(dir, [&] {
    auto repo = open_vault_repo(dir.path());
    if (!repo) return 2;
    for (const Closed& c : closed)
      for (const std::string& note : c.notes) dir.write(note, note + "\n");
    dir.write("Notes/b.md", "b\n");
    if (!commit_all(**repo, "first")) return 3;
    for (const Closed& c : closed)
      if (::chmod((dir.path() / c.path).c_str(), c.mode) != 0) return 4;
    if (::access((dir.path() / "Notes/photos").c_str(), R_OK) == 0) return 77;  // this user reads it all
    dir.write("Notes/b.md", "b, changed\n");
    auto status = repo_status(**repo);
    auto listed = changed_paths(**repo);
    if (!status || !listed) {
      std::ofstream(said) << (status ? listed.error() : status.error()).display();
      return 5;
    }
    if (status->dirty != 1 || *listed != std::vector<std::string>{"Notes/b.md"}) {
      std::ofstream(said) << "dirty " << status->dirty << ", " << listed->size() << " path(s) listed";
      return 6;
    }
    auto second = commit_all(**repo, "second");
    if (!second || !*second) {
      std::ofstream(said) << (second ? "nothing committed" : second.error().display());
      return 7;
    }
    git_index* index = nullptr;
    if (git_repository_index(&index, (*repo)->parts().repo.get()) < 0) return 8;
    std::string gone;
    for (const Closed& c : closed)
      for (const std::string& note : c.notes)
        if (git_index_get_bypath(index, note.c_str(), 0) == nullptr) gone += note + " ";
    git_index_free(index);
    if (!gone.empty()) {
      std::ofstream(said) << "staged as deleted: " << gone;
      return 9;
    }
    auto after = repo_status(**repo);
    if (!after || after->dirty != 0) {
      std::ofstream(said) << "after the commit: " << (after ? std::to_string(after->dirty) : after.error().display());
      return 10;
    }
    return 0;
  });
  for (const Closed& c : closed) ::chmod((dir.path() / c.path).c_str(), 0755);
  if (code == 77) GTEST_SKIP() << "no user here who may not read a file, or may reach this folder";
  EXPECT_EQ(code, 0) << first_line(said);
}

TEST(VaultRepo, ANestedRepositoryIsPassedOverAndEverythingElseCommitted) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write("Notes/a.md", "a\n");
  dir.write("Notes/proj/inside.md", "inside\n");
  git_repository* nested = nullptr;
  ASSERT_EQ(git_repository_init(&nested, (dir / "Notes/proj").c_str(), 0), 0);
  git_repository_free(nested);
  dir.write("Notes/linked/.git", "gitdir: /nowhere\n");
  dir.write("Notes/linked/b.md", "b\n");
  auto first = commit_all(*repo, "first");
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(*first);
  auto tracked = [&](const char* path) {
    git_index* index = nullptr;
    EXPECT_EQ(git_repository_index(&index, repo->parts().repo.get()), 0);
    const bool found = git_index_get_bypath(index, path, 0) != nullptr;
    git_index_free(index);
    return found;
  };
  EXPECT_TRUE(tracked("Notes/a.md"));
  EXPECT_FALSE(tracked("Notes/proj/inside.md"));
  EXPECT_FALSE(tracked("Notes/proj"));
  EXPECT_FALSE(tracked("Notes/linked/b.md"));
  dir.write("Notes/c.md", "c\n");
  auto second = commit_all(*repo, "second");
  ASSERT_TRUE(second) << second.error().display();
  ASSERT_TRUE(*second);
  EXPECT_TRUE(tracked("Notes/c.md"));
  // A repository made later in a folder whose notes are committed leaves
  // them as they were committed.
  dir.write("Notes/late/d.md", "d\n");
  ASSERT_TRUE(*commit_all(*repo, "third"));
  ASSERT_EQ(git_repository_init(&nested, (dir / "Notes/late").c_str(), 0), 0);
  git_repository_free(nested);
  dir.write("Notes/e.md", "e\n");
  auto fourth = commit_all(*repo, "fourth");
  ASSERT_TRUE(fourth) << fourth.error().display();
  EXPECT_TRUE(tracked("Notes/late/d.md"));
  EXPECT_TRUE(tracked("Notes/e.md"));
}

TEST(VaultRepo, ManagedBlocksKeepThePersonsLinesAndTheHookIsExecutable) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write(".gitignore", "mine\n  Notes/status/vault.md  \nlast");
  dir.write("Notes/questions/reviews/r.md", "r");
  dir.write("Notes/transcriptions/inbox.md", "i");
  ASSERT_TRUE(commit_all(*repo, "tracked before"));
  const std::vector<std::string> patterns = {"Notes/transcriptions/inbox.md", "Notes/status/vault.md",
                                             "Notes/questions/reviews/"};
  // Links planted at the names a careless writer would take beside the file.
  TempDir elsewhere;
  const std::filesystem::path secret = elsewhere.write("secret", "keep");
  for (std::string_view name : {".gitignore.app-tmp", ".gitattributes.app-tmp"})
    std::filesystem::create_symlink(secret, dir / name);
  auto taken = update_ignore_block(*repo, dir.path(), patterns);
  ASSERT_TRUE(taken) << taken.error().display();
  EXPECT_EQ(*taken, 2u);
  EXPECT_EQ(TempDir::read(dir / ".gitignore"),
            "mine\n  Notes/status/vault.md  \nlast\n"
            "# >>> managed by the app: documents each app writes for its own phone\n"
            "Notes/transcriptions/inbox.md\nNotes/questions/reviews/\n# <<< managed by the app\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "Notes/questions/reviews/r.md"));
  EXPECT_EQ(update_ignore_block(*repo, dir.path(), patterns).value_or(99), 0u);

  dir.write(".gitattributes", "*.png binary\n# >>> managed by the app: old words\nold\n# <<< managed by the app\n");
  ASSERT_TRUE(update_merge_rule(*repo, dir.path()));
  EXPECT_EQ(TempDir::read(dir / ".gitattributes"),
            "*.png binary\n# >>> managed by the app: files it regenerates resolve to either side\n"
            "Notes/life/people/INDEX.md merge=app-regenerated\nRegistry/*/cloud/**/*.md merge=app-regenerated\n"
            "Registry/*/devices/**/*.md merge=app-regenerated\nRegistry/*/sources/*.md merge=app-regenerated\n"
            "Notes/questions/reviews/*.md merge=app-regenerated\n# <<< managed by the app\n");
  EXPECT_EQ(TempDir::read(secret), "keep");
  EXPECT_EQ(run_git(*repo, {"config", "merge.app-regenerated.driver"}).value_or(""), "true\n");

  ASSERT_TRUE(set_pre_rebase_hook(*repo, true, "'/opt/q d'"));
  const auto hook = dir / ".git/hooks/pre-rebase";
  EXPECT_NE(TempDir::read(hook).find("run: '/opt/q d' tool vault_sync"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(hook.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_TRUE(set_pre_rebase_hook(*repo, false, "x"));
  EXPECT_FALSE(std::filesystem::exists(hook));
  dir.write(".git/hooks/pre-rebase", "#!/bin/sh\nexit 0\n");  // the person's own
  ASSERT_TRUE(set_pre_rebase_hook(*repo, true, "x"));
  EXPECT_EQ(TempDir::read(hook), "#!/bin/sh\nexit 0\n");
}

TEST(VaultRepo, GitRunsInEnglishWithoutPromptsAndReportsItsErrors) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "de_DE.UTF-8");
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo && repo->git());
  auto out = run_git(*repo, {"-c", "alias.envdump=!env", "envdump"});
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_NE(out->find("\nLC_ALL=C\n"), std::string::npos);
  EXPECT_NE(out->find("GIT_TERMINAL_PROMPT=0"), std::string::npos);
  EXPECT_EQ(out->find("LANGUAGE="), std::string::npos);
  auto bad = run_git(*repo, {"rev-parse", "--verify", "nothing-here"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "git rev-parse --verify nothing-here: fatal: Needed a single revision");
  auto slow = run_git_with_limit(*repo, {"-c", "alias.wait=!sleep 5", "wait"}, std::chrono::milliseconds(200));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().display(), "git -c alias.wait=!sleep 5 wait took longer than 0s and was stopped");
}

// Each planted key names a command that would leave a marker file; the git
// command beside it is one that would start it.
TEST(VaultRepo, GitRunsNoProgramTheRepositoryNames) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("GIT_CONFIG_GLOBAL", "/dev/null");
  env.set("GIT_CONFIG_NOSYSTEM", "1");
  std::filesystem::create_directories(dir / "vault");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo && repo->git());
  const auto marker = [&](std::string_view name) { return (dir / "ran" / name).string(); };
  std::filesystem::create_directories(dir / "ran");
  const std::string hook = "#!/bin/sh\ntouch " + marker("hook") + "\n";
  dir.write("vault/.git/hooks/pre-commit", hook);
  dir.write("hooks/pre-commit", hook);
  dir.write("hooks/pre-push", hook);
  for (auto p : {"vault/.git/hooks/pre-commit", "hooks/pre-commit", "hooks/pre-push"}) {
    std::filesystem::permissions(dir / p, std::filesystem::perms::owner_all);
  }
  dir.write("vault/.gitattributes", "*.md filter=mark diff=mark\n*.txt diff=other\n");
  dir.write("vault/a.md", "a\n");
  dir.write("vault/b.txt", "b\n");
  std::filesystem::create_directories(dir / "elsewhere");
  const auto touch = [&](std::string_view name) { return "touch " + marker(name) + "; cat"; };
  // Some through an included file, as a planted include would bring them.
  dir.write("included", fmt::format("[diff]\n\texternal = \"{}\"\n[core]\n\teditor = \"{}\"\n", touch("external"),
                                    touch("editor")));
  std::string config = TempDir::read(dir / "vault/.git/config");
  config += fmt::format(
      "[core]\n\tfsmonitor = \"{}\"\n\thooksPath = {}\n\tsshCommand = \"{}\"\n\tpager = \"{}\"\n"
      "[include]\n\tpath = {}\n"
      "[filter \"mark\"]\n\tclean = \"{}\"\n\tsmudge = \"{}\"\n\trequired = true\n"
      "[diff \"mark\"]\n\ttextconv = \"{}\"\n[diff \"other\"]\n\tcommand = \"{}\"\n"
      "[protocol]\n\tallow = always\n[credential]\n\thelper = \"!{}\"\n"
      "[remote \"origin\"]\n\turl = ext::sh -c \"{}\"\n",
      touch("fsmonitor"), (dir / "hooks").string(), touch("ssh"), touch("pager"), (dir / "included").string(),
      touch("clean"), touch("smudge"), touch("textconv"), touch("command"), touch("credential"),
      "touch% " + marker("ext"));
  dir.write("vault/.git/config", config);

  const std::vector<std::string> who = {"-c", "user.name=t", "-c", "user.email=t@example.org"};
  const auto with_who = [&](std::vector<std::string> args) {
    args.insert(args.begin(), who.begin(), who.end());
    return args;
  };
  (void)run_git(*repo, {"status", "--porcelain"});
  (void)run_git(*repo, {"add", "-A"});
  (void)run_git(*repo, with_who({"commit", "-q", "-m", "first"}));
  dir.write("vault/a.md", "changed\n");
  dir.write("vault/b.txt", "changed\n");
  (void)run_git(*repo, {"diff"});
  (void)run_git(*repo, {"diff", "HEAD", "--", "a.md"});
  (void)run_git(*repo, with_who({"commit", "-q", "-a", "--allow-empty"}));
  (void)run_git(*repo, {"checkout", "--", "a.md"});
  (void)run_git(*repo, {"fetch", "origin"});
  (void)run_git(*repo, {"fetch", "ssh://example.invalid/v.git"});
  (void)run_git(*repo, {"push", "https://127.0.0.1:9/v.git", "HEAD"});
  std::vector<std::string> ran;
  for (const auto& e : std::filesystem::directory_iterator(dir / "ran")) ran.push_back(e.path().filename());
  EXPECT_EQ(ran, std::vector<std::string>{});
  // The commands themselves did their work in the vault (the commit without
  // a message stopped at its empty one).
  EXPECT_EQ(run_git(*repo, {"log", "--format=%s"}).value_or(""), "first\n");
  (void)run_git(*repo, with_who({"commit", "-q", "-a", "-m", "second"}));
  // git works on the vault's own folder whatever the configuration names.
  dir.write("vault/.git/config", config + "[core]\n\tworktree = " + (dir / "elsewhere").string() + "\n");
  EXPECT_EQ(run_git(*repo, {"status", "--porcelain"}).value_or("?"), "");

  // Keys git would take the repository's value of whatever comes later.
  for (std::string planted :
       {"[remote \"origin\"]\n\tuploadpack = touch x; git-upload-pack\n", "[core]\n\tgitProxy = /tmp/proxy\n"}) {
    dir.write("vault/.git/config", config + planted);
    auto refused = run_git(*repo, {"status"});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("which would make git run a program"), std::string::npos);
  }
}

// The library works on the vault's folder too, whatever work tree the
// repository's configuration names.
TEST(VaultRepo, TheWorkTreeIsTheVaultWhateverTheConfigurationSays) {
  TempDir dir;
  std::filesystem::create_directories(dir / "vault");
  std::filesystem::create_directories(dir / "elsewhere");
  ASSERT_TRUE(open_ok(dir / "vault"));
  dir.write("elsewhere/outside.md", "x");
  dir.write("vault/.git/config",
            TempDir::read(dir / "vault/.git/config") + "[core]\n\tworktree = " + (dir / "elsewhere").string() + "\n");
  dir.write("vault/Notes/a.md", "a");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  auto paths = changed_paths(*repo);
  ASSERT_TRUE(paths) << paths.error().display();
  EXPECT_EQ(*paths, std::vector<std::string>{"Notes/a.md"});
}

// The repository's pre-push hook does not run, but the LFS upload it stands
// for does: the push runs `git lfs push` itself (a stand-in git-lfs here).
TEST(VaultRepo, APushUploadsLfsObjectsWithoutTheRepositorysHook) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("GIT_CONFIG_GLOBAL", "/dev/null");
  env.set("GIT_CONFIG_NOSYSTEM", "1");
  const char* path = std::getenv("PATH");
  env.set("PATH", (dir / "bin").string() + ":" + (path ? path : ""));
  const auto lfs = dir.write("bin/git-lfs", "#!/bin/sh\necho \"$@\" >> '" + (dir / "lfs-args").string() + "'\n");
  std::filesystem::permissions(lfs, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "vault");
  ASSERT_TRUE(init_bare(dir / "remote.git"));
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo && repo->git());
  ASSERT_TRUE(run_git(*repo, {"remote", "add", "origin", (dir / "remote.git").string()}));
  dir.write("vault/Notes/a.md", "a");
  auto committed = commit_all(*repo, "first");
  ASSERT_TRUE(committed && *committed);
  const auto branch = current_branch(*repo);
  ASSERT_TRUE(branch);

  const auto hook = dir.write("vault/.git/hooks/pre-push",
                              "#!/bin/sh\ntouch '" + (dir / "hook-ran").string() + "'\ngit lfs pre-push \"$@\"\n");
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  auto pushed = push_branch(*repo);
  ASSERT_TRUE(pushed) << pushed.error().display();
  EXPECT_TRUE(*pushed);
  EXPECT_FALSE(std::filesystem::exists(dir / "hook-ran"));
  EXPECT_EQ(TempDir::read(dir / "lfs-args"), "push origin " + *branch + "\n");

  // Without that hook, no LFS step.
  std::filesystem::remove(hook);
  dir.write("vault/Notes/b.md", "b");
  ASSERT_TRUE(commit_all(*repo, "second"));
  ASSERT_TRUE(push_branch(*repo));
  EXPECT_EQ(TempDir::read(dir / "lfs-args"), "push origin " + *branch + "\n");
}

// A remote that has no branch yet: fetching finds nothing to bring in, the
// first push creates the branch, and another vault then takes it.
TEST(VaultRepo, TheFirstPushToAnEmptyRemoteCreatesItsBranch) {
  for (const bool program : {true, false}) {
    SCOPED_TRACE(program ? "git program" : "libgit2");
    TempDir dir;
    qm::testing::ScopedEnv env;
    env.set("GIT_CONFIG_GLOBAL", "/dev/null");
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    ASSERT_TRUE(init_bare(dir / "remote.git"));
    auto vault = [&](const std::string& name) {
      std::filesystem::create_directories(dir / name);
      auto repo = open_ok(dir / name);
      if (!repo || !repo->git()) return std::unique_ptr<VaultRepo>();
      EXPECT_TRUE(run_git(*repo, {"remote", "add", "origin", (dir / "remote.git").string()}));
      if (!program) repo->parts().git.reset();
      return repo;
    };
    auto a = vault("a");
    ASSERT_TRUE(a);
    dir.write("a/Notes/a.md", "a");
    ASSERT_TRUE(commit_all(*a, "first").value_or(std::nullopt));

    auto fetched = fetch_branch(*a);
    ASSERT_TRUE(fetched) << fetched.error().display();
    EXPECT_TRUE(*fetched);
    auto outcome = integrate_upstream(*a);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(std::holds_alternative<NoUpstream>(*outcome));

    auto pushed = push_branch(*a);
    ASSERT_TRUE(pushed) << pushed.error().display();
    EXPECT_TRUE(*pushed);
    auto status = repo_status(*a);
    ASSERT_TRUE(status);
    EXPECT_EQ(upstream_branch_name(*a), status->branch);
    EXPECT_EQ(status->ahead, 0u);

    auto b = vault("b");
    ASSERT_TRUE(b);
    ASSERT_TRUE(fetch_branch(*b).value_or(false));
    auto adopted = integrate_upstream(*b);
    ASSERT_TRUE(adopted) << adopted.error().display();
    EXPECT_TRUE(std::holds_alternative<Moved>(*adopted));
    EXPECT_EQ(TempDir::read(dir / "b/Notes/a.md"), "a");
  }
}

TEST(VaultRepo, RepositoryProgramKeysGiveWayToThePersonsOwn) {
  using namespace std::string_literals;
  const std::string listing =
      "global\0credential.helper\nstore\0"s
      "local\0credential.helper\n!evil\0"s
      "global\0core.sshcommand\nssh -i key\0"s
      "local\0core.sshcommand\nevil\0"s
      "local\0filter.lfs.clean\nevil\0"s
      "local\0lfs.customtransfer.x.path\nevil\0"s
      "local\0core.bare\nfalse\0"s
      "worktree\0pager.log\0"s
      "command\0core.pager\ncat\0"s;
  auto args = repository_overrides(listing);
  ASSERT_TRUE(args) << args.error().display();
  EXPECT_EQ(*args, (std::vector<std::string>{"-c", "credential.helper=", "-c", "credential.helper=store", "-c",
                                             "core.sshcommand=ssh", "-c", "core.sshcommand=ssh -i key", "-c",
                                             "filter.lfs.clean=", "-c", "lfs.customtransfer.x.path=", "-c",
                                             "pager.log=false"}));
  EXPECT_FALSE(repository_overrides("local\0remote.origin.receivepack\nx\0"s));
  EXPECT_TRUE(repository_overrides("global\0remote.origin.receivepack\nx\0"s));
  EXPECT_FALSE(repository_overrides("local\0credential.https://h/?a=b.helper\n!evil\0"s));
}

TEST(VaultRepo, RemoteAddressIsShownWithoutCredentials) {
  EXPECT_EQ(url_without_credentials("https://ada:secret@example.org/v.git"), "https://example.org/v.git");
  EXPECT_EQ(url_without_credentials("ssh://git@host/v.git"), "ssh://host/v.git");
  EXPECT_EQ(url_without_credentials("git@host:v.git"), "git@host:v.git");
  EXPECT_EQ(url_without_credentials("/srv/v.git"), "/srv/v.git");
}

}  // namespace
}  // namespace qm::vault_repo

namespace qm::vault_repo {
namespace {

// A start that finds git's index as the last one left it does not read it
// again for entries to stop tracking; one that finds it changed (a file of
// such a name added by force since) still takes the entry out, and so does
// one that brings another pattern.
TEST(VaultRepo, AKeptCheckOfTheIndexHoldsOnlyWhileTheIndexAndThePatternsStay) {
  qm::testing::TempDir dir;
  dir.write("vault/Notes/a.md", "a\n");
  dir.write("vault/Notes/c.other", "c\n");
  const auto vault = dir / "vault";
  const std::vector<std::string> temporary = {"*.qmtmp"};
  const auto started = [&] {
    auto repo = open_vault_repo(vault);
    EXPECT_TRUE(repo);
    keep_checks_in(**repo, dir / "checks");
    return std::move(*repo);
  };
  {
    auto repo = started();
    ASSERT_TRUE(commit_all(*repo, "first"));
    ASSERT_EQ(update_exclude_block(*repo, temporary), 0u);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "checks/untracked-excluded"));
  dir.write("vault/Notes/b.qmtmp", "t\n");
  {
    auto repo = started();
    ASSERT_TRUE(run_git(*repo, {"add", "-f", "Notes/b.qmtmp"}));
    EXPECT_EQ(update_exclude_block(*repo, temporary), 1u);
    EXPECT_EQ(*run_git(*repo, {"ls-files"}), "Notes/a.md\nNotes/c.other\n");
  }
  {
    auto repo = started();
    ASSERT_EQ(update_exclude_block(*repo, temporary), 0u);
    EXPECT_EQ(update_exclude_block(*repo, {"*.qmtmp", "*.other"}), 1u);
    EXPECT_EQ(*run_git(*repo, {"ls-files"}), "Notes/a.md\n");
  }
}

// The daemon's own commit moves git's index. A check that found nothing to
// stop tracking is carried over to the index the commit wrote when the
// commit added nothing its rules match, so that the next start does not
// read the index of every tracked file again; one after a commit that added
// such a path is left for the next start to read.
TEST(VaultRepo, AKeptCheckOfTheIndexIsCarriedOverTheDaemonsOwnCommit) {
  qm::testing::TempDir dir;
  dir.write("vault/Notes/a.md", "a\n");
  const auto vault = dir / "vault";
  const std::vector<std::string> temporary = {"*.qmtmp"};
  auto repo = open_vault_repo(vault);
  ASSERT_TRUE(repo);
  keep_checks_in(**repo, dir / "checks");
  ASSERT_TRUE(commit_all(**repo, "first"));
  ASSERT_EQ(update_exclude_block(**repo, temporary), 0u);
  const auto record = [&] {
    std::ifstream in(dir / "checks/untracked-excluded", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto at_index = [&] {
    std::string text = "*.qmtmp\n";
    add_stamp(text, vault / ".git/index");
    return text;
  };
  ASSERT_EQ(record(), at_index());
  dir.write("vault/Notes/b.md", "b\n");
  ASSERT_TRUE(commit_all(**repo, "second"));
  EXPECT_EQ(record(), at_index()) << "not carried over a commit that added no temporary file";
  // The person's own rules let a temporary file in: the commit adds it.
  dir.write("vault/.gitignore", "!*.qmtmp\n");
  dir.write("vault/Notes/c.qmtmp", "t\n");
  ASSERT_TRUE(commit_all(**repo, "third"));
  ASSERT_EQ(*run_git(**repo, {"ls-files", "Notes/c.qmtmp"}), "Notes/c.qmtmp\n");
  EXPECT_NE(record(), at_index()) << "carried over a commit that added what it looks for";
  EXPECT_EQ(update_exclude_block(**repo, temporary), 1u);
}

}  // namespace
}  // namespace qm::vault_repo
