#include "core-lib/daemon/one_per_vault.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

TEST(IsVaultDaemon, OnlyAnotherDaemonOfTheSameExecutableAndFolderCounts) {
  const std::filesystem::path exe = "/opt/tallyfern/quillmoor_daemon";
  const std::filesystem::path folder = "/home/a/.local/share/Tallyfern/Cache/vaults/_home_a_vault/agent-cwd";
  auto process = [&](std::int64_t pid, std::optional<std::filesystem::path> e, std::vector<std::string> args,
                     std::optional<std::filesystem::path> cwd) {
    return platform::ProcessFacts{pid, std::move(e), std::move(args), std::move(cwd)};
  };
  EXPECT_TRUE(is_vault_daemon(process(7, exe, {"quillmoor_daemon", "daemon", "--port", "0"}, folder), 1, exe, folder));
  EXPECT_TRUE(is_vault_daemon(process(7, "/opt/tallyfern/./quillmoor_daemon", {"x", "daemon"}, folder / ""), 1, exe,
                              folder));  // compared as paths
  const platform::ProcessFacts others[] = {
      process(1, exe, {"quillmoor_daemon", "daemon"}, folder),                    // ourselves
      process(7, "/tmp/copy/quillmoor_daemon", {"quillmoor_daemon", "daemon"}, folder),  // another copy
      process(7, exe, {"quillmoor_daemon", "mcp-server"}, folder),                // the tool server
      process(7, exe, {"quillmoor_daemon", "transcribe"}, folder),
      process(7, exe, {"quillmoor_daemon"}, folder),
      process(7, exe, {"quillmoor_daemon", "daemon"}, "/home/a/.local/share/Tallyfern/Cache/vaults/_b/agent-cwd"),
      process(7, std::nullopt, {"quillmoor_daemon", "daemon"}, folder),           // facts unknown
      process(7, exe, {"quillmoor_daemon", "daemon"}, std::nullopt),
  };
  for (const auto& p : others) EXPECT_FALSE(is_vault_daemon(p, 1, exe, folder)) << p.cmdline.back();
}

TEST(StopOtherVaultDaemon, NoOtherDaemonReturnsAtOnce) {
  qm::testing::TempDir dir;
  EXPECT_EQ(stop_other_vault_daemon(dir.path(), std::chrono::seconds(15)), 0u);
}

}  // namespace
}  // namespace qm::daemon
