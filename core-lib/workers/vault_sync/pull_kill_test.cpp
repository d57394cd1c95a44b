// A pull killed while git moves the files, a commit that cannot be made
// before a pull, and temporary files of killed writers: with real git and a
// bare repository on disk, nothing the person wrote is emptied, lost,
// doubled or undone, and no half-moved tree is ever committed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "platform/child_process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace qm::vault_sync {
namespace {

using qm::testing::TempDir;
namespace vr = vault_repo;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kPulledNotes = 300;
constexpr int kLocalNotes = 5;

std::string remote_text(int i, int version) {
  return "---\ntitle: note " + std::to_string(i) + "\nversion: " + std::to_string(version) + "\n---\n" +
         std::string(1500, static_cast<char>('a' + version)) + "\n";
}
const std::string kEditedAfterKill = "---\ntitle: written while the daemon was down\n---\n";
std::string local_text(int j) { return "---\ntitle: mine " + std::to_string(j) + "\n---\nwritten here\n"; }

// Runs git (the real one) in `dir`; its standard output.
std::string git_in(const fs::path& dir, const std::vector<std::string>& args) {
  platform::SpawnOptions o;
  o.program = "/usr/bin/git";
  o.args = {"-C", dir.string()};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = {{"LC_ALL", "C"}};
  o.out = o.err = platform::Stdio::pipe;
  auto run = platform::run_captured(o, std::chrono::seconds(120));
  EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().display());
  return run ? run->out : std::string();
}

class KilledPull : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_ / "xdg").string());
    env_.set("HOME", dir_.path().string());
    config::invalidate_config_cache();
    // A git on PATH whose move of the files is slow (each note passes a
    // filter that waits a little; the filter is set for the move only and
    // named in the repository's local attributes), and that, when asked to,
    // kills its own read-tree after a delay: the child the daemon runs for
    // the move, stopped at that point. timeout kills it only while it runs
    // (a shell's kill of "$!" after a sleep would reach the id of one the
    // shell has reaped already, which may be another program's by then).
    dir_.write("bin/git",
               "#!/bin/sh\n"
               "for a in \"$@\"; do\n"
               "  if [ \"$a\" = read-tree ]; then\n"
               "    export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=filter.slow.smudge "
               "GIT_CONFIG_VALUE_0='sleep 0.004; cat'\n"
               "  fi\n"
               "done\n"
               "if [ -n \"$QM_TEST_KILL_READ_TREE_AFTER\" ]; then\n"
               "  for a in \"$@\"; do\n"
               "    if [ \"$a\" = read-tree ]; then\n"
               "      timeout --foreground -s KILL \"$QM_TEST_KILL_READ_TREE_AFTER\" /usr/bin/git \"$@\"\n"
               "      exit 137\n"
               "    fi\n"
               "  done\n"
               "fi\n"
               "exec /usr/bin/git \"$@\"\n");
    fs::permissions(dir_ / "bin/git", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env_.set("PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  void TearDown() override { config::invalidate_config_cache(); }

  fs::path root(const std::string& name, int round) const { return dir_ / std::to_string(round) / name; }

  std::unique_ptr<vr::VaultRepo> open(const fs::path& at) {
    auto repo = vr::open_vault_repo(at);
    EXPECT_TRUE(repo) << repo.error().display();
    return repo ? std::move(*repo) : nullptr;
  }

  // Round `round`: clone a pushed version 1 of the notes, b took it; a then
  // pushed version 2 of every note; b has notes of its own, committed and
  // not, and edited three of a's notes. b's next pull is a merge whose move
  // changes every note.
  std::unique_ptr<vr::VaultRepo> prepare(int round) {
    const fs::path remote = dir_ / std::to_string(round) / "remote.git";
    fs::create_directories(remote);
    git_in(remote, {"init", "-q", "--bare"});
    fs::create_directories(root("a", round));
    fs::create_directories(root("b", round));
    auto a = open(root("a", round));
    auto b = open(root("b", round));
    for (auto* repo : {a.get(), b.get()}) EXPECT_TRUE(vr::run_git(*repo, {"remote", "add", "origin", remote.string()}));
    for (int i = 0; i < kPulledNotes; ++i) write(root("a", round), note(i), remote_text(i, 1));
    models::VaultSyncSnapshot sa, sb;
    pull_vault(*a, sa);
    EXPECT_EQ(push_vault(*a, sa, nullptr).result, PushResult::pushed);
    pull_vault(*b, sb);
    write(root("b", round), ".git/info/attributes", "*.md filter=slow\n");
    for (int i = 0; i < kPulledNotes; ++i) write(root("a", round), note(i), remote_text(i, 2));
    pull_vault(*a, sa);
    EXPECT_EQ(push_vault(*a, sa, nullptr).result, PushResult::pushed);
    for (int j = 0; j < kLocalNotes; ++j) write(root("b", round), mine(j), local_text(j));
    EXPECT_TRUE(vr::commit_all(*b, "mine, committed"));
    write(root("b", round), "Notes/mine/uncommitted.md", "not yet committed\n");
    for (int i : {7, 8, 9}) write(root("b", round), note(i), "---\ntitle: edited here\n---\nmy words\n");
    return b;
  }

  static std::string note(int i) { return "Notes/n/" + std::to_string(i) + ".md"; }
  static std::string mine(int j) { return "Notes/mine/" + std::to_string(j) + ".md"; }
  static void write(const fs::path& at, const std::string& rel, const std::string& text) {
    fs::create_directories((at / rel).parent_path());
    std::ofstream(at / rel, std::ios::binary | std::ios::trunc) << text;
  }

  // What a restarted daemon does: finish what was cut short, then sync.
  void restart_and_sync(const fs::path& at) {
    auto repo = open(at);
    ASSERT_TRUE(repo);
    models::VaultSyncSnapshot snap;
    // A git the killed process ran may still be ending.
    for (int i = 0; i < 100 && !finish_interrupted_pull(*repo, snap); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(finish_interrupted_pull(*repo, snap)) << snap.last_error.value_or("");
    std::error_code ec;
    fs::remove(at / ".git/index.lock", ec);  // as the worker's start does once nothing is recorded
    pull_vault(*repo, snap);
    EXPECT_FALSE(snap.last_error) << *snap.last_error;
    EXPECT_NE(push_vault(*repo, snap, nullptr).result, PushResult::failed);
  }

  // Nothing lost, emptied, doubled or undone, in the files and in every
  // commit b made.
  // `edited_after_kill`: note 11 holds what the person wrote into it while
  // the daemon was down.
  void expect_whole(const fs::path& at, bool edited_after_kill = false) {
    for (int i = 0; i < kPulledNotes; ++i) {
      if ((i >= 7 && i <= 9) || (edited_after_kill && i == 11)) continue;
      ASSERT_EQ(TempDir::read(at / note(i)), remote_text(i, 2)) << note(i);
    }
    if (edited_after_kill) {
      EXPECT_EQ(TempDir::read(at / note(11)), kEditedAfterKill);
    }
    for (int j = 0; j < kLocalNotes; ++j) EXPECT_EQ(TempDir::read(at / mine(j)), local_text(j)) << mine(j);
    EXPECT_EQ(TempDir::read(at / "Notes/mine/uncommitted.md"), "not yet committed\n");
    // b's own words stand in each note it edited, or in the conflict copy
    // beside it, once.
    for (int i : {7, 8, 9}) {
      const std::string here = TempDir::read(at / note(i));
      std::error_code ec;
      const std::string copy = fs::exists(at / "Sync conflicts" / note(i), ec)
                                   ? TempDir::read(at / "Sync conflicts" / note(i))
                                   : std::string();
      EXPECT_EQ((here.find("my words") != std::string::npos) + (copy.find("my words") != std::string::npos), 1)
          << note(i) << "\n"
          << here << "\n"
          << copy;
    }
    EXPECT_EQ(git_in(at, {"status", "--porcelain", "--untracked-files=all"}), "");
    // No conflict copy but those of the notes both sides edited.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(at / "Sync conflicts", ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      const std::string rel = fs::relative(it->path(), at / "Sync conflicts").string();
      EXPECT_TRUE(rel == note(7) || rel == note(8) || rel == note(9)) << rel;
    }
    // No commit holds a pulled note emptied or cut short.
    const std::size_t edited = std::string("---\ntitle: edited here\n---\nmy words\n").size();
    std::istringstream commits(git_in(at, {"rev-list", "HEAD"}));
    for (std::string id; std::getline(commits, id);) {
      std::istringstream files(git_in(at, {"ls-tree", "-r", "-l", id, "--", "Notes/n/"}));
      for (std::string line; std::getline(files, line);) {
        std::istringstream fields(line);
        std::string mode, type, blob, size, path;
        fields >> mode >> type >> blob >> size >> path;
        const int i = std::stoi(path.substr(std::string("Notes/n/").size()));
        EXPECT_TRUE(std::stoul(size) == remote_text(i, 1).size() || std::stoul(size) == edited ||
                    (edited_after_kill && i == 11 && std::stoul(size) == kEditedAfterKill.size()))
            << id << ": " << line;
      }
    }
    const std::string merged = git_in(at, {"rev-parse", "HEAD"});
    for (int i : {0, kPulledNotes / 2, kPulledNotes - 1}) {
      std::istringstream log(git_in(at, {"log", "--format=%H", "--", note(i)}));
      std::string newest;
      std::getline(log, newest);
      EXPECT_EQ(git_in(at, {"show", newest + ":" + note(i)}), remote_text(i, 2)) << note(i);
    }
    EXPECT_FALSE(fs::exists(at / ".git/quillmoor-tree-move"));
    (void)merged;
  }

  // This test program again, as a process of its own that pulls the vault
  // at `at` (the helper test below): a daemon that can be killed outright.
  static pid_t start_puller(const fs::path& at) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<std::string> args = {self.string(), "--gtest_filter=KilledPullHelper.PullsTheVaultItIsGiven"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QM_TEST_PULL_VAULT=" + at.string());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  TempDir dir_;
  qm::testing::ScopedEnv env_;
};

// The pulling process of the test above; does nothing in a run of its own.
TEST(KilledPullHelper, PullsTheVaultItIsGiven) {
  const char* at = std::getenv("QM_TEST_PULL_VAULT");
  if (at == nullptr) GTEST_SKIP() << "started by KilledPull only";
  auto repo = vr::open_vault_repo(at);
  ASSERT_TRUE(repo);
  models::VaultSyncSnapshot snap;
  pull_vault(**repo, snap);
}

// The git child that moves the files is killed at several points of the
// move (the last one after it moved everything, before the branch moved);
// then the daemon itself at several points of the pull, and restarted.
TEST_F(KilledPull, AKillAtAnyPointOfThePullLosesNothingAndCommitsNoHalfMovedTree) {
  int round = 0;
  for (const char* after : {"0.05", "0.3", "0.6", "0.9", "4"}) {
    SCOPED_TRACE(std::string("git killed after ") + after + " s");
    auto b = prepare(++round);
    ASSERT_TRUE(b);
    models::VaultSyncSnapshot snap;
    env_.set("QM_TEST_KILL_READ_TREE_AFTER", after);
    pull_vault(*b, snap);
    env_.unset("QM_TEST_KILL_READ_TREE_AFTER");
    b.reset();
    restart_and_sync(root("b", round));
    expect_whole(root("b", round));
  }
  // The daemon killed at points of the move: as soon as the move is
  // recorded, and at three points while git moves the files.
  for (int after_ms : {0, 250, 600, 1000}) {
    SCOPED_TRACE("daemon killed " + std::to_string(after_ms) + " ms into the move");
    auto b = prepare(++round);
    ASSERT_TRUE(b);
    b.reset();
    const fs::path at = root("b", round);
    const pid_t puller = start_puller(at);
    ASSERT_GT(puller, 0);
    // Its end is looked for without reaping it, so that the kill below
    // reaches this child and no program given its id.
    const auto ended = [&] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(puller), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    };
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(at / ".git/quillmoor-tree-move") && std::chrono::steady_clock::now() < give_up && !ended()) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(fs::exists(at / ".git/quillmoor-tree-move"));
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(puller, SIGKILL);
    ::waitpid(puller, nullptr, 0);
    // git makes each file anew and then writes it: a kill between the two
    // leaves it empty. The first note the move had not reached yet stands
    // for that one.
    for (int i = 12; i < kPulledNotes; ++i) {
      if (TempDir::read(at / note(i)) != remote_text(i, 1)) continue;
      std::ofstream(at / note(i), std::ios::trunc).flush();
      break;
    }
    // And the person edits a note of the pull before the daemon is back.
    write(at, note(11), kEditedAfterKill);
    // A kill as the branch moved leaves HEAD's lock and the branch's behind.
    if (fs::exists(at / ".git/quillmoor-tree-move")) {
      const std::string head = TempDir::read(at / ".git/HEAD");
      ASSERT_TRUE(head.starts_with("ref: refs/heads/")) << head;
      const std::string ref = head.substr(5, head.find('\n') - 5);
      for (const std::string& name : {std::string("HEAD"), ref}) std::ofstream(at / ".git" / (name + ".lock")) << "";
    }
    restart_and_sync(at);
    expect_whole(at, true);
  }
}

// index.lock held while the pull would commit first: the pull stops with the
// reason on the status, and every local edit is still there, uncommitted;
// once the lock goes, the next pull commits and merges them.
TEST_F(KilledPull, ACommitThatCannotBeMadeStopsThePullAndKeepsTheEdits) {
  auto b = prepare(1);
  ASSERT_TRUE(b);
  const fs::path at = root("b", 1);
  const std::string before = git_in(at, {"rev-parse", "HEAD"});
  std::ofstream(at / ".git/index.lock") << "";
  models::VaultSyncSnapshot snap;
  EXPECT_TRUE(pull_vault(*b, snap).empty());
  ASSERT_TRUE(snap.last_error);
  EXPECT_TRUE(snap.last_error->starts_with("pull stopped: the changes could not be committed first: "))
      << *snap.last_error;
  EXPECT_EQ(git_in(at, {"rev-parse", "HEAD"}), before);
  EXPECT_EQ(TempDir::read(at / "Notes/mine/uncommitted.md"), "not yet committed\n");
  for (int i : {7, 8, 9}) EXPECT_EQ(TempDir::read(at / note(i)), "---\ntitle: edited here\n---\nmy words\n");
  EXPECT_EQ(TempDir::read(at / note(10)), remote_text(10, 1));  // nothing pulled

  fs::remove(at / ".git/index.lock");
  pull_vault(*b, snap);
  EXPECT_FALSE(snap.last_error) << *snap.last_error;
  expect_whole(at);
}

// A temporary file a killed writer left is never committed, wherever it
// lies, and one an older build committed leaves git (not the disk); the
// quarantine in the settings folder is never even looked into.
TEST_F(KilledPull, TemporaryFilesOfKilledWritersAreNeverCommitted) {
  fs::create_directories(dir_ / "v");
  auto repo = open(dir_ / "v");
  ASSERT_TRUE(repo);
  write(dir_ / "v", "Notes/old/.n.md.4242.1.tmp", "committed by an older build\n");
  write(dir_ / "v", "Notes/keep.md", "kept\n");
  ASSERT_TRUE(vr::commit_all(*repo, "before"));
  keep_temporary_files_out(*repo);
  write(dir_ / "v", ".config.json.999.3.tmp", "{");
  write(dir_ / "v", "Registry/a/b/.photo.md.31337.12.tmp", "half a note");
  write(dir_ / "v", "Notes/x.md.tmp", "half");
  write(dir_ / "v", "Notes/export.zip.part", "half");
  write(dir_ / "v", "Notes/.hidden.md", "the person's own hidden note\n");
  write(dir_ / "v", "Notes/plan.tmp", "the person's own\n");
  write(dir_ / "v", ".tallyfern/quarantine/2025-01-01T00-00-00Z/Notes/x.md", "what a round planted\n");
  auto made = vr::commit_all(*repo, "after");
  ASSERT_TRUE(made && *made);
  const std::string tracked = git_in(dir_ / "v", {"ls-files"});
  EXPECT_EQ(tracked, "Notes/.hidden.md\nNotes/keep.md\nNotes/plan.tmp\n");
  EXPECT_TRUE(fs::exists(dir_ / "v/Notes/old/.n.md.4242.1.tmp"));
  // Kept once: a second pass changes nothing.
  const std::string exclude = TempDir::read(dir_ / "v/.git/info/exclude");
  EXPECT_NE(exclude.find("\n/.tallyfern/quarantine/\n"), std::string::npos) << exclude;
  EXPECT_EQ(git_in(dir_ / "v", {"check-ignore", ".tallyfern/quarantine/x"}), ".tallyfern/quarantine/x\n");
  keep_temporary_files_out(*repo);
  EXPECT_EQ(TempDir::read(dir_ / "v/.git/info/exclude"), exclude);
}

}  // namespace
}  // namespace qm::vault_sync
