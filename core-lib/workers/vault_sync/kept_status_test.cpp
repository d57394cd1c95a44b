#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/daemon_record.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_sync::kept_status_test {
namespace {

using namespace std::chrono_literals;
using qm::testing::TempDir;
namespace fs = std::filesystem;

bool git(const fs::path& vault, std::vector<std::string> args, std::string* out = nullptr) {
  platform::SpawnOptions o;
  o.program = "git";
  o.args = {"-C", vault.string(), "-c", "user.name=p", "-c", "user.email=p@p"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::null;
  auto r = platform::run_captured(o, std::chrono::seconds(60));
  if (out && r) *out = r->out;
  return r && r->status.success();
}

// What HEAD holds of `path`; none when it holds nothing there.
std::optional<std::string> committed(const fs::path& vault, const std::string& path) {
  std::string text;
  if (!git(vault, {"show", "HEAD:" + path}, &text)) return std::nullopt;
  return text;
}

template <class Holds>
bool comes(Holds holds) {
  for (int i = 0; i < 12000; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::optional<platform::FileStamp> stamp_of(const fs::path& file) {
  auto at = platform::look_at(file);
  if (!at || !*at) return std::nullopt;
  return (*at)->stamp;
}

struct DownCase {
  const char* name;
  std::function<void(const TempDir&, const fs::path& vault, const fs::path& kept)> change;
  bool walks;
  // What HEAD holds once the worker has caught up: path and content, none
  // for a path that must be gone from it.
  std::vector<std::pair<std::string, std::optional<std::string>>> then;
};

// A daemon started again on a vault it knows takes up the status it kept
// instead of walking every tracked file, but only while that status is
// proven still true: whatever changed while none ran (in any folder, in
// git's own files, or the kept file itself) makes the start walk, and a
// change of the tree is committed as it would be without the kept status.
TEST(VaultSyncKeptStatus, ARestartWalksOnlyWhenSomethingMovedWhileDownAndCommitsIt) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
  env.set("HOME", dir.path().string());
  config::invalidate_config_cache();
  models::AppConfig cfg = config::load_config().value_or(models::AppConfig{});
  cfg.vault_sync_commit = true;
  ASSERT_TRUE(config::save_config_and_refresh_cache(cfg));
  const fs::path vault = dir / "vault";
  dir.write("vault/Notes/a.md", "a\n");
  dir.write("vault/Registry/r.md", "r\n");
  dir.write("vault/Projects/p.md", "p\n");
  dir.write("vault/top.md", "t\n");
  dir.write("vault/.quillmoor/forced.json", "1\n");
  ASSERT_TRUE(git(vault, {"init", "-q", "-b", "main"}));
  ASSERT_TRUE(git(vault, {"add", "-A"}));
  ASSERT_TRUE(git(vault, {"commit", "-qm", "start"}));
  const fs::path kept = services::daemon_state_dir(vault).value() / "vault-status";

  WorkerInputs in;
  in.vault_root = vault;
  in.tick = 20ms;
  in.quiet = 0s;
  in.keep_status_after = 0s;
  in.keep_status_every = 0s;
  // Runs a worker until the vault is committed and its status kept afresh
  // (the kept file rewritten since `before`, or left as it was when the
  // start took it up); gives the status walks its start made.
  const auto run_until_kept = [&](bool rewritten) -> std::uint64_t {
    const auto before = stamp_of(kept);
    models::VaultSyncSnapshot marker;
    marker.last_error = "not started";
    publish_snapshot(marker);
    const auto walks = vault_repo::status_walks();
    std::uint64_t start_walks = 0;
    std::jthread worker([&](std::stop_token stop) { (void)run_vault_sync_worker(in, stop); });
    EXPECT_TRUE(comes([&] {
      auto snap = read_sync_snapshot();
      return snap && snap->last_error != marker.last_error;
    }));
    start_walks = vault_repo::status_walks() - walks;
    EXPECT_TRUE(comes([&] {
      auto snap = read_sync_snapshot();
      const auto now = stamp_of(kept);
      return snap && snap->repo.dirty == 0 && now && (!rewritten || now != before);
    }));
    worker.request_stop();
    return start_walks;
  };
  // The first start walks, commits the files the worker writes itself and keeps.
  EXPECT_GE(run_until_kept(true), 1u);
  ASSERT_TRUE(committed(vault, ".gitignore"));

  const auto rewrite = [](const fs::path& file, std::string_view text) { std::ofstream(file) << text; };
  const std::vector<DownCase> cases = {
      {"nothing", [](auto&, auto&, auto&) {}, false, {{"Notes/a.md", "a\n"}}},
      {"an ignored file the daemon writes",
       [&](auto&, const fs::path& v, auto&) { rewrite(v / ".quillmoor/state.json", "{}"); },
       false,
       {{".quillmoor/state.json", std::nullopt}}},
      {"added in Notes",
       [&](auto&, const fs::path& v, auto&) { rewrite(v / "Notes/b.md", "b\n"); },
       true,
       {{"Notes/b.md", "b\n"}}},
      {"changed in Registry",
       [&](auto&, const fs::path& v, auto&) { rewrite(v / "Registry/r.md", "R\n"); },
       true,
       {{"Registry/r.md", "R\n"}}},
      {"removed from a folder of the person's",
       [&](auto&, const fs::path& v, auto&) { fs::remove(v / "Projects/p.md"); },
       true,
       {{"Projects/p.md", std::nullopt}}},
      {"renamed at the root",
       [&](auto&, const fs::path& v, auto&) { fs::rename(v / "top.md", v / "moved.md"); },
       true,
       {{"top.md", std::nullopt}, {"moved.md", "t\n"}}},
      {"a tracked file git ignores changed",
       [&](auto&, const fs::path& v, auto&) { rewrite(v / ".quillmoor/forced.json", "2\n"); },
       true,
       {{".quillmoor/forced.json", "2\n"}}},
      {"a commit of the person's",
       [&](auto&, const fs::path& v, auto&) {
         rewrite(v / "Notes/c.md", "c\n");
         ASSERT_TRUE(git(v, {"add", "Notes/c.md"}));
         ASSERT_TRUE(git(v, {"commit", "-qm", "by hand"}));
       },
       true,
       {{"Notes/c.md", "c\n"}}},
      {"a damaged kept file",
       [&](auto&, auto&, const fs::path& k) { fs::resize_file(k, fs::file_size(k) / 2); },
       true,
       {}},
      {"another vault's kept file",
       [&](auto&, const fs::path& v, const fs::path& k) {
         std::ifstream in_file(k);
         std::string text((std::istreambuf_iterator<char>(in_file)), {});
         const std::string root = v.string();
         text.replace(text.find(root), root.size(), root + "-other");
         rewrite(k, text);
       },
       true,
       {}},
  };
  for (const DownCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(dir, vault, kept);
    const std::uint64_t walks = run_until_kept(c.walks);
    if (c.walks) {
      EXPECT_GE(walks, 1u);
    } else {
      EXPECT_EQ(walks, 0u);
    }
    for (const auto& [path, text] : c.then) EXPECT_EQ(committed(vault, path), text) << path;
  }
  // Later tests wait on the snapshot their own worker publishes.
  publish_snapshot(models::VaultSyncSnapshot{});
  config::invalidate_config_cache();
}

}  // namespace
}  // namespace qm::vault_sync::kept_status_test
