#include "core-lib/services/vault/open_vault.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using Found = OpenVaultSettings::Found;

// A process whose program file carries the desktop program's name (a copy
// of sleep), as the application's record would name it.
class StandInApp {
 public:
  explicit StandInApp(std::string name = std::string(kDesktopProgramName)) {
    const fs::path program = dir_ / name;
    fs::copy_file("/bin/sleep", program);
    platform::SpawnOptions o;
    o.program = program;
    o.args = {"60"};
    auto child = platform::Child::spawn(o);
    EXPECT_TRUE(child);
    child_.emplace(std::move(*child));
  }
  ~StandInApp() { child_->terminate_and_wait(std::chrono::seconds(5)); }
  std::uint64_t pid() const { return static_cast<std::uint64_t>(child_->pid()); }

 private:
  qm::testing::TempDir dir_;
  std::optional<platform::Child> child_;
};

class OpenVault : public ::testing::Test {
 protected:
  fs::path primary = *base::home_dir() / "Tallyfern";
  fs::path roaming = *platform::config_folder() / "Tallyfern" / "config.json";
  qm::testing::TempDir other;

  void TearDown() override {
    fs::remove_all(primary);
    fs::remove_all(roaming.parent_path());
    if (auto record = running_app_record_path()) fs::remove(*record);
  }
  static void settings_in(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << "{}";
  }
};

TEST_F(OpenVault, WithoutTheApplicationThePrimaryVaultsOwnSettingsAreTakenUnlessTheDaemonHasItsOwn) {
  // A fresh machine: nothing to take; the daemon's first start sets it up.
  EXPECT_FALSE(open_vault_settings());
  // A vault folder without its settings is not taken either.
  fs::create_directories(primary / "Registry");
  EXPECT_FALSE(open_vault_settings());

  settings_in(primary / ".tallyfern");
  auto open = open_vault_settings();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->found, Found::vault);
  EXPECT_EQ(open->folder, primary / ".tallyfern");
  EXPECT_NE(open_vault_note(*open).find(open->folder.string()), std::string::npos);

  // The settings of an older edition are found where the vault keeps them.
  fs::remove_all(primary / ".tallyfern");
  settings_in(primary / ".tonewell");
  ASSERT_TRUE(open_vault_settings());
  EXPECT_EQ(open_vault_settings()->folder, primary / ".tonewell");

  // A person who runs the daemon on its own keeps its settings folder.
  settings_in(roaming.parent_path());
  EXPECT_FALSE(open_vault_settings());
}

TEST_F(OpenVault, TheVaultTheRunningApplicationHasOpenComesFirst) {
  settings_in(roaming.parent_path());
  settings_in(primary / ".tallyfern");
  const fs::path books = other / "Books";
  fs::create_directories(books);
  StandInApp app;
  ASSERT_TRUE(write_running_app_record({app.pid(), "2026.1", books.string()}));
  auto open = open_vault_settings();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->found, Found::window);
  EXPECT_EQ(open->vault, base::canonical_vault_root(books));
  // Not made yet: the application's daemon makes it where the vault's
  // settings are looked for.
  EXPECT_EQ(open->folder, base::canonical_vault_root(books) / ".tallyfern");

  // A record of an older build names no vault: the primary folder.
  ASSERT_TRUE(write_running_app_record({app.pid(), "2026.1", std::nullopt}));
  ASSERT_TRUE(open_vault_settings());
  EXPECT_EQ(open_vault_settings()->folder, base::canonical_vault_root(primary) / ".tallyfern");
}

TEST_F(OpenVault, ARecordOfAProcessThatIsNotTheApplicationIsPassedOver) {
  settings_in(primary / ".tallyfern");
  const fs::path books = other / "Books";
  StandInApp impostor("sleep");
  StandInApp updated(std::string(kDesktopProgramName) + ".old-12");
  const struct {
    std::uint64_t pid;
    bool window;
  } cases[] = {{impostor.pid(), false}, {0, false}, {1, false}, {updated.pid(), true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(write_running_app_record({c.pid, "2026.1", books.string()}));
    auto open = open_vault_settings();
    ASSERT_TRUE(open) << c.pid;
    EXPECT_EQ(open->found, c.window ? Found::window : Found::vault) << c.pid;
  }
  // A record that does not read is no record.
  std::ofstream(*running_app_record_path()) << R"({"pid":"12","build":"x"})";
  ASSERT_TRUE(open_vault_settings());
  EXPECT_EQ(open_vault_settings()->found, Found::vault);
}

// The vault the daemon's bootstrap set up keeps its settings in the daemon's
// own file, none in the vault: with its folders made it is ready, so the
// terminal and the daemon hold it to the room a daemon needs, not to the
// larger room a first run makes a vault in.
TEST_F(OpenVault, AVaultTheDaemonsOwnSettingsNameIsReadyOnceItHasItsFolders) {
  fs::create_directories(roaming.parent_path());
  std::ofstream(roaming) << R"({"quillmoor_path": ")" << primary.string() << R"("})";
  fs::create_directories(primary / "Registry");
  ASSERT_TRUE(known_vault());
  EXPECT_EQ(known_vault()->source, KnownVault::Source::settings);
  EXPECT_EQ(known_vault()->look.life, VaultLife::unfinished);  // no Notes folder yet
  fs::create_directories(primary / "Notes");
  EXPECT_EQ(known_vault()->look.life, VaultLife::ready);
  EXPECT_FALSE(known_vault()->own_settings);
}

}  // namespace
}  // namespace qm::services
