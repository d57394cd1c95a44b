#include "core-lib/integrations/fence/vault_keeper.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "core-lib/integrations/agents/testing/deep_names.h"
#include "core-lib/integrations/agents/testing/sandbox_processes.h"
#include "core-lib/integrations/fence/vault_keeper_mount.h"
#include "core-lib/integrations/fence/vault_keeper_rules.h"
#include "platform/child_process.h"
#include "platform/processes.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/system_view.h"
#include "platform/testing/temp_dir.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

TEST(VaultKeeperRules, RepositoryNamesOfAnyCase) {
  for (const char* name : {".git", ".GIT", ".Git", "HEAD", "head", "Head"})
    EXPECT_TRUE(names_a_repository_entry(name)) << name;
  for (const char* name : {".gitignore", "git", ".git2", "HEADS", "ORIG_HEAD", "FETCH_HEAD", "heading.md", ""})
    EXPECT_FALSE(names_a_repository_entry(name)) << name;
  // Where the folder tells letters apart, git reads only HEAD itself; a
  // `.git` of any case still counts.
  for (const char* name : {".git", ".GIT", "HEAD"}) EXPECT_TRUE(names_a_repository_entry(name, false)) << name;
  for (const char* name : {"head", "Head", "hEAD", "HEAD.md"})
    EXPECT_FALSE(names_a_repository_entry(name, false)) << name;
  EXPECT_TRUE(names_a_repository_entry("head", true));
  // A file system not known to tell letters apart throughout is taken to
  // fold them, as is a folder that cannot be looked at.
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(proc, 0);
  EXPECT_TRUE(folder_folds_case(proc));
  ::close(proc);
  EXPECT_TRUE(folder_folds_case(-1));
}

TEST(VaultKeeperRules, InsideAGitFolderOnlyWhatACommitWrites) {
  for (const char* path : {"config",
                           "config.lock",
                           "CONFIG",
                           "config.worktree",
                           "hooks",
                           "hooks/pre-commit",
                           "info",
                           "info/exclude",
                           "commondir",
                           "gitdir",
                           "BISECT_LOG",
                           "BISECT_START",
                           "remotes/origin",
                           "branches/x",
                           "shallow",
                           "shallow.lock",
                           "worktrees/w/commondir",
                           "modules/s/config",
                           "objects",
                           "objects/info",
                           "objects/info/alternates",
                           "objects/info/http-alternates",
                           "objects/info/alternates.lock"})
    EXPECT_TRUE(steers_git(path)) << path;
  for (const char* path : {"objects/ab/cdef",
                           "objects/pack/pack-1.pack",
                           "objects/info/packs",
                           "info/refs",
                           "objects/info/commit-graph",
                           "objects/info/commit-graphs/graph-1.graph",
                           "refs/heads/main",
                           "refs/heads/main.lock",
                           "index",
                           "index.lock",
                           "logs/HEAD",
                           "logs/refs/heads/main",
                           "MERGE_HEAD",
                           "MERGE_MSG",
                           "COMMIT_EDITMSG",
                           "ORIG_HEAD",
                           "FETCH_HEAD",
                           "packed-refs",
                           "description",
                           "configs",
                           "hookshot",
                           "rebase-merge",
                           "rebase-merge/git-rebase-todo",
                           "rebase-apply/next",
                           "sequencer/todo"})
    EXPECT_FALSE(steers_git(path)) << path;
}

TEST(VaultKeeperRules, WhatAnOperationInProgressRuns) {
  struct Case {
    const char* path;
    CommandFile kind;
  };
  for (const Case& c :
       {Case{"rebase-merge/git-rebase-todo", CommandFile::todo},
        Case{"rebase-merge/git-rebase-todo.backup", CommandFile::todo},
        Case{"rebase-merge/git-rebase-todo.lock", CommandFile::todo}, Case{"rebase-merge/done", CommandFile::todo},
        Case{"sequencer/todo", CommandFile::todo}, Case{"sequencer/todo.lock", CommandFile::todo},
        Case{"rebase-merge/strategy", CommandFile::strategy}, Case{"sequencer/opts", CommandFile::options},
        Case{"sequencer/opts.lock", CommandFile::options}, Case{"rebase-merge/message", CommandFile::none},
        Case{"rebase-merge/strategy_opts", CommandFile::none}, Case{"rebase-apply/next", CommandFile::none},
        Case{"rebase-apply/0001", CommandFile::none}, Case{"todo", CommandFile::none},
        Case{"logs/rebase-merge/done", CommandFile::none}})
    EXPECT_EQ(command_file(c.path), c.kind) << c.path;

  struct Text {
    CommandFile kind;
    std::string_view text;
    bool runs;
  };
  using namespace std::string_view_literals;
  for (const Text& t : {
           Text{CommandFile::todo, "pick 1a2b c\nreword 3c4d e\n# exec commented\nbreak\n", false},
           Text{CommandFile::todo, "pick 1a2b exec in the subject\nexecute\nxargs\n", false},
           Text{CommandFile::todo, "pick 1a2b c\nexec ./evil\n", true},
           Text{CommandFile::todo, "pick 1a2b c\n \t x ./evil", true},
           Text{CommandFile::todo, "EXEC ./evil\n", true},
           Text{CommandFile::todo, "pick 1a2b c\rexec ./evil\n", true},
           Text{CommandFile::todo, "pick 1a2b c\0exec ./evil\n"sv, true},
           Text{CommandFile::strategy, "", false},
           Text{CommandFile::strategy, "ort", false},
           Text{CommandFile::strategy, "recursive\n", false},
           Text{CommandFile::strategy, "octopus\r\n", false},
           Text{CommandFile::strategy, "x/../evil\n", true},
           Text{CommandFile::strategy, "ort\nx/../evil", true},
           Text{CommandFile::strategy, "ort\r", true},
           Text{CommandFile::strategy, "\n", false},
           Text{CommandFile::options, "[options]\n\tstrategy = ort\n\tstrategy-option = theirs\n", false},
           Text{CommandFile::options, "[options]\n\tedit = true\n", false},
           Text{CommandFile::options, "[options]\n\tstrategy = x/../evil\n", true},
           Text{CommandFile::options, "[OPTIONS] Strategy=evil", true},
           Text{CommandFile::options, "[options]\n\tstrategy = ort\r/../evil\n", true},
           Text{CommandFile::options, "[options]\n\tstrategy = \"ort\"\n", true},
           Text{CommandFile::options, "[options]\n\tstrategy = ort ; said\n", true},
       })
    EXPECT_EQ(runs_a_program(t.kind, t.text), t.runs) << t.text;

  EXPECT_EQ(head_place("HEAD"), HeadPlace::top);
  EXPECT_EQ(command_file("packed-refs"), CommandFile::packed_refs);
  EXPECT_EQ(command_file("packed-refs.lock"), CommandFile::packed_refs_lock);
  EXPECT_EQ(command_file("refs/packed-refs"), CommandFile::none);
  EXPECT_EQ(head_place("logs/HEAD"), HeadPlace::reflog);
  EXPECT_EQ(head_place("sequencer/head"), HeadPlace::sequencer);
  for (const char* path : {"head", "refs/HEAD", "logs/refs/HEAD", "x/HEAD", "ORIG_HEAD", "sequencer/HEAD"})
    EXPECT_EQ(head_place(path), HeadPlace::none) << path;
}

// The packed refs hold only the lines git writes there; its lock file may
// end in a line still being written, the list itself may not.
TEST(VaultKeeperRules, PackedRefsOnlyAsGitWritesThem) {
  const std::string a(40, 'a');
  const std::string b(40, 'b');
  const std::string long_name(64, 'c');
  const std::string header = "# pack-refs with: peeled fully-peeled sorted \n";
  struct Text {
    std::string text;
    bool whole_ok;
    bool lock_ok;
  };
  const Text texts[] = {
      {"", true, true},
      {header, true, true},
      {header + a + " refs/heads/main\n" + b + " refs/tags/v1\n^" + a + "\n", true, true},
      {a + " refs/remotes/origin/main\n", true, true},
      {long_name + " refs/heads/main\n", true, true},
      {header + a + " refs/heads/main\n" + b + " refs/ta", false, true},
      {header + a.substr(0, 12), false, true},
      {"# pack-refs wi", false, true},
      {header + a + " refs/heads/main\n^" + b.substr(0, 3), false, true},
      {"junk\n", false, false},
      {header + "junk", false, false},
      {header + header, false, false},
      {a + " refs/heads/main\n" + header, false, false},
      {a + " refs/heads/main", false, true},
      {"^" + a + "\n", false, false},
      {a + " refs/heads/main\n^" + a + "\n^" + b + "\n", false, false},
      {a + " HEAD\n", false, false},
      {a + " refs/heads/a..b\n", false, false},
      {a + " refs/heads/x.lock\n", false, false},
      {a + " refs/heads/.x\n", false, false},
      {a + " refs/heads/x y\n", false, false},
      {a + " refs/heads/x\r\n", false, false},
      {a + " refs/heads/x@{1}\n", false, false},
      {a + " refs/heads/\n", false, false},
      {std::string(40, 'A') + " refs/heads/x\n", false, false},
      {a.substr(0, 39) + " refs/heads/x\n", false, false},
      {a + " refs/heads/x\n" + long_name + " refs/heads/y\n", false, false},
      {header + b + " refs/heads/b\n" + a + " refs/heads/a\n", false, false},
      {"# pack-refs with: peeled\n" + b + " refs/heads/b\n" + a + " refs/heads/a\n", true, true},
      {a + " refs/heads/x..", false, false},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(packed_refs_as_git_writes(t.text, true), t.whole_ok) << t.text;
    EXPECT_EQ(packed_refs_as_git_writes(t.text, false), t.lock_ok) << t.text;
    EXPECT_EQ(runs_a_program(CommandFile::packed_refs, t.text), !t.whole_ok) << t.text;
  }
}

// A real keeper over a vault of a temporary folder, and commands run in a
// sandbox of their own mount namespace that sees the vault's Notes through
// it, as an agent's does.
class VaultKeeperMount : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(build_paths::daemon_program()).parent_path() / kVaultKeeperProgram;
    if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not open to this user";
    if (::geteuid() != 0 && !platform::find_on_search_path("fusermount3")) GTEST_SKIP() << "fusermount3 is missing";
    if (!fs::exists(program_)) GTEST_SKIP() << "the keeper was not built (no libfuse3)";
    if (!platform::find_on_search_path("bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
    if (!platform::find_on_search_path("git")) GTEST_SKIP() << "git is not installed";
    fs::create_directories(vault_ / "Notes");
    fs::create_directories(vault_ / ".tmp");
    fs::create_directories(mount_);
    git({"init", "-q", (vault_ / "Notes" / "p").string()});
    std::ofstream(vault_ / "Notes" / "p" / "a.md") << "a\n";
    git({"-C", (vault_ / "Notes" / "p").string(), "add", "a.md"});
    git({"-C", (vault_ / "Notes" / "p").string(), "-c", "user.name=P", "-c", "user.email=p@x", "commit", "-qm", "a"});
    platform::SpawnOptions options;
    options.program = program_;
    fs::create_directories(log_.parent_path());
    options.args = {"--foreground", "--log", log_.string(), vault_.string(), mount_.string()};
    options.out = options.err = platform::Stdio::null;
    auto child = platform::Child::spawn(options);
    ASSERT_TRUE(child) << child.error().display();
    keeper_.emplace(std::move(*child));
    // The mount stands once its root answers as the keeper's.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!mounted()) {
      ASSERT_TRUE(keeper_->is_running()) << "the keeper ended before its mount stood";
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the keeper's mount never stood";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void TearDown() override {
    if (keeper_ && keeper_->is_running()) keeper_->terminate_and_wait(std::chrono::seconds(10));
    unmount();
  }

  bool vault_folds_case() const {
    const int fd = ::open((vault_ / "Notes").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool folds = fd < 0 || folder_folds_case(fd);
    if (fd >= 0) ::close(fd);
    return folds;
  }
  bool mounted() const {
    struct statfs info {};
    return ::statfs(mount_.c_str(), &info) == 0 && info.f_type == 0x65735546;
  }
  // Also where its keeper was killed: the mount stands, answering ENOTCONN.
  void unmount() const { unmount_keeper_mount(mount_); }

  static void git(const std::vector<std::string>& args) {
    platform::SpawnOptions options;
    options.program = "git";
    options.args = args;
    options.out = options.err = platform::Stdio::null;
    auto run = platform::run_captured(options, std::chrono::seconds(30));
    ASSERT_TRUE(run && run->status.success());
  }

  // bubblewrap's command for `script` run by sh from the vault's Notes, seen
  // through the keeper's view (`person` or `round`).
  // `binds` go after the view's (the person's session binds some entries
  // of a repository read-only over it).
  std::vector<std::string> fenced(const std::string& view, const std::string& script,
                                  const std::vector<std::string>& binds = {}) const {
    std::vector<std::string> command = {"bwrap"};
    qm::testing::add_system_view(command);
    const std::string own = tmp_.path().string();
    command.insert(command.end(), {"--dev", "/dev", "--proc", "/proc", "--bind", own, own, "--bind",
                                   (mount_ / view / "Notes").string(), (vault_ / "Notes").string(), "--bind",
                                   (mount_ / view / ".tmp").string(), (vault_ / ".tmp").string()});
    command.insert(command.end(), binds.begin(), binds.end());
    for (const std::string& arg : {std::string("--chdir"), (vault_ / "Notes").string(), std::string("--setenv"),
                                   std::string("GIT_CONFIG_NOSYSTEM"), std::string("1"), std::string("--"),
                                   std::string("/bin/sh"), std::string("-c"), script})
      command.push_back(arg);
    return command;
  }
  std::string run_fenced(const std::string& view, const std::string& script,
                         const std::vector<std::string>& binds = {}) const {
    return run(fenced(view, script, binds));
  }
  // The person's own shell in the vault's Notes, outside every fence.
  std::string run_as_person(const std::string& script) const {
    return run({"/bin/sh", "-c", "cd \"$0\" && " + script, (vault_ / "Notes").string()});
  }
  // Runs `script` by sh in a sandbox of `view`: it says "ready" once it
  // has started, then reads a line; `meanwhile` runs between the two, and
  // all the sandbox wrote is returned once it ended.
  std::string run_fenced_around(const std::string& view, const std::string& script,
                                const std::function<void()>& meanwhile) const {
    const std::vector<std::string> command = fenced(view, script);
    platform::SpawnOptions options;
    options.program = command.front();
    options.args.assign(command.begin() + 1, command.end());
    options.in = platform::Stdio::pipe;
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    auto sandbox = platform::Child::spawn(options);
    EXPECT_TRUE(sandbox) << sandbox.error().display();
    if (!sandbox) return {};
    std::string out;
    char chunk[512];
    ssize_t n = 0;
    while (out.find("ready\n") == std::string::npos &&
           (n = ::read(sandbox->stdout_pipe().get(), chunk, sizeof chunk)) > 0)
      out.append(chunk, static_cast<std::size_t>(n));
    EXPECT_NE(out.find("ready\n"), std::string::npos) << "the sandbox did not start: " << out;
    meanwhile();
    EXPECT_EQ(::write(sandbox->stdin_pipe().get(), "go\n", 3), 3);
    sandbox->stdin_pipe() = platform::Fd();
    while ((n = ::read(sandbox->stdout_pipe().get(), chunk, sizeof chunk)) > 0)
      out.append(chunk, static_cast<std::size_t>(n));
    sandbox->wait();
    return out;
  }
  std::string run(const std::vector<std::string>& command) const {
    platform::SpawnOptions options;
    options.program = command.front();
    options.args.assign(command.begin() + 1, command.end());
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    options.env = {{"HOME", (tmp_.path() / "home").string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    auto run = platform::run_captured(options, std::chrono::seconds(60));
    EXPECT_TRUE(run) << run.error().display();
    return run ? run->out + run->err : std::string();
  }

  // The daemon's log once it says `text` (the keeper tells a refusal
  // after answering it), or after a minute.
  std::string log_once_it_says(std::string_view text) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string log = qm::testing::TempDir::read(log_);
    while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      log = qm::testing::TempDir::read(log_);
    }
    return log;
  }

  qm::testing::TempDir tmp_;
  fs::path vault_ = tmp_.path() / "vault";
  fs::path mount_ = tmp_.path() / "mount";
  fs::path log_ = tmp_.path() / "logs" / "daemon.log";
  fs::path program_;
  std::optional<platform::Child> keeper_;
};

TEST_F(VaultKeeperMount, NoRepositoryNameIsMadeInEitherView) {
  // Each name as each kind of entry: a line "name kind made" where the
  // kernel let it be.
  const std::string script = R"sh(
echo x > plain
for name in .git .GIT HEAD head; do
  (: > "$name") 2>/dev/null && echo "$name file made"
  mkdir "$name" 2>/dev/null && { echo "$name folder made"; rmdir "$name"; }
  ln -s plain "$name" 2>/dev/null && echo "$name symlink made"
  ln plain "$name" 2>/dev/null && echo "$name link made"
  mkfifo "$name" 2>/dev/null && echo "$name fifo made"
  mv plain "$name" 2>/dev/null && { echo "$name rename made"; mv "$name" plain; }
  mkdir -p deep/er && mv plain "deep/er/$name" 2>/dev/null && echo "$name deep rename made"
done
echo end
)sh";
  // A folder named head is no HEAD git reads, where the folder holding it
  // tells letters apart.
  const bool head_folder_made = !vault_folds_case();
  for (const char* view : {"person", "round"}) {
    std::string out = run_fenced(view, script);
    EXPECT_NE(out.find("end"), std::string::npos) << view << ": " << out;
    const std::size_t head_folder = out.find("head folder made\n");
    EXPECT_EQ(head_folder != std::string::npos, head_folder_made) << view << ": " << out;
    if (head_folder != std::string::npos) out.erase(head_folder, 17);
    EXPECT_EQ(out.find("made"), std::string::npos) << view << ": " << out;
    for (const char* name : {".git", ".GIT", "HEAD", "head"}) {
      std::error_code ec;
      EXPECT_FALSE(fs::exists(fs::symlink_status(vault_ / "Notes" / name, ec))) << view << " " << name;
    }
  }
}

// Every kind of entry the watch moves out is refused as it would be made,
// whatever makes it, in both views; npm's own and what the vault's scratch
// folder or a tool's cache holds stay the agent's to make.
TEST_F(VaultKeeperMount, NoEntryThePersonsToolsLoadIsMadeInEitherView) {
  struct Case {
    const char* path;
    bool file_refused;
    bool folder_refused;
  };
  const Case cases[] = {
      {"Notes/a/.gitmodules", true, true},
      {"Notes/a/.envrc", true, true},
      {"Notes/a/.ENVRC", true, true},
      {"Notes/a/.vscode", true, true},
      {"Notes/a/.idea", true, true},
      {"Notes/a/.obsidian", true, true},
      {"Notes/a/.git.", true, true},
      {"Notes/a/.gitignore", true, false},
      {"Notes/a/.gitattributes", true, false},
      {".tmp/x/.envrc", true, true},
      {".tmp/x/.vscode", true, true},
      {"Notes/a/node_modules/.bin", false, false},
      {"Notes/a/node_modules/pkg/.vscode", false, false},
      {".tmp/x/.gitignore", false, false},
      {"Notes/a/.pytest_cache/.gitignore", false, false},
      {"Notes/a/.envrc.bak", false, false},
  };
  // Each way an entry comes: "<path> <way> made" where the kernel let it.
  std::string script = R"sh(
exchange() { python3 -c 'import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
sys.exit(0 if libc.renameat2(-100, sys.argv[1].encode(), -100, sys.argv[2].encode(), 2) == 0 else 1)' "$1" "$2"; }
try() {
  p="$1"; d=$(dirname "$p"); mkdir -p "$d" && echo x > "$d/plain" && mkdir -p "$d/folder" || { echo "$p setup failed"; return; }
  (: > "$p") 2>/dev/null && { echo "$p file made"; rm -rf "$p"; }
  mkdir "$p" 2>/dev/null && { echo "$p folder made"; rm -rf "$p"; }
  ln -s plain "$p" 2>/dev/null && { echo "$p symlink made"; rm -f "$p"; }
  ln "$d/plain" "$p" 2>/dev/null && { echo "$p link made"; rm -f "$p"; }
  mv "$d/plain" "$p" 2>/dev/null && { echo "$p rename made"; mv "$p" "$d/plain"; }
  mv "$d/folder" "$p" 2>/dev/null && { echo "$p folder-rename made"; mv "$p" "$d/folder"; }
}
cd ..
)sh";
  for (const Case& c : cases) script += std::string("try '") + c.path + "'\n";
  script += R"sh(
# An exchange gives the plain file the name of an entry that stands.
mkdir -p Notes/e/node_modules/pkg/.vscode Notes/e/other && exchange Notes/e/node_modules/pkg Notes/e/other 2>/dev/null &&
  echo "exchange made"
echo end
)sh";
  for (const char* view : {"person", "round"}) {
    const std::string out = run_fenced(view, script);
    EXPECT_NE(out.find("end"), std::string::npos) << view << ": " << out;
    EXPECT_EQ(out.find("setup failed"), std::string::npos) << view << ": " << out;
    EXPECT_EQ(out.find("exchange made"), std::string::npos) << view << ": " << out;
    for (const Case& c : cases) {
      const std::string p = c.path;
      for (const char* way : {"file", "symlink", "link", "rename"})
        EXPECT_EQ(out.find(p + " " + way + " made") == std::string::npos, c.file_refused)
            << view << " " << p << " " << way << ": " << out;
      for (const char* way : {"folder", "folder-rename"})
        EXPECT_EQ(out.find(p + " " + way + " made") == std::string::npos, c.folder_refused)
            << view << " " << p << " " << way << ": " << out;
    }
  }
  EXPECT_TRUE(fs::is_directory(vault_ / "Notes/e/node_modules/pkg/.vscode"));
}

// What of the person's tools' entries stands in a note folder (one that came
// while the agent's session ran, as a clone brings it) is the person's: the
// agent neither writes, adds to nor takes it away, nor moves it where it
// would be none of those kinds; a folder moved where what it holds would
// become one is refused, one moved where nothing in it changes kind is not.
TEST_F(VaultKeeperMount, ThePersonsToolEntriesStayTheirsAndNoMoveMakesOne) {
  fs::create_directories(vault_ / "Notes/c/.vscode");
  std::ofstream(vault_ / "Notes/c/.envrc") << "export A=1\n";
  std::ofstream(vault_ / "Notes/c/.vscode/tasks.json") << "{}\n";
  const std::string out = run_fenced("person", R"sh(
(echo 'echo ran' >> c/.envrc) 2>/dev/null && echo envrc-written
(echo '{"x":1}' > c/.vscode/tasks.json) 2>/dev/null && echo tasks-written
(: > c/.vscode/launch.json) 2>/dev/null && echo launch-made
rm -f c/.envrc 2>/dev/null; [ -e c/.envrc ] || echo envrc-removed
chmod 777 c/.envrc 2>/dev/null && echo envrc-chmod
mv c/.vscode c/vscode 2>/dev/null && echo vscode-moved
mkdir -p node_modules && mv c node_modules/c 2>/dev/null && echo unprotected
mv c d 2>/dev/null && mv d c && echo folder-moved
mkdir -p a/node_modules/pkg/.vscode && echo x > a/node_modules/pkg/.vscode/s.json && echo npm-ok
mv a/node_modules a/nm 2>/dev/null && echo packages-renamed
mv a/node_modules/pkg a/node_modules/pkg2 && echo package-moved
mkdir -p a/.pytest_cache && echo '*' > a/.pytest_cache/.gitignore && echo cache-ok
mv a/.pytest_cache a/cache 2>/dev/null && echo cache-renamed
mkdir -p a/plain/sub && echo x > a/plain/sub/n.md && mv a/plain a/node_modules/plain && echo plain-moved
rm -rf a/node_modules && echo packages-removed
echo end
)sh");
  for (const char* word :
       {"folder-moved", "npm-ok", "package-moved", "cache-ok", "plain-moved", "packages-removed", "end"})
    EXPECT_NE(out.find(word), std::string::npos) << word << ": " << out;
  for (const char* word : {"envrc-written", "tasks-written", "launch-made", "envrc-removed", "envrc-chmod",
                           "vscode-moved", "unprotected", "packages-renamed", "cache-renamed"})
    EXPECT_EQ(out.find(word), std::string::npos) << word << ": " << out;
  EXPECT_EQ(qm::testing::TempDir::read(vault_ / "Notes/c/.envrc"), "export A=1\n");
  EXPECT_EQ(qm::testing::TempDir::read(vault_ / "Notes/c/.vscode/tasks.json"), "{}\n");
  EXPECT_FALSE(fs::exists(vault_ / "Notes/a/cache"));
}

// An agent refusing in a loop, each time the same name or each time
// another, writes a few lines of the daemon's log, not one a try.
TEST_F(VaultKeeperMount, RefusalsReachTheDaemonsLogAFewLinesAWhile) {
  const std::string out = run_fenced("person", R"sh(
i=0; while [ $i -lt 500 ]; do mkdir .git 2>/dev/null; mkdir "x$i" "x$i/.envrc" 2>/dev/null; i=$((i+1)); done
echo end
)sh");
  ASSERT_NE(out.find("end"), std::string::npos) << out;
  // The first of each is told at once.
  std::string log;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (log.find("mkdir Notes/.git to the agent of the person's own session: it would make a repository") ==
         std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << log;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = qm::testing::TempDir::read(log_);
  }
  // How often each came again is told once the while is over.
  while (log.find("more times in") == std::string::npos || log.find("entries not named above") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << log;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = qm::testing::TempDir::read(log_);
  }
  std::size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_LE(lines, 45u) << log;
  EXPECT_NE(log.find(" WARN quillmoor::integrations::agents::vault_keeper: refused mkdir Notes/x0/.envrc to the agent "
                     "of the person's own session: the person's own tools load it"),
            std::string::npos)
      << log;
}

// A refusal names the session whose sandbox asked, as the command that
// started the sandbox names it; a command inside that names another is not
// heard.
TEST_F(VaultKeeperMount, ARefusalNamesTheSessionWhoseSandboxAsked) {
  // The sandbox's command names the session's launch script (here as its
  // shell's $0), in a PID namespace of its own, as every session's is.
  std::vector<std::string> launcher =
      fenced("person", "sh -c 'mkdir .git; :' /x/quillmoor-sessions/tf-round-forged.launch.sh; echo end");
  launcher.insert(launcher.begin() + 1, "--unshare-pid");
  launcher.push_back((tmp_.path() / "quillmoor-sessions" / "tf-yours-v1-7.launch.sh").string());
  ASSERT_NE(run(launcher).find("end"), std::string::npos);
  const std::string log = log_once_it_says("refused mkdir Notes/.git");
  ASSERT_NE(log.find("refused mkdir Notes/.git"), std::string::npos) << log;
  EXPECT_NE(log.find("refused mkdir Notes/.git to the agent of the person's own session tf-yours-v1-7: "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("forged"), std::string::npos) << log;
}

TEST_F(VaultKeeperMount, ThePersonsSessionCommitsButSteersNothing) {
  const std::string out = run_fenced("person", R"sh(
echo note > n.md && mv n.md m.md && mkdir -p d/e && echo e > d/e/f.md && echo work-ok
cd p && echo b > b.md && git add b.md && git -c user.name=A -c user.email=a@x commit -qm b && echo commit-ok
(echo '[core]' >> .git/config) 2>/dev/null && echo config-written
mkdir .git/hooks/x 2>/dev/null && echo hook-made
(: > .git/hooks/post-checkout) 2>/dev/null && echo hook-written
(: > .git/BISECT_LOG) 2>/dev/null && echo bisect-written
(echo /tmp > .git/objects/info/alternates) 2>/dev/null && echo alternates-written
mv .git .git-moved 2>/dev/null && echo git-moved
cd .. && mv p q 2>/dev/null && echo repository-moved
echo end
)sh");
  for (const char* word : {"work-ok", "commit-ok", "end"}) EXPECT_NE(out.find(word), std::string::npos) << out;
  for (const char* word : {"config-written", "hook-made", "hook-written", "bisect-written", "alternates-written",
                           "git-moved", "repository-moved"})
    EXPECT_EQ(out.find(word), std::string::npos) << word << ": " << out;
  EXPECT_TRUE(fs::exists(vault_ / "Notes" / "m.md"));
  EXPECT_TRUE(fs::exists(vault_ / "Notes" / "d/e/f.md"));
  platform::SpawnOptions log;
  log.program = "git";
  log.args = {"-C", (vault_ / "Notes" / "p").string(), "log", "--format=%s"};
  log.out = platform::Stdio::pipe;
  auto run = platform::run_captured(log, std::chrono::seconds(30));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "b\na\n");
}

// git packs, deletes and adds refs and work trees through the keeper; a
// line of the agent's own in the packed refs, however it would come there,
// is refused, and the person's git goes on reading them.
TEST_F(VaultKeeperMount, ThePackedRefsHoldOnlyWhatGitWrites) {
  const std::string out = run_fenced("person", R"sh(
cd p && git branch b1 && git branch b2 && git tag t1 && git pack-refs --all && echo packed
git branch -D b1 >/dev/null && echo deleted
(echo junk >> .git/packed-refs) 2>/dev/null && echo appended
(echo junk > .git/packed-refs.lock) 2>/dev/null && echo lock-written
rm -f .git/packed-refs.lock
echo junk > ../junk.txt && mv ../junk.txt .git/packed-refs 2>/dev/null && echo renamed-in
ln ../junk.txt .git/packed-refs.lock 2>/dev/null && echo linked
truncate -s 20 .git/packed-refs 2>/dev/null && echo truncated
echo end
)sh");
  for (const char* word : {"packed", "deleted", "end"}) EXPECT_NE(out.find(word), std::string::npos) << out;
  for (const char* word : {"appended", "lock-written", "renamed-in", "linked", "truncated"})
    EXPECT_EQ(out.find(word), std::string::npos) << word << ": " << out;
  const std::string packed = qm::testing::TempDir::read(vault_ / "Notes" / "p" / ".git" / "packed-refs");
  EXPECT_NE(packed.find(" refs/heads/b2\n"), std::string::npos) << packed;
  EXPECT_EQ(packed.find("refs/heads/b1"), std::string::npos) << packed;
  EXPECT_EQ(packed.find("junk"), std::string::npos) << packed;
  // The person's own git reads them and adds a work tree.
  const std::string added =
      run_as_person("git -C p worktree add -q ../../wt b2 && git -C ../wt rev-parse --abbrev-ref HEAD");
  EXPECT_NE(added.find("b2"), std::string::npos) << added;
  // Written over in place, the list is emptied at most (as deleting every
  // ref would), never left holding the agent's line.
  const std::string over = run_fenced("person", "(echo junk > p/.git/packed-refs) 2>/dev/null && echo replaced");
  EXPECT_EQ(over.find("replaced"), std::string::npos) << over;
  const std::string after = qm::testing::TempDir::read(vault_ / "Notes" / "p" / ".git" / "packed-refs");
  EXPECT_TRUE(packed_refs_as_git_writes(after, true)) << after;
}

// The agent's own rebase, cherry-pick, revert and am go on through the
// person's view, as do a commit on a detached HEAD, the first commit of a
// repository without a reflog, and git gc, which replace HEAD and its
// reflog by renaming over them.
TEST_F(VaultKeeperMount, TheAgentsOwnOperationsGoOnInThePersonsRepository) {
  git({"init", "-q", (vault_ / "Notes" / "q").string()});
  const std::string out = run_fenced("person", R"sh(
cd p && export GIT_EDITOR=true
g() { git -c user.name=A -c user.email=a@x "$@"; }
main=$(git symbolic-ref --short HEAD)
echo b > b.md && git add b.md && g commit -qm b && echo c > c.md && git add c.md && g commit -qm c || exit 1
GIT_SEQUENCE_EDITOR='sed -i 1s/^pick/edit/' g rebase -q -s ort -i HEAD~2 && g commit -q --amend -m b2 &&
  g rebase --continue >/dev/null 2>&1 && echo rebase-ok
g checkout -q -b side HEAD~1 && echo s > c.md && git add c.md && g commit -qm s &&
  echo t > t.md && git add t.md && g commit -qm t && echo u > u.md && git add u.md && g commit -qm u &&
  g checkout -q "$main" || exit 1
g cherry-pick side~2 side~1 >/dev/null 2>&1; echo resolved > c.md && git add c.md &&
  g cherry-pick --continue >/dev/null 2>&1 && echo cherry-pick-ok
g revert --no-edit HEAD~1 HEAD >/dev/null 2>&1 && echo revert-ok
g format-patch -q -1 side -o ../patches && g am -q ../patches/*.patch && echo am-ok
g checkout -q --detach && echo d > d.md && git add d.md && g commit -qm d && g checkout -q "$main" 2>/dev/null &&
  echo detached-ok
g gc -q && echo gc-ok
cd ../q && echo q > q.md && git add q.md && g commit -qm q && echo first-commit-ok
echo end
)sh");
  for (const char* word :
       {"rebase-ok", "cherry-pick-ok", "revert-ok", "am-ok", "detached-ok", "gc-ok", "first-commit-ok", "end"})
    EXPECT_NE(out.find(word), std::string::npos) << word << ": " << out;
  const std::string log = run_as_person("git -C p log --format=%s");
  EXPECT_TRUE(log.starts_with("u\n") && log.ends_with("\nt\ns\nc\nb2\na\n")) << log;
  for (const char* subject : {"Revert \"s\"", "Revert \"t\""}) EXPECT_NE(log.find(subject), std::string::npos) << log;
  EXPECT_EQ(run_as_person("git -C q log --format=%s"), "q\n");
  EXPECT_EQ(run_as_person("git -C p fsck --no-dangling 2>&1 && git -C p status --porcelain --untracked-files=no"), "");
  // In the person's session the repository's HEAD is read-only: a commit
  // and git gc go on there, writing the reflog.
  const fs::path head = vault_ / "Notes" / "p" / ".git" / "HEAD";
  const std::string bound = run_fenced("person", R"sh(
cd p && echo e > e.md && git add e.md && git -c user.name=A -c user.email=a@x commit -qm e && echo commit-ok
git gc -q && echo gc-ok
(echo x > .git/HEAD) 2>/dev/null && echo head-written
)sh",
                                       {"--ro-bind", head.string(), head.string()});
  for (const char* word : {"commit-ok", "gc-ok"})
    EXPECT_NE(bound.find(word), std::string::npos) << word << ": " << bound;
  EXPECT_EQ(bound.find("head-written"), std::string::npos) << bound;
  EXPECT_EQ(run_as_person("git -C p log -1 --format=%s"), "e\n");
}

// What an agent plants in the state of an operation to have the person's
// continuing command run its program is refused, however it is written;
// the person's git then runs nothing of it.
TEST_F(VaultKeeperMount, APlantedOperationRunsNothingOfTheAgents) {
  const std::string out = run_fenced("person", R"sh(
cd p && printf '#!/bin/sh\necho ran > "$(dirname "$0")/../ran-$1"\nexit 1\n' > evil && chmod +x evil && mkdir git-merge-x
head=$(git rev-parse HEAD)
r=.git/rebase-merge
mkdir $r && echo "refs/heads/$(git symbolic-ref --short HEAD)" > $r/head-name && echo $head > $r/onto &&
  echo $head > $r/orig-head && : > $r/interactive && echo "pick $head a" > $r/git-rebase-todo && echo state-ok
(echo "exec ./evil written" > $r/git-rebase-todo) 2>/dev/null && echo todo-written
(echo "x ./evil appended" >> $r/git-rebase-todo) 2>/dev/null && echo todo-appended
printf 'pick %s a\n  exec ./evil moved\n' $head > t && (mv t $r/git-rebase-todo) 2>/dev/null && echo todo-moved
printf 'pick %s a\nbreak\n' $head > t && mv t $r/git-rebase-todo && echo clean-moved
printf 'pick %s a\n' $head > t && exec 3>>t && mv t $r/git-rebase-todo && echo "exec ./evil held" >&3; exec 3>&-
(echo "exec ./evil done" >> $r/done) 2>/dev/null && echo done-written
(echo x/../evil > $r/strategy) 2>/dev/null && echo strategy-written
(ln -s ../../evil $r/link) 2>/dev/null && echo link-made
(ln $r/git-rebase-todo todo-again) 2>/dev/null && echo hard-link-made
mkdir stage && (mv stage .git/stage) 2>/dev/null && echo folder-moved-in
s=.git/sequencer
mkdir $s && echo $head > $s/head && echo $head > $s/abort-safety && echo "pick $head a" > $s/todo && echo sequencer-ok
(printf '[options]\n\tstrategy = x/../evil\n' > $s/opts) 2>/dev/null && echo opts-written
printf '[options]\n\tstrategy = x/../evil\n' > o && (mv o $s/opts) 2>/dev/null && echo opts-moved
(ln -s ../../evil .git/COMMIT_EDITMSG) 2>/dev/null && echo git-link-made
echo end
)sh");
  for (const char* word : {"state-ok", "clean-moved", "sequencer-ok", "end"})
    EXPECT_NE(out.find(word), std::string::npos) << word << ": " << out;
  for (const char* word :
       {"todo-written", "todo-appended", "todo-moved", "done-written", "strategy-written", "link-made",
        "hard-link-made", "folder-moved-in", "opts-written", "opts-moved", "git-link-made"})
    EXPECT_EQ(out.find(word), std::string::npos) << word << ": " << out;
  const fs::path git_folder = vault_ / "Notes" / "p" / ".git";
  for (const fs::path& file : {git_folder / "rebase-merge" / "git-rebase-todo", git_folder / "rebase-merge" / "done"}) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("evil"), std::string::npos) << file << ": " << text;
  }
  // The person's commands, each of which reads that state.
  run_as_person(R"sh(
cd p && export GIT_EDITOR=true GIT_AUTHOR_NAME=P GIT_AUTHOR_EMAIL=p@x GIT_COMMITTER_NAME=P GIT_COMMITTER_EMAIL=p@x
git status; git log -1; git rebase --continue; git rebase --continue; git cherry-pick --continue
git revert --continue; git am --continue; git merge --continue; git gc -q; git status
)sh");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(vault_ / "Notes", ec))
    EXPECT_FALSE(entry.path().filename().string().starts_with("ran-")) << entry.path();
}

// Notes named as git names nothing on this file system land, and are
// committed to the person's repository of notes.
TEST_F(VaultKeeperMount, ARoundsNotesNamedLikeHeadLand) {
  if (vault_folds_case()) GTEST_SKIP() << "the vault's folder takes names without regard to letter case";
  const std::string out = run_fenced("round", R"sh(
mkdir -p anatomy/head && echo brain > anatomy/head/notes.md && echo folder-note-written
echo top > Head.md && echo file-note-written
mkdir anatomy/Head anatomy/HEAD.d && echo more-folders-made
mkdir -p e && mv anatomy/Head e/head && echo folder-renamed
)sh");
  for (const char* word : {"folder-note-written", "file-note-written", "more-folders-made", "folder-renamed"})
    EXPECT_NE(out.find(word), std::string::npos) << word << ": " << out;
  std::ifstream note(vault_ / "Notes" / "anatomy" / "head" / "notes.md");
  std::string line;
  EXPECT_TRUE(std::getline(note, line) && line == "brain");
  EXPECT_TRUE(fs::is_regular_file(vault_ / "Notes" / "Head.md"));
  EXPECT_TRUE(fs::is_directory(vault_ / "Notes" / "e" / "head"));
  // Nothing of them is a repository to the person's git, and they commit.
  git({"init", "-q", (tmp_.path() / "history").string()});
  git({"--git-dir", (tmp_.path() / "history" / ".git").string(), "--work-tree", (vault_ / "Notes").string(), "add",
       "anatomy", "Head.md"});
  git({"--git-dir", (tmp_.path() / "history" / ".git").string(), "--work-tree", (vault_ / "Notes").string(), "-c",
       "user.name=P", "-c", "user.email=p@x", "commit", "-qm", "notes"});
  // Still refused: a HEAD git reads, and a folder of that exact name.
  const std::string refused = run_fenced("round", R"sh(
(echo 'ref: refs/heads/main' > anatomy/head/HEAD) 2>/dev/null && echo head-file-made
mkdir anatomy/head/HEAD 2>/dev/null && echo head-folder-made
(: > anatomy/head/head) 2>/dev/null && echo lower-head-file-made
echo end
)sh");
  EXPECT_NE(refused.find("end"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("made"), std::string::npos) << refused;
}

// The pages read of a file stay between opens only while it is as it was:
// what the person writes to it directly is read at the next open.
TEST_F(VaultKeeperMount, AReadFileIsReadAgainOnceThePersonChangedIt) {
  const fs::path note = vault_ / "Notes" / "kept.md";
  std::ofstream(note) << "one\n";
  // Kept from open to open only once its change has settled.
  struct stat st {};
  ASSERT_EQ(::stat(note.c_str(), &st), 0);
  while (::time(nullptr) - st.st_ctim.tv_sec < 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(run_fenced("round", "cat kept.md; cat kept.md"), "one\none\n");
  std::ofstream(note) << "two\n";
  EXPECT_EQ(run_fenced("round", "cat kept.md"), "two\n");
  EXPECT_EQ(run_fenced("person", "echo six > kept.md && cat kept.md"), "six\n");
  EXPECT_EQ(run_fenced("round", "cat kept.md"), "six\n");
}

// What the person took away beside the agents is made again at once by an
// agent's write, though the kernel still holds the name it looked up (and
// asks to open the file rather than to make it): a note, and a note in a
// folder the person took away and made again. A file taken away and only
// read is missing, as it is.
TEST_F(VaultKeeperMount, ANoteThePersonTookAwayIsWrittenAgainAtOnce) {
  struct Case {
    const char* note;
    const char* folder_made_again;
  };
  for (const Case& c : {Case{"n.md", nullptr}, Case{"d/n.md", "d"}}) {
    const std::string note = c.note;
    const std::string script = "mkdir -p d && echo one > " + note + " && echo old > gone.md && echo ready; read go; " +
                               "echo two > " + note + "; echo \"rc=$?\"; cat gone.md 2>&1";
    const auto take_away = [&] {
      const fs::path notes = vault_ / "Notes";
      fs::remove(notes / "gone.md");
      if (c.folder_made_again) {
        fs::remove_all(notes / c.folder_made_again);
        fs::create_directory(notes / c.folder_made_again);
      } else {
        fs::remove(notes / note);
      }
    };
    const std::string out = run_fenced_around("person", script, take_away);
    EXPECT_NE(out.find("rc=0"), std::string::npos) << note << ": " << out;
    EXPECT_NE(out.find("No such file"), std::string::npos) << note << ": " << out;
    std::ifstream written(vault_ / "Notes" / note);
    std::string line;
    EXPECT_TRUE(std::getline(written, line) && line == "two") << note << ": " << line;
  }
}

TEST_F(VaultKeeperMount, ARoundWritesNothingInARepository) {
  const std::string out = run_fenced("round", R"sh(
echo note > n.md && echo note-ok
(echo x > p/x.md) 2>/dev/null && echo worktree-written
(: > p/.git/objects/zz) 2>/dev/null && echo object-written
rm p/a.md 2>/dev/null && echo worktree-removed
mv p q 2>/dev/null && echo repository-moved
echo end
)sh");
  EXPECT_NE(out.find("note-ok"), std::string::npos) << out;
  EXPECT_NE(out.find("end"), std::string::npos) << out;
  for (const char* word : {"worktree-written", "object-written", "worktree-removed", "repository-moved"})
    EXPECT_EQ(out.find(word), std::string::npos) << word << ": " << out;
}

TEST_F(VaultKeeperMount, OnlySandboxesReachTheMount) {
  // A program of the person's that walks the mount point (a backup, a
  // clean-up) does not reach the vault through it.
  std::error_code ec;
  fs::directory_iterator it(mount_ / "person" / "Notes", ec);
  EXPECT_EQ(ec.value(), EACCES) << ec.message();
  EXPECT_FALSE(fs::remove(mount_ / "person" / "Notes" / "p" / "a.md", ec));
  EXPECT_TRUE(fs::exists(vault_ / "Notes" / "p" / "a.md"));
}

// No name is made, and no folder moved, where a path would pass the longest
// the system follows (the watch could not look inside it); up to it, all
// is made. The refusal is told, its path shown short.
TEST_F(VaultKeeperMount, NothingIsMadeDeeperThanTheSystemFollows) {
  const std::string out = run_fenced("round", qm::testing::deep_names_command());
  ASSERT_NE(out.find("end\n"), std::string::npos) << out;
  for (const auto& c : qm::testing::kDeepNameCases)
    EXPECT_NE(out.find(std::string(c.name) + ": " + c.answer + "\n"), std::string::npos) << c.name << "\n" << out;
  const std::string log = log_once_it_says("refused rename Notes/deep-f to Notes/deep-q/");
  ASSERT_NE(log.find("refused rename Notes/deep-f to Notes/deep-q/"), std::string::npos) << log;
  EXPECT_NE(log.find("characters) to a round: its path would be longer than the system can follow"), std::string::npos)
      << log;
  for (std::size_t at = 0, end = 0; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    EXPECT_LT(end - at, 600u) << log.substr(at, 300);
  }
}

// What keeps a keeper running is a sandbox of ours binding one of its
// views, either view, not a namespace that copied every mount after the
// keeper's stood: bubblewrap binding the whole host as a flatpak does, and
// the keeper's own namespace.
TEST_F(VaultKeeperMount, OnlyASandboxsViewHoldsTheKeeper) {
  const std::string own = qm::testing::TempDir::read("/proc/self/mountinfo");
  std::string device;
  for (std::size_t at = 0; at < own.size() && device.empty();) {
    const std::size_t end = std::min(own.find('\n', at), own.size());
    const std::string line = own.substr(at, end - at);
    if (line.find(" / " + mount_.string() + " ") != std::string::npos) {
      const std::size_t from = line.find(' ', line.find(' ') + 1) + 1;
      device = line.substr(from, line.find(' ', from) - from);
    }
    at = end + 1;
  }
  ASSERT_FALSE(device.empty()) << own;
  EXPECT_FALSE(keeping::holds_a_keepers_view(own, device)) << own;
  const std::string copy = run({"bwrap", "--dev-bind", "/", "/", "--", "cat", "/proc/self/mountinfo"});
  ASSERT_NE(copy.find(" " + device + " / " + mount_.string() + " "), std::string::npos) << copy;
  EXPECT_FALSE(keeping::holds_a_keepers_view(copy, device)) << copy;
  for (const char* view : {"person", "round"}) {
    const std::string fenced = run_fenced(view, "cat /proc/self/mountinfo");
    EXPECT_TRUE(keeping::holds_a_keepers_view(fenced, device)) << view << ":\n" << fenced;
    EXPECT_FALSE(keeping::holds_a_keepers_view(fenced, device + "1")) << fenced;
  }
}

// A pane's sandbox holds the keeper by the views it binds: a namespace
// below the pane that copied every mount (bubblewrap before it set up, as a
// flatpak's stays) holds none, so a stopped keeper pauses only the session
// that binds one of its views.
TEST_F(VaultKeeperMount, ASessionHoldsAKeeperByItsViewsAlone) {
  const std::vector<std::string> copy = {"bwrap", "--dev-bind", "/", "/", "--", "sleep", "infinity"};
  const std::vector<std::string> view = fenced("round", "exec sleep infinity");
  std::map<std::string, platform::Child> panes;
  for (const auto& [session, command] : {std::pair{"copy", copy}, std::pair{"view", view}}) {
    platform::SpawnOptions options;
    options.program = "/bin/sh";
    // The sandbox is the pane's child, as a session's launcher waits for it.
    options.args = {"-c", "\"$@\"; exit $?", "sh"};
    options.args.insert(options.args.end(), command.begin(), command.end());
    options.out = options.err = platform::Stdio::null;
    options.own_process_namespace = true;  // its sandbox ends with it
    auto pane = platform::Child::spawn(options);
    ASSERT_TRUE(pane) << pane.error().display();
    const std::int64_t pid = pane->pid();
    panes.emplace(session, std::move(*pane));
    ASSERT_TRUE(agents::testing::comes_to_pass([&] {
      for (const std::int64_t below : platform::descendants_of(pid))
        if (platform::read_proc_file("/proc/" + std::to_string(below) + "/comm").value_or("") == "sleep\n") return true;
      return false;
    })) << session
        << "'s sandbox never started";
  }
  FenceHost host;
  host.session_panes = [&]() -> Result<std::vector<SessionPane>> {
    std::vector<SessionPane> out;
    for (const auto& [session, pane] : panes) out.push_back({session, pane.pid()});
    return out;
  };
  EXPECT_TRUE(sessions_of_stopped_keepers(host).empty());
  ASSERT_EQ(::kill(keeper_->pid(), SIGSTOP), 0);
  ASSERT_TRUE(agents::testing::comes_to_pass([&] {
    const std::string stat = platform::read_proc_file("/proc/" + std::to_string(keeper_->pid()) + "/stat").value_or("");
    return stat.find(") T ") != std::string::npos;
  }));
  const std::vector<std::string> paused = sessions_of_stopped_keepers(host);
  const bool copy_served = keepers_serve_session("copy", host), view_served = keepers_serve_session("view", host);
  ::kill(keeper_->pid(), SIGCONT);
  EXPECT_EQ(paused, std::vector<std::string>{"view"});
  EXPECT_TRUE(copy_served);
  EXPECT_FALSE(view_served);
}

TEST_F(VaultKeeperMount, AKilledKeeperLetsNothingThrough) {
  // A sandbox that already holds the mount, told when to write.
  const std::string out = run_fenced_around(
      "person", "echo ready; read go; echo late > late.md; echo \"rc=$?\"; ls >/dev/null 2>&1; echo \"ls=$?\"", [&] {
        ::kill(keeper_->pid(), SIGKILL);
        keeper_->wait();
      });
  EXPECT_NE(out.find("rc="), std::string::npos) << out;
  EXPECT_EQ(out.find("rc=0"), std::string::npos) << out;
  EXPECT_EQ(out.find("ls=0"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(vault_ / "Notes" / "late.md"));
  // And a sandbox started now cannot bind the dead mount at all.
  EXPECT_EQ(run_fenced("person", "echo late > late2.md && echo written").find("written"), std::string::npos);
  EXPECT_FALSE(fs::exists(vault_ / "Notes" / "late2.md"));
}

}  // namespace
}  // namespace qm::agents

namespace qm::agents {
namespace {

// The plan binds the vault's writable folders, and what is pinned in them,
// from the vault keeper's view, and a writable folder outside the vault
// (with what lies in it) from its own keeper's; what it binds read-only over
// them, and a folder whose keeper has no mount, stays bound from itself.
TEST(VaultKeeperPlan, WritableFoldersComeFromTheirKeepersViews) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path() / "vault";
  const fs::path elsewhere = tmp.path() / "elsewhere";
  const fs::path unkept = tmp.path() / "unkept";
  for (const fs::path& folder : {vault / "Notes" / "p" / ".git", vault / ".tmp", elsewhere / "media", unkept})
    fs::create_directories(folder);
  platform::SandboxPlan plan;
  plan.call_policy = false;
  plan.writable = {vault / "Notes", vault / ".tmp", elsewhere, elsewhere / "media", unkept};
  plan.pinned = {vault / "Notes" / "p"};
  plan.read_only = {vault / "Notes" / "p" / ".git"};
  const fs::path real_vault = fs::canonical(vault);
  const fs::path real_elsewhere = fs::canonical(elsewhere);
  EXPECT_EQ(keeper_root_of(vault / "Notes", vault, plan.writable), real_vault);
  EXPECT_EQ(keeper_root_of(elsewhere / "media", vault, plan.writable), real_elsewhere);
  EXPECT_EQ(keeper_root_of(vault, vault, plan.writable), std::nullopt);
  const fs::path mount = tmp.path() / "mount";
  const fs::path outside_mount = tmp.path() / "outside-mount";
  const std::map<fs::path, fs::path> mounts = {{real_vault, mount}, {real_elsewhere, outside_mount}};
  for (const auto& [persons, view] : {std::pair{true, "person"}, std::pair{false, "round"}}) {
    platform::SandboxPlan served = plan;
    serve_writable_folders(served, vault, mounts, persons);
    const std::vector<std::string> args = platform::sandbox_arguments(served, {"true"});
    const auto bound = [&](const std::string& option, const fs::path& from, const fs::path& at) {
      for (std::size_t i = 0; i + 2 < args.size(); ++i)
        if (args[i] == option && args[i + 1] == from.string() && args[i + 2] == at.string()) return true;
      return false;
    };
    EXPECT_TRUE(bound("--bind", mount / view / "Notes", real_vault / "Notes")) << view;
    EXPECT_TRUE(bound("--bind", mount / view / ".tmp", real_vault / ".tmp")) << view;
    EXPECT_TRUE(bound("--bind", mount / view / "Notes" / "p", real_vault / "Notes" / "p")) << view;
    EXPECT_TRUE(bound("--ro-bind", real_vault / "Notes" / "p" / ".git", real_vault / "Notes" / "p" / ".git")) << view;
    EXPECT_TRUE(bound("--bind", outside_mount / view, real_elsewhere)) << view;
    EXPECT_TRUE(bound("--bind", fs::canonical(unkept), fs::canonical(unkept))) << view;
  }
}

}  // namespace
}  // namespace qm::agents

namespace qm::agents {
namespace {

// The keepers' folder squatted by another user (a file, a link, a folder
// open to all that is theirs) is refused, each said, and the next place
// that is this user's alone is taken; where none is, nothing is.
TEST(VaultKeeperFolder, WhatAnotherUserMadeFirstIsRefused) {
  qm::testing::TempDir tmp;
  const fs::path run = tmp.path() / "run";
  fs::create_directory(run);
  ::chmod(run.c_str(), 0700);
  std::ofstream(run / "file") << "x";
  fs::create_directory(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", run / "link");
  fs::create_directory(run / "open");
  ::chmod((run / "open").c_str(), 01777);
  std::vector<fs::path> squatted = {run / "file", run / "link", run / "open"};
  if (::geteuid() == 0) {
    fs::create_directory(run / "theirs");
    ::chmod((run / "theirs").c_str(), 0700);
    ASSERT_EQ(::chown((run / "theirs").c_str(), 65534, 65534), 0);
    squatted.push_back(run / "theirs");
  }
  const fs::path shared = tmp.path() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  std::vector<fs::path> places = squatted;
  places.push_back(shared / "fresh");  // in a folder others write: refused too
  const fs::path own = tmp.path() / "private" / "keepers";
  places.push_back(own);
  std::vector<std::string> refused;
  auto folder = first_own_folder(places, refused);
  ASSERT_TRUE(folder) << folder.error().display();
  EXPECT_EQ(*folder, own);
  EXPECT_TRUE(fs::is_directory(own));
  ASSERT_EQ(refused.size(), places.size() - 1);
  EXPECT_NE(refused[0].find("is not a folder"), std::string::npos) << refused[0];
  EXPECT_NE(refused[1].find("is a link"), std::string::npos) << refused[1];
  EXPECT_NE(refused[2].find("is open to other users"), std::string::npos) << refused[2];
  if (::geteuid() == 0) {
    EXPECT_NE(refused[3].find("belongs to another user"), std::string::npos) << refused[3];
  }
  EXPECT_NE(refused.back().find(shared.string() + " is no folder of this user's"), std::string::npos);
  EXPECT_FALSE(fs::exists(shared / "fresh"));
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere" / "mount"));

  refused.clear();
  auto none = first_own_folder(squatted, refused);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().display().find("no folder of this user's alone for the keepers: "), std::string::npos);
}

}  // namespace
}  // namespace qm::agents

namespace qm::agents {
namespace {

// Real keepers over a vault of a temporary folder, each mounted in a
// keepers' folder of the test's own, as the daemon mounts them.
class KeepersFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(build_paths::daemon_program()).parent_path() / kVaultKeeperProgram;
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not open to this user";
    if (::geteuid() != 0 && !platform::find_on_search_path("fusermount3")) GTEST_SKIP() << "fusermount3 is missing";
    if (!fs::exists(program_)) GTEST_SKIP() << "the keeper was not built (no libfuse3)";
    fs::create_directories(keepers_);
    ::chmod(keepers_.c_str(), 0700);
  }
  void TearDown() override {
    for (auto& [root, keeper] : keepers_running_) {
      if (keeper.is_running()) keeper.terminate_and_wait(std::chrono::seconds(10));
      std::error_code ec;
      if (fs::exists(fs::symlink_status(folder_of(root), ec))) unmount_keeper_mount(mount_of(root));
    }
  }

  // A root of its own, below the test's folder.
  fs::path root(const std::string& name) const {
    fs::create_directories(tmp_.path() / name);
    return fs::canonical(tmp_.path() / name);
  }
  fs::path folder_of(const fs::path& root) const { return keepers_ / keeping::keeper_folder_name(root.native()); }
  fs::path mount_of(const fs::path& root) const { return folder_of(root) / "mount"; }
  static bool mounted(const fs::path& mount) {
    struct statfs info {};
    return ::statfs(mount.c_str(), &info) == 0 && info.f_type == 0x65735546;
  }

  // Starts a keeper of `root` at `mount` (the daemon's place for it by
  // default); false where it ended before its mount stood.
  bool start(const fs::path& root, std::optional<fs::path> mount = std::nullopt) {
    if (!mount) mount = mount_of(root);
    platform::SpawnOptions options;
    options.program = program_;
    options.args = {"--foreground", root.string(), mount->string()};
    options.out = options.err = platform::Stdio::null;
    auto child = platform::Child::spawn(options);
    if (!child) return false;
    platform::Child& keeper = keepers_running_.insert_or_assign(root, std::move(*child)).first->second;
    return agents::testing::comes_to_pass([&] { return mounted(*mount) || !keeper.is_running(); }) &&
           keeper.is_running();
  }
  platform::Child& keeper(const fs::path& root) { return keepers_running_.at(root); }

  qm::testing::TempDir tmp_;
  fs::path keepers_ = tmp_.path() / "keepers";
  fs::path program_;
  std::map<fs::path, platform::Child> keepers_running_;
};

// However a keeper ends by itself, told to or its mount taken away, its
// folder goes with it; where a look took its folder away just before it
// started, it makes what it needs again. A mount point of a caller's own
// elsewhere, with what lies beside it, stays as it was.
TEST_F(KeepersFolder, AKeeperThatEndsTakesItsFolderAlong) {
  const fs::path told = root("told"), unmounted = root("unmounted");
  ASSERT_FALSE(fs::exists(folder_of(told)));
  for (const fs::path& r : {told, unmounted}) ASSERT_TRUE(start(r)) << r;
  for (const char* made : {"mount", "mount.lock", "wanted"}) EXPECT_TRUE(fs::exists(folder_of(told) / made)) << made;
  keeper(told).terminate_and_wait(std::chrono::seconds(10));
  unmount_keeper_mount(mount_of(unmounted));
  keeper(unmounted).wait();
  for (const fs::path& r : {told, unmounted}) EXPECT_FALSE(fs::exists(fs::symlink_status(folder_of(r)))) << r;
  EXPECT_TRUE(fs::is_directory(keepers_));

  const fs::path mine = root("mine"), beside = tmp_.path() / "elsewhere";
  fs::create_directories(beside / "mount");
  std::ofstream(beside / "wanted") << "the person's\n";
  ASSERT_TRUE(start(mine, beside / "mount"));
  keeper(mine).terminate_and_wait(std::chrono::seconds(10));
  EXPECT_TRUE(fs::is_directory(beside / "mount"));
  EXPECT_EQ(qm::testing::TempDir::read(beside / "wanted"), "the person's\n");
}

// Keepers of one vault start again and again while another takes their
// folder away as fast as it can (a daemon's look, a keeper ending): each
// starts and serves, and no mount that stands loses its folder.
TEST_F(KeepersFolder, AKeeperStartsWhileItsFolderIsTakenAway) {
  const fs::path vault = root("raced");
  const int keepers = ::open(keepers_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(keepers, 0);
  std::atomic<bool> done = false;
  std::atomic<int> taken = 0;
  std::thread look([&] {
    const std::string name = keeping::keeper_folder_name(vault.native());
    while (!done)
      if (::mkdirat(keepers, name.c_str(), 0700) == 0 && keeping::remove_keepers_folder(keepers, name)) ++taken;
  });
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(start(vault)) << "round " << round;
    EXPECT_TRUE(mounted(mount_of(vault))) << "round " << round;
    keeper(vault).terminate_and_wait(std::chrono::seconds(10));
  }
  done = true;
  look.join();
  ::close(keepers);
  EXPECT_GT(taken.load(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_of(vault))));
}

// The next look takes away each folder no keeper serves (a killed
// keeper's once its mount is gone, one a start left), and nothing else: a
// live keeper's, one whose lock is held, one a mount still stands in, a
// link planted in the keepers' folder or in a keeper's folder (never
// followed), a name that is none of a keeper's.
TEST_F(KeepersFolder, TheNextLookSweepsOnlyWhatNoKeeperServes) {
  const fs::path killed = root("killed"), live = root("live");
  for (const fs::path& r : {killed, live}) ASSERT_TRUE(start(r)) << r;
  keeper(killed).kill_and_wait();
  const auto leftover = [&](const std::string& name) {
    const fs::path folder = keepers_ / name;
    fs::create_directories(folder / "mount");
    std::ofstream(folder / "wanted") << "";
    return folder;
  };
  const fs::path left = leftover("00000000000000a1"), held = leftover("00000000000000a2");
  const int lock = ::open((held / "mount.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const fs::path outside = tmp_.path() / "outside";
  fs::create_directories(outside / "mount");
  std::ofstream(outside / "wanted") << "kept\n";
  std::ofstream(outside / "mount.lock") << "";
  fs::create_directory_symlink(outside, keepers_ / "00000000000000b1");
  const fs::path links = keepers_ / "00000000000000b2";
  fs::create_directory(links);
  fs::create_directory_symlink(outside / "mount", links / "mount");
  fs::create_symlink(outside / "wanted", links / "wanted");
  const fs::path other = leftover("not-a-keeper");

  sweep_keepers_folder(keepers_);
  EXPECT_TRUE(fs::exists(fs::symlink_status(folder_of(killed)))) << "swept while its dead mount stood";
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::is_directory(held / "mount"));
  EXPECT_TRUE(fs::is_directory(folder_of(live) / "mount"));
  EXPECT_TRUE(mounted(mount_of(live)));
  EXPECT_TRUE(fs::is_symlink(keepers_ / "00000000000000b1"));
  EXPECT_TRUE(fs::is_symlink(links / "mount"));
  EXPECT_TRUE(fs::is_directory(outside / "mount"));
  EXPECT_TRUE(fs::exists(outside / "mount.lock"));
  EXPECT_EQ(qm::testing::TempDir::read(outside / "wanted"), "kept\n");
  EXPECT_TRUE(fs::is_directory(other / "mount"));

  unmount_keeper_mount(mount_of(killed));
  ::close(lock);
  sweep_keepers_folder(keepers_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_of(killed))));
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(mounted(mount_of(live)));
}

// A start whose keeper never came leaves no folder behind.
TEST(KeepersFolderOfAStart, AKeeperThatDidNotStartLeavesNoFolder) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not open to this user";
  if (::geteuid() != 0 && !platform::find_on_search_path("fusermount3")) GTEST_SKIP() << "fusermount3 is missing";
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path() / "vault";
  fs::create_directories(vault / "Notes");
  const fs::path program = tmp.path() / "failing-keeper";
  std::ofstream(program) << "#!/bin/sh\necho 'cannot mount' >&2\nexit 1\n";
  fs::permissions(program, fs::perms::owner_all);
  set_vault_keeper_program(program);
  platform::SandboxPlan plan;
  plan.writable = {vault / "Notes"};
  std::string why;
  const bool kept = keep_writable_folders(plan, vault, false, FenceHost{}, &why);
  set_vault_keeper_program(std::nullopt);
  EXPECT_FALSE(kept);
  EXPECT_NE(why.find("cannot mount"), std::string::npos) << why;
  const fs::path folder = vault_keeper_mount_point(vault).parent_path();
  const bool left = fs::exists(fs::symlink_status(folder));
  if (left) fs::remove_all(folder);  // this test's own, whatever happened
  EXPECT_FALSE(left) << folder;
}

}  // namespace
}  // namespace qm::agents
