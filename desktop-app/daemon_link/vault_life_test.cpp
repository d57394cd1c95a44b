#include "desktop-app/daemon_link/vault_life.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <map>

#include "desktop-app/daemon_link/vault_folders.h"
#include "core-lib/daemon/state/status.h"
#include "desktop-app/testing/chosen_vault.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/testing/build_paths.h"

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

// Every file under `root` with its bytes.
std::map<fs::path, std::string> files_under(const fs::path& root) {
  std::map<fs::path, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out[entry.path()] = entry.is_regular_file() ? platform::read_regular_file(entry.path(), 1u << 20).value_or("?")
                                                : std::string("<folder>");
  }
  return out;
}

TEST(VaultLife, ADaemonStartedOnAFolderOfThePersonsWritesNothingThere) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Tallyfern";
  fs::create_directories(root);
  std::ofstream(root / "mine.txt") << "mine";
  const auto before = files_under(root);
  platform::SpawnOptions daemon;
  daemon.program = build_paths::daemon_program();
  daemon.args = {"daemon"};
  daemon.env = {{"QM_CONFIG_DIR", (root / ".tallyfern").string()}};
  daemon.out = platform::Stdio::null;
  daemon.err = platform::Stdio::pipe;
  auto child = platform::Child::spawn(daemon);
  ASSERT_TRUE(child);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(child->stderr_pipe().get(), buf, sizeof buf)) > 0;) said.append(buf, n);
  EXPECT_FALSE(child->wait().success());
  EXPECT_NE(said.find(root.string() + " already exists and is not a Tallyfern folder. I have not touched it."),
            std::string::npos)
      << said;
  EXPECT_EQ(files_under(root), before);
}

// A small disk of its own, mounted for the test (where this user may mount
// one), to be filled, grown, and made read-only.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    mounted = true;
    const char* argv[] = {"fennick_windows", "--vault", root.c_str()};
    choose_vault_from_args(3, argv);
  }
  void TearDown() override {
    const char* none[] = {"fennick_windows"};
    choose_vault_from_args(1, none);
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }
  bool remount(const char* options, unsigned long flags = 0) {
    return ::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | flags, options) == 0;
  }
  qm::testing::TempDir tmp;
  fs::path disk = tmp.path() / "disk";
  fs::path root = disk / "Tallyfern";
  bool mounted = false;
};

TEST_F(SmallDisk, AFullDiskIsSaidWithTheRoomNeededAndTheFirstRunGoesOnOnceThereIsRoom) {
  const FirstRunFacts facts = first_run_facts();
  EXPECT_EQ(facts.vault_state, "out_of_space");
  EXPECT_EQ(facts.space_needed, kFirstRunSpaceBytes);
  ASSERT_TRUE(facts.space_free);
  EXPECT_LE(*facts.space_free, 4u * 1024 * 1024);
  auto refused = create_vault_layout();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("There is not enough free space for " + root.string()))
      << refused.error().display();
  EXPECT_FALSE(fs::exists(root));
  // The daemon's own reply says so too.
  EXPECT_TRUE(qm::daemon::disk_problem_of(disk));
  // Room again: the first run makes the vault there.
  ASSERT_TRUE(remount("size=200m"));
  EXPECT_EQ(first_run_facts().vault_state, "absent");
  ASSERT_TRUE(create_vault_layout());
  EXPECT_EQ(first_run_facts().vault_state, "ready");
  EXPECT_FALSE(qm::daemon::disk_problem_of(disk));
}

TEST_F(SmallDisk, AReadOnlyFolderIsSaidAsSuchAndNoDaemonIsStarted) {
  ASSERT_TRUE(remount("size=200m"));
  ASSERT_TRUE(create_vault_layout());
  ASSERT_TRUE(remount("size=200m", MS_RDONLY));
  EXPECT_EQ(first_run_facts().vault_state, "read_only");
  EXPECT_FALSE(daemon_may_start(look_at_open_vault().life));
  auto refused = create_vault_layout();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), root.string() + " cannot be written (the folder or its disk is read-only).");
  ASSERT_TRUE(remount("size=200m"));
  EXPECT_EQ(first_run_facts().vault_state, "ready");
}

}  // namespace
}  // namespace qm::desktop
