// The vault a person's programs know, from a terminal: a vault the window
// opened and that was moved away is never made again by a command, each
// command says where it went and ends with status 1, and a command pointed
// at the vault where it is now names that place in its settings.
#include "daemon-program/daemon_process_fixture.h"

namespace daemon_process {
namespace {

class KnownVaultFromATerminal : public OnboardedVault {
 protected:
  // Every file and folder under `root`.
  static std::vector<fs::path> listing(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Runs one command to its end, as a person in a terminal does (no
  // QM_CONFIG_DIR unless `more_env` names one).
  int command(const std::vector<std::string>& args, const std::vector<std::string>& more_env = {}) {
    const pid_t pid = start({}, std::nullopt, more_env, false, args);
    return wait_exit(pid, 120s);
  }
};

TEST_F(KnownVaultFromATerminal, AMovedVaultIsToldWhereItWentAndNothingIsMadeAgain) {
  write_config(true);
  write_notes(1);
  // The window's daemon: started on the vault's settings folder, it gives
  // the vault its id.
  ASSERT_EQ(wait_exit(start({"--once"}), 120s), 0) << err(0);
  const std::string id = slurp(vault() / ".tallyfern" / "vault-id");
  ASSERT_EQ(id.size(), 33u) << id;
  // The window's record of the vault it opened.
  fs::path cache;
  for (fs::recursive_directory_iterator it(dir_ / "data"), end; it != end; ++it)
    if (it->path().filename() == "vaults") cache = it->path().parent_path();
  ASSERT_FALSE(cache.empty());
  std::ofstream(cache / "opened-vault.json")
      << "{\"vault\":\"" << vault().string() << "\",\"id\":\"" << id.substr(0, 32) << "\"}";

  const fs::path moved = dir_ / "vault-moved";
  fs::rename(vault(), moved);
  const auto before = listing(dir_ / "config");
  const std::string said = "The vault " + vault().string() + " is gone (moved, renamed or deleted); it is now " +
                           moved.string() + ". Nothing was made at the old place";
  const std::vector<std::vector<std::string>> commands = {
      {"daemon", "--once"}, {"app", "status"}, {"stats"}, {"transcribe", (dir_ / "memo.wav").string()}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const std::size_t i = started_.size();
    EXPECT_EQ(command(args), 1) << err(i);
    EXPECT_NE(err(i).find(said), std::string::npos) << err(i);
    EXPECT_EQ(out(i), "");
  }
  EXPECT_FALSE(fs::exists(vault()));
  EXPECT_EQ(listing(dir_ / "config"), before);
  EXPECT_FALSE(fs::exists(dir_ / "home" / "Tallyfern"));

  // Pointed at the vault where it is now, a command names that place in
  // its settings, as the window does when it finds the vault again.
  const std::size_t i = started_.size();
  EXPECT_EQ(command({"stats"}, {"QM_CONFIG_DIR=" + (moved / ".tallyfern").string()}), 0) << err(i);
  EXPECT_NE(slurp(moved / ".tallyfern" / "config.json").find("\"quillmoor_path\": \"" + moved.string() + "\""),
            std::string::npos)
      << slurp(moved / ".tallyfern" / "config.json");
  EXPECT_FALSE(fs::exists(vault()));
}

TEST_F(KnownVaultFromATerminal, StatsWithNoVaultSaysHowToMakeOne) {
  const std::size_t i = started_.size();
  EXPECT_EQ(command({"stats"}, {"QM_LOG"}), 1);
  EXPECT_EQ(err(i),
            "Error: There is no vault yet. `quillmoor_daemon daemon` makes one (in ~/Tallyfern), or open the "
            "Tallyfern app.\n");
  EXPECT_FALSE(fs::exists(dir_ / "home" / "Tallyfern"));
}

}  // namespace
}  // namespace daemon_process
