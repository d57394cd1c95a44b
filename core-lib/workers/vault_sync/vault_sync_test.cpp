#include "core-lib/workers/vault_sync/vault_sync.h"

#include <gtest/gtest.h>

#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/child_process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_sync {
namespace {

using qm::testing::TempDir;
namespace vr = vault_repo;

TEST(VaultSyncTexts, CommitMessageCountsByFolder) {
  EXPECT_EQ(sync_commit_message({}), "vault-sync: no files");
  EXPECT_EQ(sync_commit_message({"Registry/me/cloud/a.md", "Notes/x.md", "photo.jpg"}),
            "vault-sync: 3 file(s) — 1 in Registry, 1 in Notes, 1 elsewhere");
  EXPECT_EQ(sync_commit_message({"registry/a.md", "Notes/a", "Notes/b"}),
            "vault-sync: 3 file(s) — 2 in Notes, 1 elsewhere");
}

TEST(VaultSyncTexts, SummaryTakesTheFirstRuleThatApplies) {
  models::VaultSyncSnapshot s;
  s.last_error = "fetch: down";
  s.repo.ahead = 1;
  EXPECT_EQ(sync_summary(false, s),
            "The app does not pull or push this vault (vault_sync_push is off), so nothing was synced. Turn it on in "
            "the app's config, or sync with git yourself.");
  EXPECT_EQ(sync_summary(true, s), "Not synced: fetch: down");
  s.last_error.reset();
  s.repo.ahead = 0;
  s.repo.behind = 2;
  EXPECT_EQ(sync_summary(true, s), "Partly synced: 0 commit(s) not pushed, 2 not pulled.");
  s.repo.behind = 0;
  s.repo.dirty = 3;
  EXPECT_EQ(sync_summary(true, s),
            "Synced: this vault and the remote are at the same commit; 3 file(s) left uncommitted.");
}

TEST(VaultSyncTexts, EntityRecordPaths) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Registry/me/people/ada.md", true},       {"/v/Registry/me/sources/bank.md", true},
      {"Registry/me/people/2024/ada.md", false}, {"Registry/me/photos/a.md", false},
      {"registry/me/people/ada.md", false},      {"Registry/me/questions/q-rent.md", true},
      {"Registry/me/eras/school.md", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_entity_record_path(path), expected) << path;
}

TEST(VaultSyncTexts, ReindexWithoutAnOpenIndexCountsNothing) {
  auto slot = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>();
  auto r = reindex_pulled_files({"/nowhere/a.md"}, slot);
  EXPECT_EQ(r.indexed, 0u);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_FALSE(r.first_failure);
}

// Each pulled note goes to the reader of its folder: the registry's notes
// to the entity (a question card among them) and asset readers, the books' notes to the period-close
// reader; a plain note elsewhere in Notes has no reader and is no failure.
TEST(VaultSyncReindex, EachPulledNoteIsReadByTheReaderOfItsFolder) {
  index::testing::TempIndex t;
  auto slot = std::make_shared<runtime::AsyncRwLock<index::RegistryIndexHandle>>(t.index);
  const std::vector<std::filesystem::path> pulled = {
      t.dir.write("Registry/me/photos/a.md", "---\nstatus: done\nphoto_uuid: U-a\n---\n\nbody\n"),
      t.dir.write("Registry/me/people/ada.md", "---\nentity_type: person\nslug: ada\nname: Ada\n---\n"),
      t.dir.write(
          "Registry/me/questions/q-rent.md",
          "---\nentity_type: question\nslug: q-rent\nquestion: \"Rent?\"\nstatus: answered\nanswer: Yes\n---\n"),
      t.dir.write("Notes/bookkeeping/2025-03/run.md", "---\nkind: period_close_run\nstatus: open\n---\nbody\n"),
      t.dir.write("Notes/journal/2025-03-01.md", "# A day\n\nNo front matter at all.\n"),
      t.dir.write("Notes/lurewell/maps/m.md", "---\ntitle: [unclosed\n---\n"),
  };
  const auto r = reindex_pulled_files(pulled, slot);
  EXPECT_EQ(r.indexed, 4u);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_FALSE(r.first_failure) << *r.first_failure;
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM entities"), 2);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM entities WHERE slug = 'q-rent' AND status = 'answered'"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM period_close_runs WHERE period = '2025-03'"), 1);

  // A broken note of the registry still fails, and is named.
  const auto broken = reindex_pulled_files({t.dir.write("Registry/me/people/bad.md", "---\nname: [x\n---\n")}, slot);
  EXPECT_EQ(broken.failed, 1u);
  ASSERT_TRUE(broken.first_failure);
  EXPECT_NE(broken.first_failure->find("bad.md"), std::string::npos);
}

// Two clones of a vault and a bare repository on disk.
class TwoClones : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_ / "xdg").string());
    env_.set("HOME", dir_.path().string());
    config::invalidate_config_cache();
    platform::SpawnOptions init;
    init.program = "git";
    init.args = {"init", "-q", "--bare", (dir_ / "remote.git").string()};
    ASSERT_TRUE(platform::run_captured(init, std::chrono::seconds(60)).value().status.success());
    a_ = clone("a");
    b_ = clone("b");
  }
  void TearDown() override { config::invalidate_config_cache(); }

  std::unique_ptr<vr::VaultRepo> clone(const std::string& name) {
    std::filesystem::create_directories(dir_ / name);
    auto repo = vr::open_vault_repo(dir_ / name);
    EXPECT_TRUE(repo);
    EXPECT_TRUE(vr::run_git(**repo, {"remote", "add", "origin", (dir_ / "remote.git").string()}));
    return std::move(*repo);
  }

  // One pass as the worker makes it: pull (which commits first), then push.
  void sync(vr::VaultRepo& repo, models::VaultSyncSnapshot& snap) {
    pull_vault(repo, snap);
    auto pushed = push_vault(repo, snap, nullptr);
    EXPECT_NE(pushed.result, PushResult::failed) << (pushed.failure ? pushed.failure->display() : "");
  }

  std::string read(const std::string& rel, const std::string& clone) { return TempDir::read(dir_ / clone / rel); }

  TempDir dir_;
  qm::testing::ScopedEnv env_;
  std::unique_ptr<vr::VaultRepo> a_, b_;
  models::VaultSyncSnapshot sa_, sb_;
};

TEST_F(TwoClones, EditsOnBothSidesConvergeAndNothingIsLost) {
  dir_.write("a/Notes/n1.md", "---\ntitle: T\ntags: x\n---\nBody\n");
  dir_.write("a/Notes/n2.md", "---\nsummary: s\n---\nBody\n");
  dir_.write("a/Files/pic.bin", std::string("\x89PNG\x00\x01", 6));
  sync(*a_, sa_);
  EXPECT_TRUE(sa_.last_push_at);
  sync(*b_, sb_);  // adopts the remote branch
  ASSERT_EQ(read("Notes/n1.md", "b"), "---\ntitle: T\ntags: x\n---\nBody\n");

  dir_.write("a/Notes/n1.md", "---\ntitle: T\ntags: y\n---\nBody\n");
  dir_.write("a/Notes/n2.md", "---\nsummary: from a\n---\nBody\n");
  dir_.write("a/Files/pic.bin", std::string("\x89PNG\xff\x02", 6));
  dir_.write("b/Notes/n1.md", "---\ntitle: U\ntags: x\n---\nBody\n");
  dir_.write("b/Notes/n2.md", "---\nsummary: from b\n---\nBody\n");
  dir_.write("b/Files/pic.bin", std::string("\x89PNG\xfe\x03", 6));
  sync(*a_, sa_);
  sync(*b_, sb_);  // merges: b is "this Mac"
  EXPECT_FALSE(sb_.last_error) << *sb_.last_error;
  sync(*a_, sa_);  // fast-forwards to the merge

  for (const std::string c : {"a", "b"}) {
    EXPECT_EQ(read("Notes/n1.md", c), "---\ntitle: U\ntags: y\n---\nBody\n") << c;
    EXPECT_EQ(read("Notes/n2.md", c), "---\nsummary: from b\n---\nBody\n") << c;
    EXPECT_EQ(read("Sync conflicts/Notes/n2.md", c), "---\nsummary: from a\n---\nBody\n") << c;
    EXPECT_EQ(read("Files/pic.bin", c), std::string("\x89PNG\xfe\x03", 6)) << c;
    EXPECT_EQ(read("Sync conflicts/Files/pic.bin", c), std::string("\x89PNG\xff\x02", 6)) << c;
  }
  auto status_a = vr::repo_status(*a_);
  auto status_b = vr::repo_status(*b_);
  ASSERT_TRUE(status_a && status_b);
  EXPECT_EQ(status_a->head, status_b->head);
  EXPECT_EQ(status_a->dirty, 0u);
  EXPECT_EQ(status_b->dirty, 0u);
  EXPECT_EQ(status_a->ahead + status_a->behind + status_b->ahead + status_b->behind, 0u);
}

// The remote starts empty: the pull that comes before every push (sync now)
// finds nothing to merge and leaves no error, so the push goes ahead.
TEST_F(TwoClones, TheFirstSyncToAnEmptyRemotePushes) {
  dir_.write("a/Notes/n1.md", "first\n");
  EXPECT_TRUE(pull_vault(*a_, sa_).empty());
  EXPECT_FALSE(sa_.last_error) << *sa_.last_error;
  EXPECT_TRUE(sa_.last_pull_at);
  EXPECT_EQ(push_vault(*a_, sa_, nullptr).result, PushResult::pushed);
  EXPECT_TRUE(sa_.last_push_at);

  pull_vault(*b_, sb_);
  EXPECT_FALSE(sb_.last_error) << *sb_.last_error;
  EXPECT_EQ(read("Notes/n1.md", "b"), "first\n");
}

// The worker, given a vault with waiting files and a new, empty remote:
// the first commit (made before its first pull) reaches the remote at
// once, since every commit is one the remote lacks until it has the branch.
TEST_F(TwoClones, TheWorkerPushesTheFirstCommitToAnEmptyRemote) {
  env_.set("QM_CONFIG_DIR", (dir_ / "cfg").string());
  models::AppConfig settings;
  settings.quillmoor_path = (dir_ / "a").string();
  settings.vault_sync_commit = true;
  settings.vault_sync_push = true;
  ASSERT_TRUE(config::save_config_and_refresh_cache(settings));
  dir_.write("a/Notes/n1.md", "first\n");
  a_.reset();  // the worker opens the repository itself
  WorkerInputs in;
  in.vault_root = dir_ / "a";
  in.tick = std::chrono::milliseconds(100);
  in.slow = std::chrono::hours(1);
  in.quiet = std::chrono::seconds(0);
  std::jthread worker([&in](std::stop_token stop) { EXPECT_TRUE(run_vault_sync_worker(in, stop)); });
  auto remote_branches = [&] {
    platform::SpawnOptions list;
    list.program = "git";
    list.args = {"--git-dir", (dir_ / "remote.git").string(), "for-each-ref", "refs/heads"};
    list.out = platform::Stdio::pipe;
    auto ran = platform::run_captured(list, std::chrono::seconds(30));
    return ran ? ran->out : std::string();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (remote_branches().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  worker.request_stop();
  worker.join();
  EXPECT_FALSE(remote_branches().empty()) << "the first commit was never pushed";
  auto repo = vr::open_vault_repo(dir_ / "a");
  ASSERT_TRUE(repo);
  auto status = vr::repo_status(**repo);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ahead, 0u);
  EXPECT_EQ(status->dirty, 0u);
}

// Before the first push the commits are counted as ahead of the remote.
TEST_F(TwoClones, CommitsAreAheadOfARemoteWithoutTheBranch) {
  dir_.write("a/Notes/n1.md", "one\n");
  ASSERT_TRUE(vr::commit_all(*a_, "one").value_or(std::nullopt));
  dir_.write("a/Notes/n1.md", "two\n");
  ASSERT_TRUE(vr::commit_all(*a_, "two").value_or(std::nullopt));
  auto status = vr::repo_status(*a_);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ahead, 2u);
  models::VaultSyncSnapshot snapshot;
  snapshot.repo = *status;
  EXPECT_EQ(sync_summary(true, snapshot), "Partly synced: 2 commit(s) not pushed, 0 not pulled.");
}

TEST_F(TwoClones, APullWaitsWhileThePersonRebases) {
  dir_.write("a/Notes/n1.md", "x");
  std::filesystem::create_directories(dir_ / "a/.git/rebase-merge");
  EXPECT_TRUE(pull_vault(*a_, sa_).empty());
  EXPECT_EQ(sa_.last_error, "paused: a rebase in progress in the vault");
  EXPECT_FALSE(vr::repo_status(*a_)->head);  // nothing committed
}

}  // namespace
}  // namespace qm::vault_sync
