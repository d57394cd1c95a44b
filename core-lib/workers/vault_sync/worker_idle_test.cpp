#include <gtest/gtest.h>

#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "platform/child_process.h"
#include "platform/idle_memory.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_sync {
namespace {

using namespace std::chrono_literals;
using qm::testing::TempDir;
namespace vr = vault_repo;

bool idle_git(const std::filesystem::path& dir, std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = "git";
  o.args = {"-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@t"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  auto r = platform::run_captured(o, std::chrono::seconds(60));
  return r && r->status.success();
}

// The status a tick answers from is walked again only when something moved:
// a change the watch reports, or git's own files.
TEST(VaultStatusMemo, WalksOnlyWhenTheTreeOrGitsFilesMoved) {
  TempDir dir;
  dir.write("Notes/a.md", "a\n");
  auto opened = vr::open_vault_repo(dir.path());
  ASSERT_TRUE(opened);
  vr::VaultRepo& repo = **opened;
  vr::keep_status_between_changes(repo);
  const auto base = vr::status_walks();
  const auto walks = [&] { return vr::status_walks() - base; };

  auto first = vr::repo_status(repo);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dirty, 1u);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(vr::repo_status(repo)->dirty, 1u);
  EXPECT_EQ(walks(), 1u);

  dir.write("Notes/b.md", "b\n");
  vr::note_worktree_change(repo);
  EXPECT_EQ(vr::repo_status(repo)->dirty, 2u);
  EXPECT_EQ(walks(), 2u);

  // A commit made from a terminal: no watch event, but the index and HEAD moved.
  ASSERT_TRUE(idle_git(dir.path(), {"add", "-A"}));
  ASSERT_TRUE(idle_git(dir.path(), {"commit", "-qm", "x"}));
  auto after = vr::repo_status(repo);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->dirty, 0u);
  EXPECT_TRUE(after->head);
  EXPECT_EQ(walks(), 3u);
  EXPECT_EQ(*after, *vr::repo_status(repo));
  EXPECT_EQ(walks(), 3u);
}

TEST(VaultStatusMemo, OffUnlessAskedFor) {
  TempDir dir;
  auto opened = vr::open_vault_repo(dir.path());
  ASSERT_TRUE(opened);
  const auto base = vr::status_walks();
  ASSERT_TRUE(vr::repo_status(**opened));
  dir.write("x.md", "x");
  EXPECT_EQ(vr::repo_status(**opened)->dirty, 1u);
  EXPECT_EQ(vr::status_walks() - base, 2u);
}

std::atomic<int> g_worker_releases{0};

// With commits off a change waits for ever: the ticks must not walk the
// vault again and again for it, yet an edit in a folder beside Notes is seen.
// The memory a walk freed is handed back after the tick that follows it, and
// a quiet tick hands back nothing.
TEST(VaultSyncWorkerIdle, TicksWithAWaitingChangeWalkOnlyAfterAChangeAndThenGiveMemoryBack) {
  platform::set_thread_memory_release([] { ++g_worker_releases; });
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
  env.set("HOME", dir.path().string());
  config::invalidate_config_cache();
  models::AppConfig cfg = config::load_config().value_or(models::AppConfig{});
  cfg.vault_sync_commit = false;
  ASSERT_TRUE(config::save_config_and_refresh_cache(cfg));
  const auto vault = dir / "vault";
  dir.write("vault/Notes/a.md", "a\n");
  dir.write("vault/Projects/p.md", "p\n");

  WorkerInputs in;
  in.vault_root = vault;
  in.tick = 20ms;
  in.quiet = 0s;
  std::jthread worker([&](std::stop_token stop) { (void)run_vault_sync_worker(in, stop); });
  // Waits on the snapshot; the bound is only for a worker that never gets
  // there (its first walk can take seconds on a loaded machine).
  const auto dirty_becomes = [&](std::uint64_t n) {
    for (int i = 0; i < 6000; ++i) {
      if (read_sync_snapshot() && read_sync_snapshot()->repo.dirty == n) return true;
      std::this_thread::sleep_for(10ms);
    }
    auto snap = read_sync_snapshot();
    ADD_FAILURE() << "dirty " << (snap ? snap->repo.dirty : 9999) << ", not " << n;
    return false;
  };
  // The two notes and what the worker itself writes (.gitignore, .gitattributes).
  ASSERT_TRUE(dirty_becomes(4u));
  const auto walks_before = vr::status_walks();
  std::this_thread::sleep_for(600ms);  // about 30 ticks, several refreshes among them
  EXPECT_LE(vr::status_walks() - walks_before, 1u);
  // The start's walk was handed back; of the quiet ticks, at most the one
  // after the worker's own files' change.
  const int released = g_worker_releases.load();
  EXPECT_GE(released, 1);
  std::this_thread::sleep_for(600ms);
  EXPECT_LE(g_worker_releases.load() - released, 1);

  const int before_change = g_worker_releases.load();
  dir.write("vault/Projects/q.md", "q\n");
  EXPECT_TRUE(dirty_becomes(5u));
  for (int i = 0; i < 3000 && g_worker_releases.load() == before_change; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GT(g_worker_releases.load(), before_change);
  worker.request_stop();
  worker.join();
  config::invalidate_config_cache();
  platform::set_thread_memory_release(nullptr);
}

}  // namespace
}  // namespace qm::vault_sync
