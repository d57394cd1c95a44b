#include "desktop-app/daemon_link/vault_life.h"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/testing/chosen_vault.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// Every test of this program starts as a new window would: it has seen no
// vault yet.
struct ForgetSeenVault : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { forget_seen_vault(); }
};
[[maybe_unused]] const bool kForgets = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSeenVault);
  return true;
}();

TEST(VaultLife, EachStateFromTheFolderFacts) {
  constexpr std::uint64_t kRoom = kFirstRunSpaceBytes, kTight = kFirstRunSpaceBytes - 1;
  struct Case {
    VaultFolderFacts facts;
    VaultLife life;
  };
  const Case cases[] = {
      {{.exists = false}, VaultLife::absent},
      {{.exists = true, .ours = false}, VaultLife::not_ours},
      // The person's folder is named as theirs even on a full or read-only disk.
      {{.exists = true, .ours = false, .writable = false, .space_free = 0}, VaultLife::not_ours},
      {{.exists = true, .ours = true}, VaultLife::unfinished},
      {{.exists = true, .ours = true, .settings_file = true}, VaultLife::unfinished},
      {{.exists = true, .ours = true, .layout = true}, VaultLife::unfinished},
      {{.exists = true, .ours = true, .settings_file = true, .layout = true}, VaultLife::ready},
      {{.exists = false, .was_ours = true}, VaultLife::gone},
      {{.exists = true, .ours = false, .was_ours = true}, VaultLife::gone},
      {{.exists = true, .ours = true, .settings_file = true, .layout = true, .was_ours = true}, VaultLife::ready},
      {{.exists = true, .ours = true, .writable = false}, VaultLife::read_only},
      {{.exists = true, .ours = true, .settings_file = true, .layout = true, .writable = false}, VaultLife::read_only},
      {{.exists = false, .writable = false}, VaultLife::read_only},
      {{.exists = false, .space_free = kTight}, VaultLife::out_of_space},
      {{.exists = false, .space_free = kRoom}, VaultLife::absent},
      {{.exists = true, .ours = true, .space_free = kTight}, VaultLife::out_of_space},
      // A ready vault runs on what is left; the daemon tells of a full disk.
      {{.exists = true, .ours = true, .settings_file = true, .layout = true, .space_free = 0}, VaultLife::ready},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vault_life_name(vault_life_of(c.facts)), vault_life_name(c.life))
        << "exists " << c.facts.exists << " ours " << c.facts.ours << " settings " << c.facts.settings_file
        << " layout " << c.facts.layout << " writable " << c.facts.writable << " free " << c.facts.space_free
        << " was_ours " << c.facts.was_ours;
  }
  for (VaultLife life : {VaultLife::absent, VaultLife::not_ours, VaultLife::unfinished, VaultLife::gone,
                         VaultLife::read_only, VaultLife::out_of_space})
    EXPECT_FALSE(daemon_may_start(life)) << vault_life_name(life);
  EXPECT_TRUE(daemon_may_start(VaultLife::ready));
}

TEST(VaultLife, AFolderOfThePersonsIsRefusedAndLeftAsItWas) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Tallyfern";
  fs::create_directories(root);
  std::ofstream(root / "mine.txt") << "mine";
  const char* argv[] = {"fennick_windows", "--vault", root.c_str()};
  choose_vault_from_args(3, argv);
  EXPECT_EQ(look_at_open_vault().life, VaultLife::not_ours);
  auto made = create_vault_layout();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().display(),
            root.string() + " already exists and is not a Tallyfern folder. I have not touched it.");
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"mine.txt"});
  EXPECT_EQ(first_run_facts().vault_state, "not_ours");
  const char* none[] = {"fennick_windows"};
  choose_vault_from_args(1, none);
}

TEST(VaultLife, AnEmptyFolderNamedForTheVaultGetsItsFirstRunThere) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Empty";
  fs::create_directories(root);
  const char* argv[] = {"fennick_windows", "--vault", root.c_str()};
  choose_vault_from_args(3, argv);
  claim_named_vault_folder();
  EXPECT_TRUE(fs::is_directory(root / ".tallyfern"));
  EXPECT_EQ(first_run_facts().vault_state, "unfinished");
  ASSERT_TRUE(create_vault_layout());
  const FirstRunFacts facts = first_run_facts();
  EXPECT_EQ(facts.vault_state, "ready");
  EXPECT_TRUE(fs::is_directory(root / "Registry" / "me" / "questions"));
  const char* none[] = {"fennick_windows"};
  choose_vault_from_args(1, none);
}

TEST(VaultLife, AVaultMovedAwayIsGoneAndNotMadeAgainAtTheOldPlace) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Tallyfern";
  const char* argv[] = {"fennick_windows", "--vault", root.c_str()};
  choose_vault_from_args(3, argv);
  ASSERT_TRUE(create_vault_layout());
  EXPECT_EQ(look_at_open_vault().life, VaultLife::ready);
  fs::rename(root, tmp.path() / "Tallyfern-moved");
  const VaultLook look = look_at_open_vault();
  EXPECT_EQ(look.life, VaultLife::gone);
  ASSERT_TRUE(look.moved_to);
  EXPECT_EQ(*look.moved_to, tmp.path() / "Tallyfern-moved");
  const FirstRunFacts facts = first_run_facts();
  EXPECT_EQ(facts.vault_state, "gone");
  EXPECT_EQ(facts.vault_moved_to, (tmp.path() / "Tallyfern-moved").string());
  EXPECT_FALSE(create_vault_layout());
  EXPECT_FALSE(fs::exists(root));
  const char* none[] = {"fennick_windows"};
  choose_vault_from_args(1, none);
}

}  // namespace
}  // namespace qm::desktop
