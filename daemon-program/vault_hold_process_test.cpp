// A vault folder moved away or deleted under its running daemon: the daemon,
// its workers busy and its routes asked as the window's page asks them,
// says where the folder went and ends with its own exit status, and nothing
// stands at the old place afterwards.
#include <atomic>
#include <thread>

#include "core-lib/daemon/vault_hold.h"
#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

class VaultHeldByTheDaemon : public OnboardedVault {
 protected:
  void SetUp() override {
    OnboardedVault::SetUp();
    write_config(true);
    write_notes(2);
  }
  // Quick timers, vault sync looking often, and the stand-in agents on the
  // path so that the rounds' schedulers and the consent card are at work.
  std::vector<std::string> busy() const {
    std::vector<std::string> env = fast_;
    env.push_back("QM_DAEMON_VAULT_SYNC_TICK_MS=100");
    env.push_back("PATH=" + std::string(qm::build_paths::standin_agents_dir()) + ":/usr/bin:/bin");
    return env;
  }
};

TEST_F(VaultHeldByTheDaemon, AVaultMovedOrDeletedEndsItsDaemonAndIsNotMadeAgain) {
  struct Case {
    const char* name;
    bool moved;
  };
  for (const Case c : {Case{"moved", true}, Case{"deleted", false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t i = started_.size();
    const pid_t pid = start({}, std::nullopt, busy());
    ASSERT_TRUE(eventually([&] { return listening(i) && port_file(); })) << err(i);
    // The writers have begun: vault sync's .gitignore is there.
    ASSERT_TRUE(eventually([&] { return fs::exists(vault() / ".gitignore"); })) << err(i);
    const fs::path port_path = *port_file();
    const std::uint16_t served = port();
    // The page's polling goes on through the move.
    std::atomic<bool> polling{true};
    std::thread page([&] {
      while (polling.load()) {
        for (const char* target : {"/consent", "/status"})
          (void)qm::http::loopback_request(served, qm::http::ClientRequest{"GET", target, {}, {}}, 2s);
      }
    });
    const fs::path moved = dir_ / "vault-moved";
    std::error_code ec;
    if (c.moved) {
      fs::rename(vault(), moved, ec);
    } else {
      // As a person's removal meets the daemon's writes: again until it holds
      // (on a loaded machine the daemon may write on for more than one try).
      while (fs::exists(vault())) qm::testing::remove_tree(vault());
    }
    const int status = ec ? -1 : wait_exit(pid, 60s);
    polling.store(false);
    page.join();
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(status, qm::daemon::kVaultGoneExitStatus) << err(i);
    const std::string said =
        c.moved ? "The vault folder " + vault().string() + " was moved to " + moved.string() + " while the daemon ran."
                : "The vault folder " + vault().string() + " was moved away or deleted while the daemon ran.";
    EXPECT_NE(err(i).find(said), std::string::npos) << err(i);
    // It has ended: whatever it made at the old place would be there now.
    EXPECT_FALSE(fs::exists(vault())) << err(i);
    EXPECT_FALSE(fs::exists(port_path));
    if (c.moved) {
      EXPECT_TRUE(fs::exists(moved / ".tallyfern" / "config.json"));
      fs::rename(moved, vault());  // the next case's vault
    }
  }
}

// A second computer's clone of a vault that has no note filed yet: git keeps
// no empty folder, so it comes without its Registry folder. The daemon makes
// the vault's own and indexes it; a registry folder the settings keep on
// another disk is not made when it is missing (the disk may not be
// connected), and the start says so.
TEST_F(OnboardedVault, AVaultWithoutItsRegistryFolderGetsOneAndAnOverrideOnAMissingDiskNone) {
  fs::create_directories(vault() / "Notes");
  const fs::path elsewhere = dir_ / "usb" / "Registry";
  struct Case {
    const char* name;
    std::optional<fs::path> override_registry;
    int exit;
  };
  for (const Case& c : {Case{"own", std::nullopt, 0}, Case{"elsewhere", elsewhere, 1}}) {
    SCOPED_TRACE(c.name);
    qm::models::AppConfig config = onboarded_config(vault());
    if (c.override_registry) config.registry_path_override = c.override_registry->string();
    std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
        << qm::codec::to_json_text(config, qm::json::Layout::pretty);
    const std::size_t i = started_.size();
    EXPECT_EQ(wait_exit(start({"--once"})), c.exit) << err(i);
    const fs::path registry = c.override_registry.value_or(vault() / "Registry");
    EXPECT_EQ(fs::is_directory(registry), c.exit == 0) << err(i);
    if (c.exit != 0) {
      EXPECT_NE(err(i).find("does not exist (is the vault's drive connected?)"), std::string::npos) << err(i);
    }
  }
}

}  // namespace
}  // namespace daemon_process
