#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "platform/child_process.h"
#include "platform/cpu_share.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_sync {
namespace {

using namespace std::chrono_literals;
using qm::testing::TempDir;

// What HEAD holds of `path`, as the git program shows it; none when it holds nothing.
std::optional<std::string> committed(const std::filesystem::path& vault, const std::string& path) {
  platform::SpawnOptions o;
  o.program = "git";
  o.args = {"-C", vault.string(), "show", "HEAD:" + path};
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::null;
  auto r = platform::run_captured(o, std::chrono::seconds(60));
  if (!r || !r->status.success()) return std::nullopt;
  return r->out;
}

void commit_on(bool on) {
  models::AppConfig cfg = config::load_config().value_or(models::AppConfig{});
  cfg.vault_sync_commit = on;
  ASSERT_TRUE(config::save_config_and_refresh_cache(cfg));
}

// Waits for the published snapshot to satisfy `holds`, as long as the
// machine needs (a loaded one takes its time).
template <class Holds>
bool snapshot_comes(Holds holds) {
  for (int i = 0; i < 12000; ++i) {
    if (auto snap = read_sync_snapshot(); snap && holds(*snap)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A card given a second name outside the vault after the worker's first
// look, then changed through that name, raises no event in the vault: the
// worker still counts it as uncommitted while commits wait, and commits it
// once they may.
TEST(VaultSyncOtherNames, AChangeThroughANameOutsideTheVaultIsCountedAndCommitted) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
  env.set("HOME", dir.path().string());
  config::invalidate_config_cache();
  commit_on(true);
  const auto vault = dir / "vault";
  dir.write("vault/Registry/me/questions/card.md", "---\nstatus: open\n---\n");
  std::filesystem::create_directories(dir / "elsewhere");

  WorkerInputs in;
  in.vault_root = vault;
  in.tick = 20ms;
  in.quiet = 0s;
  in.other_names_share = platform::CpuShare::kWhole;
  std::jthread worker([&](std::stop_token stop) { (void)run_vault_sync_worker(in, stop); });
  ASSERT_TRUE(snapshot_comes([](const auto& s) { return s.repo.head && s.repo.dirty == 0; }));
  ASSERT_EQ(committed(vault, "Registry/me/questions/card.md"), "---\nstatus: open\n---\n");

  commit_on(false);
  ASSERT_TRUE(snapshot_comes([](const auto& s) { return !s.commit_enabled; }));
  const auto other = dir / "elsewhere/card.md";
  std::filesystem::create_hard_link(vault / "Registry/me/questions/card.md", other);
  std::ofstream(other, std::ios::trunc) << "---\nstatus: answered\n---\n";
  EXPECT_TRUE(snapshot_comes([](const auto& s) { return s.repo.dirty == 1; }));

  commit_on(true);
  EXPECT_TRUE(snapshot_comes([](const auto& s) { return s.commit_enabled && s.repo.dirty == 0; }));
  EXPECT_EQ(committed(vault, "Registry/me/questions/card.md"), "---\nstatus: answered\n---\n");

  // Once it has two names, each change through the other one is seen too.
  std::ofstream(other, std::ios::trunc) << "---\nstatus: dismissed\n---\n";
  for (int i = 0; i < 12000 && committed(vault, "Registry/me/questions/card.md") != "---\nstatus: dismissed\n---\n";
       ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(committed(vault, "Registry/me/questions/card.md"), "---\nstatus: dismissed\n---\n");
  worker.request_stop();
  worker.join();
  config::invalidate_config_cache();
}

}  // namespace
}  // namespace qm::vault_sync
