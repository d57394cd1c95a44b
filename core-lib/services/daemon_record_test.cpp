#include "core-lib/services/daemon_record.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

using qm::testing::TempDir;

// The record of one vault stays apart from another's, in the daemon's own
// folder; a damaged one reads as empty and is replaced whole by the next
// change.
TEST(DaemonRecord, KeptPerVaultAndADamagedOneIsReplaced) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
  env.set("HOME", dir.path().string());
  const auto a = dir / "a", b = dir / "b";
  EXPECT_EQ(read_daemon_record(a), DaemonRecord{});
  ASSERT_TRUE(update_daemon_record(a, [](DaemonRecord& r) { r.vault_sync_branch = "main"; }));
  EXPECT_EQ(read_daemon_record(a).vault_sync_branch, "main");
  EXPECT_EQ(read_daemon_record(b), DaemonRecord{});
  const auto dir_a = daemon_state_dir(a);
  ASSERT_TRUE(dir_a);
  EXPECT_TRUE(dir_a->string().starts_with((dir / "xdg").string()));

  dir.write(dir_a->lexically_relative(dir.path()).string() + "/record.json", "{\"vault_sync_branch\": ");
  EXPECT_EQ(read_daemon_record(a), DaemonRecord{});
  ASSERT_TRUE(update_daemon_record(a, [](DaemonRecord& r) { r.vault_sync_branch = "trunk"; }));
  EXPECT_EQ(read_daemon_record(a).vault_sync_branch, "trunk");
}

}  // namespace
}  // namespace qm::services
