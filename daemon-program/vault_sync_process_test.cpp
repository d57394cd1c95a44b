// Two daemons, each serving its own clone of one vault, synchronised through a
// bare repository on disk: what both edited converges, and a daemon killed in
// the middle of a sync leaves a consistent repository behind.
#include <sys/wait.h>

#include "codec/json_reader.h"
#include "codec/json_value.h"
#include "daemon-program/daemon_process_fixture.h"
#include "platform/child_process.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace daemon_process {
namespace {

// A git command that must succeed, and one whose output is wanted.
void git(const std::vector<std::string>& args) {
  qm::platform::SpawnOptions o;
  o.program = "git";
  o.args = args;
  o.env = {{"LC_ALL", "C"}};
  o.out = o.err = qm::platform::Stdio::pipe;
  auto run = qm::platform::run_captured(o, std::chrono::seconds(120));
  ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error().display());
}
std::string git_out(const fs::path& repo, std::vector<std::string> args) {
  args.insert(args.begin(), {"-C", repo.string()});
  qm::platform::SpawnOptions o;
  o.program = "git";
  o.args = std::move(args);
  // The test looks often; its git must not take the index lock a commit of
  // the daemon's may want at that moment.
  o.env = {{"GIT_OPTIONAL_LOCKS", "0"}};
  o.out = qm::platform::Stdio::pipe;
  auto run = qm::platform::run_captured(o, std::chrono::seconds(60));
  return run ? run->out : "?";
}
std::string vault_porcelain(const fs::path& repo) {
  return git_out(repo, {"status", "--porcelain", "--untracked-files=all"});
}
// A new repository of everything in `folder`, in one first commit.
void commit_all_anew(const fs::path& folder) {
  git({"-C", folder.string(), "init", "-q", "-b", "main"});
  git({"-C", folder.string(), "add", "-A"});
  git({"-C", folder.string(), "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "start"});
}
// Vault sync's commits follow a second of quiet, looked for four times a second.
const std::vector<std::string> kQuickSync = {"QM_DAEMON_VAULT_SYNC_TICK_MS=250", "QM_DAEMON_VAULT_SYNC_QUIET_MS=1000"};

class VaultSyncProcess : public DaemonProcess {
 protected:
  void SetUp() override {
    DaemonProcess::SetUp();
    git({"init", "-q", "--bare", "-b", "main", remote().string()});
    fs::create_directories(vault("a"));
    write("a", "Notes/n1.md", "---\ntitle: T\ntags: x\n---\nBody\n");
    write("a", "Notes/n2.md", "---\nsummary: s\n---\nBody\n");
    write("a", "Files/pic.bin", std::string("\x89PNG\x00\x01", 6));
    commit_all_anew(vault("a"));
    git({"-C", vault("a").string(), "remote", "add", "origin", remote().string()});
    git({"-C", vault("a").string(), "push", "-q", "-u", "origin", "main"});
    git({"clone", "-q", remote().string(), vault("b").string()});
  }

  fs::path remote() const { return dir_ / "remote.git"; }
  fs::path vault(const std::string& name) const { return dir_ / name / "vault"; }
  void write(const std::string& name, const std::string& rel, const std::string& text) const {
    fs::create_directories((vault(name) / rel).parent_path());
    std::ofstream(vault(name) / rel, std::ios::binary | std::ios::trunc) << text;
  }
  std::string read(const std::string& name, const std::string& rel) const { return slurp(vault(name) / rel); }

  // Starts the daemon of clone `name` on a port of its own, pushing on.
  std::uint16_t start_daemon(const std::string& name, const std::vector<std::string>& more_env = {}) {
    const fs::path home = dir_ / name;
    fs::create_directories(vault(name) / ".tallyfern");
    fs::create_directories(vault(name) / "Registry" / "alice");
    fs::create_directories(vault(name) / "Notes");
    auto config = onboarded_config(vault(name));
    config.vault_sync_push = true;
    std::ofstream(vault(name) / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
    const std::uint16_t port = free_port();
    start(
        {}, std::nullopt,
        [&] {
          std::vector<std::string> env = {"HOME=" + (home / "home").string(),
                                          "XDG_DATA_HOME=" + (home / "data").string(),
                                          "XDG_CONFIG_HOME=" + (home / "config").string(),
                                          "QM_CONFIG_DIR=" + (vault(name) / ".tallyfern").string()};
          env.insert(env.end(), more_env.begin(), more_env.end());
          return env;
        }(),
        true, std::vector<std::string>{"daemon", "--port", std::to_string(port)});
    const std::size_t i = started_.size() - 1;
    EXPECT_TRUE(eventually([&] { return listening(i); }, 120s)) << err(i);
    // The sync worker publishes its state once it has opened the repository.
    EXPECT_TRUE(eventually(
        [&] {
          qm::http::ClientRequest status;
          status.target = "/status";
          auto reply = qm::http::loopback_request(port, status, 10s);
          return reply && reply->body.find("\"vault_sync\":{") != std::string::npos;
        },
        120s))
        << err(i);
    return port;
  }

  // POST /vault-sync/now: the reply's status and outcome.
  static std::pair<unsigned, std::string> sync_now(std::uint16_t port) {
    qm::http::ClientRequest request;
    request.method = "POST";
    request.target = "/vault-sync/now";
    auto reply = qm::http::loopback_request(port, request, 300s);
    if (!reply) return {0, reply.error().display()};
    auto value = qm::json::parse(reply->body);
    std::string outcome = value && value->find("outcome") && value->find("outcome")->is_string()
                              ? value->find("outcome")->as_string().str()
                              : reply->body;
    return {reply->status, outcome};
  }

  std::string head(const std::string& name) { return git_out(vault(name), {"rev-parse", "HEAD"}); }
  std::string porcelain(const std::string& name) { return vault_porcelain(vault(name)); }
};

TEST_F(VaultSyncProcess, TwoDaemonsConvergeKeyByKeyAndKeepBothCopiesOfWhatClashes) {
  const auto a = start_daemon("a");
  const auto b = start_daemon("b");
  write("a", "Notes/n1.md", "---\ntitle: T\ntags: y\n---\nBody\n");
  write("a", "Notes/n2.md", "---\nsummary: from a\n---\nBody\n");
  write("a", "Files/pic.bin", std::string("\x89PNG\xff\x02", 6));
  write("b", "Notes/n1.md", "---\ntitle: U\ntags: x\n---\nBody\n");
  write("b", "Notes/n2.md", "---\nsummary: from b\n---\nBody\n");
  write("b", "Files/pic.bin", std::string("\x89PNG\xfe\x03", 6));
  for (auto port : {a, b, a}) {
    auto [status, outcome] = sync_now(port);
    EXPECT_EQ(status, 200u) << outcome;
  }
  auto [status, outcome] = sync_now(b);
  EXPECT_EQ(outcome, "Synced: this vault and the remote are at the same commit; 0 file(s) left uncommitted.");
  for (const std::string c : {"a", "b"}) {
    EXPECT_EQ(read(c, "Notes/n1.md"), "---\ntitle: U\ntags: y\n---\nBody\n") << c;
    EXPECT_EQ(read(c, "Notes/n2.md"), "---\nsummary: from b\n---\nBody\n") << c;
    EXPECT_EQ(read(c, "Sync conflicts/Notes/n2.md"), "---\nsummary: from a\n---\nBody\n") << c;
    EXPECT_EQ(read(c, "Files/pic.bin"), std::string("\x89PNG\xfe\x03", 6)) << c;
    EXPECT_EQ(read(c, "Sync conflicts/Files/pic.bin"), std::string("\x89PNG\xff\x02", 6)) << c;
    EXPECT_EQ(porcelain(c), "") << c;
  }
  EXPECT_EQ(head("a"), head("b"));
}

TEST_F(VaultSyncProcess, AKilledSyncLosesNoEditAndTheNextOneFinishes) {
  const auto a = start_daemon("a");
  for (int i = 0; i < 200; ++i) write("a", "Notes/many/" + std::to_string(i) + ".md", "---\nk: a\n---\n");
  ASSERT_EQ(sync_now(a).first, 200u);
  auto b = start_daemon("b");
  write("b", "Notes/mine.md", "---\nk: b\n---\n");
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::thread([b, answered] {
    (void)sync_now(b);
    *answered = true;
  }).detach();
  // The kill lands inside a pull, however slow this machine is: once b has
  // committed its edits and goes on to take a's 200 notes (or, should the
  // pull have nothing to commit first, once the sync is over).
  const std::size_t first_b = started_.size() - 1;
  ASSERT_TRUE(
      eventually([&] { return *answered || err(first_b).find("file(s)) before pulling") != std::string::npos; }, 120s))
      << err(first_b);
  ::kill(started_.back(), SIGKILL);
  ::waitpid(started_.back(), nullptr, 0);
  // The locks the kill may have left (of the index, of HEAD and of the
  // branch it was moving) must not block the next commit.
  const std::string head_ref = read("b", ".git/HEAD");
  ASSERT_TRUE(head_ref.starts_with("ref: refs/heads/")) << head_ref;
  const std::string branch_lock = ".git/" + head_ref.substr(5, head_ref.find_last_not_of('\n') - 4) + ".lock";
  for (const std::string& lock : {std::string(".git/index.lock"), std::string(".git/HEAD.lock"), branch_lock})
    if (!fs::exists(vault("b") / lock)) std::ofstream(vault("b") / lock) << "";
  b = start_daemon("b");
  auto [status, outcome] = sync_now(b);
  ASSERT_EQ(status, 200u) << outcome;
  ASSERT_EQ(sync_now(a).first, 200u);
  EXPECT_EQ(read("b", "Notes/mine.md"), "---\nk: b\n---\n");
  EXPECT_EQ(read("a", "Notes/mine.md"), "---\nk: b\n---\n");
  EXPECT_EQ(read("b", "Notes/many/199.md"), "---\nk: a\n---\n");
  EXPECT_FALSE(fs::exists(vault("b") / branch_lock));
  EXPECT_EQ(porcelain("b"), "");
  EXPECT_EQ(head("a"), head("b"));
}

// The daemon killed while git moves the files of a pull: the next start
// finishes that move before it commits anything, so no note is emptied,
// none taken back, and both clones end at one commit. git's move is made
// slow (each note passes a filter that waits a little, set for the move
// only) so that the kill lands inside it.
TEST_F(VaultSyncProcess, ADaemonKilledWhileThePullMovesTheFilesFinishesTheMoveAtItsNextStart) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "git") << "#!/bin/sh\n"
                                "for a in \"$@\"; do\n"
                                "  if [ \"$a\" = read-tree ]; then\n"
                                "    export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=filter.slow.smudge "
                                "GIT_CONFIG_VALUE_0='sleep 0.005; cat'\n"
                                "  fi\n"
                                "done\n"
                                "exec /usr/bin/git \"$@\"\n";
  fs::permissions(bin / "git", fs::perms::owner_all);
  const std::vector<std::string> slow = {"PATH=" + bin.string() + ":/usr/bin:/bin"};
  const auto a = start_daemon("a");
  for (int i = 0; i < 300; ++i)
    write("a", "Notes/many/" + std::to_string(i) + ".md", "---\nk: a\n---\n" + std::string(800, 'a'));
  ASSERT_EQ(sync_now(a).first, 200u);
  std::ofstream(vault("b") / ".git/info/attributes") << "*.md filter=slow\n";
  auto b = start_daemon("b", slow);
  write("b", "Notes/mine.md", "---\nk: b\n---\n");
  std::thread([b] { (void)sync_now(b); }).detach();
  const fs::path record = vault("b") / ".git/quillmoor-tree-move";
  ASSERT_TRUE(eventually([&] { return fs::exists(record); }, 120s));
  std::this_thread::sleep_for(500ms);
  ::kill(started_.back(), SIGKILL);
  ::waitpid(started_.back(), nullptr, 0);
  ASSERT_TRUE(fs::exists(record));
  b = start_daemon("b", slow);
  EXPECT_TRUE(eventually([&] { return !fs::exists(record); }, 60s));
  auto [status, outcome] = sync_now(b);
  ASSERT_EQ(status, 200u) << outcome;
  ASSERT_EQ(sync_now(a).first, 200u);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(read("b", "Notes/many/" + std::to_string(i) + ".md"), "---\nk: a\n---\n" + std::string(800, 'a')) << i;
  }
  EXPECT_EQ(read("a", "Notes/mine.md"), "---\nk: b\n---\n");
  EXPECT_EQ(porcelain("b"), "");
  EXPECT_EQ(head("a"), head("b"));
  EXPECT_NE(err(started_.size() - 1).find("vault-sync: finished a pull that was cut short while it moved the files"),
            std::string::npos)
      << err(started_.size() - 1);
}

// A folder of 200 indexed notes that leaves the vault (moved out, moved
// into a .trash made after the start, deleted whole) is committed as gone,
// and the index drops its notes.
TEST_F(OnboardedVault, AFolderThatLeavesTheVaultIsCommittedAndUnindexed) {
  write_config(true);
  const fs::path notes = vault() / "Registry" / "alice" / "photos";
  const std::vector<std::string> folders = {"moved-out", "trashed", "deleted"};
  for (const std::string& folder : folders) {
    fs::create_directories(notes / folder);
    for (int i = 0; i < 200; ++i)
      std::ofstream(notes / folder / ("n" + std::to_string(i) + ".md"))
          << "---\nstatus: done\nphoto_uuid: " << folder << i
          << "\ncaptured_at: 2024-03-01T10:00:00Z\n---\n\nA photo.\n";
  }
  commit_all_anew(vault());
  std::vector<std::string> env = fast_;
  env.insert(env.end(), kQuickSync.begin(), kQuickSync.end());
  start({}, std::nullopt, env);
  ASSERT_TRUE(eventually([&] { return listening(0); }, 120s)) << err(0);
  ASSERT_TRUE(eventually([&] { return indexed_count() == 600; }, 120s)) << indexed_count() << err(0);
  // The worker's own first commit (its .gitignore) comes and goes first.
  ASSERT_TRUE(eventually([&] { return vault_porcelain(vault()).empty(); }, 120s)) << vault_porcelain(vault());

  const std::map<std::string, std::function<void(const fs::path&)>> leave = {
      {"moved-out", [&](const fs::path& f) { fs::rename(f, dir_ / "away"); }},
      {"trashed",
       [&](const fs::path& f) {
         fs::create_directories(vault() / ".trash");
         fs::rename(f, vault() / ".trash" / "trashed");
       }},
      {"deleted", [](const fs::path& f) { fs::remove_all(f); }},
  };
  std::int64_t left = 600;
  for (const std::string& folder : folders) {
    const std::string head_before = git_out(vault(), {"rev-parse", "HEAD"});
    leave.at(folder)(notes / folder);
    left -= 200;
    const std::string rel = "Registry/alice/photos/" + folder + "/";
    EXPECT_TRUE(eventually(
        [&] {
          return git_out(vault(), {"rev-parse", "HEAD"}) != head_before &&
                 git_out(vault(), {"ls-tree", "-r", "--name-only", "HEAD"}).find(rel) == std::string::npos;
        },
        120s))
        << folder << ": " << vault_porcelain(vault()) << err(0);
    if (folder == "trashed") {
      // Moved, not copied: every commit that takes the files in under .trash
      // takes them out of their old place too.
      const std::string adding = git_out(vault(), {"log", "--format=%H", "--", ".trash"});
      ASSERT_FALSE(adding.empty()) << vault_porcelain(vault());
      std::size_t total_added = 0;
      for (std::size_t at = 0; at < adding.size(); at = adding.find('\n', at) + 1) {
        const std::string commit = adding.substr(at, adding.find('\n', at) - at);
        const std::string changes = git_out(vault(), {"show", "--no-renames", "--name-status", "--format=", commit});
        std::size_t added = 0, deleted = 0;
        for (std::size_t i = 0; i < 200; ++i) {
          const std::string n = "n" + std::to_string(i) + ".md";
          added += changes.find("A\t.trash/trashed/" + n + "\n") != std::string::npos;
          deleted += changes.find("D\t" + rel + n + "\n") != std::string::npos;
        }
        EXPECT_EQ(added, deleted) << commit << "\n" << changes;
        total_added += added;
      }
      EXPECT_EQ(total_added, 200u);
    }
    // The status tells of that commit, and of nothing left to commit.
    EXPECT_TRUE(eventually(
        [&] {
          const std::string status = call("GET", "/status").body;
          const std::string head = git_out(vault(), {"rev-parse", "HEAD"});
          return status.find("\"dirty\":0") != std::string::npos &&
                 status.find(head.substr(0, head.find('\n'))) != std::string::npos;
        },
        120s))
        << folder << ": " << call("GET", "/status").body;
    EXPECT_TRUE(eventually([&] { return indexed_count() == left; }, 120s)) << folder << ": " << indexed_count();
  }
}

// A vault of one committed photo note, its daemon committing after a
// second of quiet, looked for four times a second, and nothing waiting.
class OneCommittedNote : public OnboardedVault {
 protected:
  void SetUp() override {
    OnboardedVault::SetUp();
    write_config(true);
    fs::create_directories(photos());
    std::ofstream(photos() / "p.md")
        << "---\nstatus: done\nphoto_uuid: p\ncaptured_at: 2024-03-01T10:00:00Z\n---\n\nA photo.\n";
    commit_all_anew(vault());
    std::vector<std::string> env = fast_;
    env.insert(env.end(), kQuickSync.begin(), kQuickSync.end());
    start({}, std::nullopt, env);
    ASSERT_TRUE(eventually([&] { return listening(0); }, 120s)) << err(0);
    ASSERT_TRUE(eventually([&] { return vault_porcelain(vault()).empty(); }, 120s)) << vault_porcelain(vault());
  }
};

// A commit that meets a running git's index lock (a person's `git status`,
// an editor polling the folder) is made once the lock has gone, not ten
// minutes later.
TEST_F(OneCommittedNote, ACommitThatMetARunningGitsLockFollowsOnceItGoes) {
  // The lock is held open, as a running git holds it: it is waited for.
  const fs::path lock = vault() / ".git" / "index.lock";
  std::ofstream held(lock);
  const std::string head_before = git_out(vault(), {"rev-parse", "HEAD"});
  std::ofstream(photos() / "q.md")
      << "---\nstatus: done\nphoto_uuid: q\ncaptured_at: 2024-03-01T10:00:00Z\n---\n\nB.\n";
  ASSERT_TRUE(eventually([&] { return err(0).find("vault-sync: cannot commit") != std::string::npos; }, 120s))
      << err(0);
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_EQ(git_out(vault(), {"rev-parse", "HEAD"}), head_before);
  held.close();
  fs::remove(lock);
  EXPECT_TRUE(eventually(
      [&] {
        return git_out(vault(), {"rev-parse", "HEAD"}) != head_before;
      },
      60s))
      << vault_porcelain(vault()) << err(0);
}

// An index lock left by a killed git, held open by no process, is removed
// while the daemon runs and the waiting change is committed, as a restart
// would; `last_error` told of the failed commit in the meantime.
TEST_F(OneCommittedNote, AStaleIndexLockIsClearedAndTheChangeCommittedWhileRunning) {
  const fs::path lock = vault() / ".git" / "index.lock";
  { std::ofstream(lock) << ""; }
  const std::string head_before = git_out(vault(), {"rev-parse", "HEAD"});
  std::ofstream(photos() / "q.md")
      << "---\nstatus: done\nphoto_uuid: q\ncaptured_at: 2024-03-01T10:00:00Z\n---\n\nB.\n";
  EXPECT_TRUE(eventually(
      [&] {
        return git_out(vault(), {"rev-parse", "HEAD"}) != head_before &&
               git_out(vault(), {"ls-tree", "-r", "--name-only", "HEAD"}).find("q.md") != std::string::npos;
      },
      60s))
      << vault_porcelain(vault()) << err(0);
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_NE(err(0).find("vault-sync: removed " + fs::weakly_canonical(lock).string() + ", left by a git run"),
            std::string::npos)
      << err(0);
  EXPECT_EQ(err(0).find("vault-sync: cannot commit"), std::string::npos) << err(0);
  // The commit cleared the failure it had met.
  EXPECT_TRUE(
      eventually([&] { return call("GET", "/status").body.find("\"last_error\":\"commit") == std::string::npos; }, 60s))
      << call("GET", "/status").body;
  EXPECT_TRUE(listening(0));
}

}  // namespace
}  // namespace daemon_process
