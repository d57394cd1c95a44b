// The vault a person's programs know, from a terminal: a vault the window
// opened and that was moved away is never made again by a command, each
// command says where it went and ends with status 1, and a command pointed
// at the vault where it is now names that place in its settings.
#include "daemon-program/daemon_process_fixture.h"
#include "platform/child_process.h"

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
  // The window's record of the vault it opened, as an older build wrote it
  // (its id, no root): the id the vault holds, with its line end.
  std::string record_opened_vault() {
    const std::string id = slurp(vault() / ".tallyfern" / "vault-id");
    EXPECT_EQ(id.size(), 33u) << id;
    fs::path cache;
    for (fs::recursive_directory_iterator it(dir_ / "data"), end; it != end; ++it)
      if (it->path().filename() == "vaults") cache = it->path().parent_path();
    EXPECT_FALSE(cache.empty());
    std::ofstream(cache / "opened-vault.json")
        << "{\"vault\":\"" << vault().string() << "\",\"id\":\"" << id.substr(0, 32) << "\"}";
    return id;
  }
  // Runs one command to its end, as a person in a terminal does (no
  // QM_CONFIG_DIR unless `more_env` names one).
  int command(const std::vector<std::string>& args, const std::vector<std::string>& more_env = {}) {
    const pid_t pid = start({}, std::nullopt, more_env, false, args);
    return wait_exit(pid, 120s);
  }
};

// A round may leave a link where a folder of the vault was: a command run
// at the terminal writes below the vault as the daemon does, inside the
// vault's folders or not at all.
TEST_F(KnownVaultFromATerminal, AToolWritesNothingThroughALinkOutOfTheVault) {
  write_config(true);
  const fs::path outside = dir_ / "documents";
  fs::create_directories(outside);
  fs::create_directories(vault() / "Notes/lurewell");
  fs::create_directory_symlink(outside, vault() / "Notes/lurewell/maps");
  const std::size_t i = started_.size();
  EXPECT_EQ(command({"tool", "create_map", "name=Driftwood"}, {"QM_CONFIG_DIR=" + (vault() / ".tallyfern").string()}),
            1)
      << err(i);
  EXPECT_NE(err(i).find("it leads out of the vault through a link"), std::string::npos) << err(i);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(KnownVaultFromATerminal, AMovedVaultIsToldWhereItWentAndNothingIsMadeAgain) {
  write_config(true);
  write_notes(1);
  // The window's daemon: started on the vault's settings folder, it gives
  // the vault its id.
  ASSERT_EQ(wait_exit(start({"--once"}), 120s), 0) << err(0);
  const std::string id = record_opened_vault();
  ASSERT_FALSE(HasFailure());

  const fs::path moved = dir_ / "vault-moved";
  fs::rename(vault(), moved);
  const auto before = listing(dir_ / "config");
  const std::string said = "The vault " + vault().string() + " is gone (moved, renamed or deleted); it is now " +
                           moved.string() + ". Nothing was made at the old place";
  const std::vector<std::vector<std::string>> commands = {{"daemon", "--once"},
                                                          {"app", "status"},
                                                          {"stats"},
                                                          {"transcribe", (dir_ / "memo.wav").string()},
                                                          {"parse-time-logs"},
                                                          {"export-progress", "-o", (dir_ / "progress.json").string()}};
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

// A vault whose settings are kept in this computer's configuration folder
// (a daemon run on its own): moved, each command names where it went and
// the settings file to name that place in, and does as told once it is.
TEST_F(KnownVaultFromATerminal, AMovedVaultWhoseSettingsStayOnThisComputerIsToldWhereToNameIt) {
  write_config(true);
  write_notes(1);
  const fs::path settings = dir_ / "config" / "Tallyfern" / "config.json";
  fs::create_directories(settings.parent_path());
  fs::rename(vault() / ".tallyfern" / "config.json", settings);
  ASSERT_EQ(wait_exit(start({"--once"}, std::nullopt, {}, false), 120s), 0) << err(0);

  // Moved where nothing tells of it (another disk): the same file is the
  // one to name it in, wherever it went.
  const fs::path away = dir_ / "other disk" / "vault";
  fs::create_directories(away.parent_path());
  fs::rename(vault(), away);
  std::size_t i = started_.size();
  EXPECT_EQ(command({"stats"}), 1) << err(i);
  EXPECT_NE(err(i).find("The vault " + vault().string() +
                        " is gone (moved, renamed or deleted). Nothing was made at the old place: set "
                        "\"quillmoor_path\" in " +
                        settings.string() + " to where it is now"),
            std::string::npos)
      << err(i);

  const fs::path moved = dir_ / "vault-moved";
  fs::rename(away, moved);
  i = started_.size();
  EXPECT_EQ(command({"stats"}), 1) << err(i);
  const std::string said = "The vault " + vault().string() + " is gone (moved, renamed or deleted); it is now " +
                           moved.string() + ". Nothing was made at the old place: set \"quillmoor_path\" to " +
                           moved.string() + " in " + settings.string();
  EXPECT_NE(err(i).find(said), std::string::npos) << err(i);

  std::string text = slurp(settings);
  const std::string named = "\"" + vault().string() + "\"";
  ASSERT_NE(text.find(named), std::string::npos) << text;
  text.replace(text.find(named), named.size(), "\"" + moved.string() + "\"");
  std::ofstream(settings, std::ios::trunc) << text;
  i = started_.size();
  EXPECT_EQ(command({"stats"}), 0) << err(i);
  EXPECT_FALSE(fs::exists(vault()));
}

// A whole copy beside the vault carries its id: with the vault moved where
// nothing tells of it, no command takes the copy for it. Each names the
// folders that carry the id, ends with status 1 and writes nothing.
TEST_F(KnownVaultFromATerminal, ACopyOfAMovedVaultIsNamedAndNeverFollowed) {
  write_config(true);
  write_notes(1);
  ASSERT_EQ(wait_exit(start({"--once"}), 120s), 0) << err(0);
  const std::string id = record_opened_vault();
  ASSERT_FALSE(HasFailure());
  const fs::path copy = vault().parent_path() / (vault().filename().string() + " backup");
  qm::platform::SpawnOptions cp{.program = "cp", .args = {"-a", vault().string(), copy.string()}};
  ASSERT_TRUE(qm::platform::run_captured(cp).value().status.success());
  fs::create_directories(dir_ / "elsewhere");
  fs::rename(vault(), dir_ / "elsewhere" / "vault");
  const auto before = listing(copy);
  const std::string said = "The vault " + vault().string() +
                           " is gone (moved, renamed or deleted). These folders carry its id, but none of them is "
                           "the same folder, so any may be a copy: " +
                           copy.string() + ". Nothing was made or changed";
  for (const auto& args : std::vector<std::vector<std::string>>{{"daemon", "--once"}, {"app", "status"}, {"stats"}}) {
    SCOPED_TRACE(args[0]);
    const std::size_t i = started_.size();
    EXPECT_EQ(command(args), 1) << err(i);
    EXPECT_NE(err(i).find(said), std::string::npos) << err(i);
    EXPECT_EQ(out(i), "");
  }
  EXPECT_EQ(listing(copy), before);
  EXPECT_EQ(slurp(copy / ".tallyfern" / "vault-id"), id);
  EXPECT_FALSE(fs::exists(vault()));
}

// A copy of the vault beside it, pointed at by its own settings folder: its
// settings came with it and name the vault it was copied from. The command
// acts on the copy, which names its own place from then on, and nothing of
// the vault it came from is read or written.
TEST_F(KnownVaultFromATerminal, ACopyNamedByItsSettingsFolderIsTheVaultItActsOn) {
  write_config(true);
  write_notes(1);
  ASSERT_EQ(wait_exit(start({"--once"}), 120s), 0) << err(0);
  const fs::path copy = vault().parent_path() / "vault copy";
  qm::platform::SpawnOptions cp{.program = "cp", .args = {"-a", vault().string(), copy.string()}};
  ASSERT_TRUE(qm::platform::run_captured(cp).value().status.success());
  const std::string settings = slurp(vault() / ".tallyfern" / "config.json");
  const auto before = listing(vault());
  const std::size_t i = started_.size();
  EXPECT_EQ(command({"daemon", "--once"}, {"QM_CONFIG_DIR=" + (copy / ".tallyfern").string()}), 0) << err(i);
  EXPECT_NE(err(i).find("Registry: " + (copy / "Registry").string() + "\n"), std::string::npos) << err(i);
  const auto copied = qm::codec::read_from_text<qm::models::AppConfig>(slurp(copy / ".tallyfern" / "config.json"));
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->quillmoor_path, copy.string());
  EXPECT_EQ(slurp(vault() / ".tallyfern" / "config.json"), settings);
  EXPECT_EQ(listing(vault()), before);
}

// Both programs on one vault, in either order: every later command reads the
// vault's one settings file and works under its one identity; what the
// terminal filed before under its own identity stays in the vault.
TEST_F(KnownVaultFromATerminal, OneVaultKeepsOneSettingsFileWhicheverProgramCameFirst) {
  for (const bool terminal_first : {true, false}) {
    SCOPED_TRACE(terminal_first ? "terminal first" : "window first");
    const fs::path base = dir_ / (terminal_first ? "a" : "b");
    const fs::path home = base / "home", root = home / "Tallyfern";
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (base / "config").string(),
                                          "XDG_DATA_HOME=" + (base / "data").string()};
    fs::create_directories(home);
    if (terminal_first) {
      const std::size_t i = started_.size();
      ASSERT_EQ(command({"daemon", "--once"}, env), 0) << err(i);
      EXPECT_NE(err(i).find("Identity: ada-personal"), std::string::npos) << err(i);
      // Filed under the terminal's identity before the window came.
      fs::create_directories(root / "Registry" / "ada-personal" / "photos");
      std::ofstream(root / "Registry" / "ada-personal" / "photos" / "p.md")
          << "---\nstatus: done\nphoto_uuid: U1\ncaptured_at: 2024-03-01T10:00:00Z\n---\n\nA photo.\n";
    }
    // The window's first run: the vault's own settings, with its identity.
    qm::models::AppConfig window = onboarded_config(root);
    window.identities[0].id = "me";
    window.active_identity_id = "me";
    fs::create_directories(root / ".tallyfern");
    fs::create_directories(root / "Registry" / "me" / "questions");
    fs::create_directories(root / "Notes");
    std::ofstream(root / ".tallyfern" / "config.json") << qm::codec::to_json_text(window, qm::json::Layout::pretty);

    const std::size_t i = started_.size();
    ASSERT_EQ(command({"daemon", "--once"}, env), 0) << err(i);
    EXPECT_NE(err(i).find("Identity: me\n"), std::string::npos) << err(i);
    // The terminal made no settings file of its own beside the vault's.
    EXPECT_EQ(fs::exists(base / "config" / "Tallyfern" / "config.json"), terminal_first);
    const std::size_t k = started_.size();
    ASSERT_EQ(command({"stats", "--json"}, env), 0) << err(k);
    EXPECT_NE(out(k).find(terminal_first ? "\"photos\": 1," : "\"photos\": 0,"), std::string::npos) << out(k);
    const std::size_t j = started_.size();
    ASSERT_EQ(command({"app", "status"}, env), 0) << err(j);
    EXPECT_NE(out(j).find("\"vault_state\": \"ready\""), std::string::npos) << out(j);
  }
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
