#include "desktop-app/daemon_link/vault_life.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <functional>
#include <map>

#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "core-lib/daemon/state/status.h"
#include "desktop-app/testing/chosen_vault.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/testing/build_paths.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// Every test of this program starts as a new window would on a machine
// whose window never opened a vault: it has seen none, and no record names one.
struct ForgetSeenVault : ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    forget_seen_vault();
    if (auto record = services::opened_vault_record_path()) {
      std::error_code ec;
      std::filesystem::remove(*record, ec);
      std::filesystem::remove(record->parent_path() / "locale.json", ec);
    }
  }
};
[[maybe_unused]] const bool kForgets = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSeenVault);
  return true;
}();

// The window opens a vault at `root` and makes it.
void open_ready_vault(const fs::path& root) {
  const char* argv[] = {"fennick_windows", "--vault", root.c_str()};
  choose_vault_from_args(3, argv);
  ASSERT_TRUE(create_vault_layout());
  ASSERT_EQ(look_at_open_vault().life, VaultLife::ready);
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
  ASSERT_NO_FATAL_FAILURE(open_ready_vault(root));
  // The person's language, chosen in the vault's settings.
  const fs::path config = root / ".tallyfern" / "config.json";
  std::string text = platform::read_regular_file(config, 1u << 20).value_or("{}");
  text.insert(text.find('{') + 1, "\"locale\": \"de\",");
  std::ofstream(config, std::ios::trunc) << text;
  EXPECT_EQ(read_locale_setting(), "de");
  fs::rename(root, tmp.path() / "Tallyfern-moved");
  // Gone, it is still told in the person's language.
  EXPECT_EQ(read_locale_setting(), "de");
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

// The language chosen is kept outside the vault too: a vault that cannot be
// read (gone with its settings) is told in it, and one whose settings read
// without a choice is not.
TEST(VaultLife, TheChosenLanguageOutlivesTheVaultsSettings) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Tallyfern";
  ASSERT_NO_FATAL_FAILURE(open_ready_vault(root));
  const fs::path config = root / ".tallyfern" / "config.json";
  const std::string plain = platform::read_regular_file(config, 1u << 20).value_or("{}");
  EXPECT_EQ(read_locale_setting(), std::nullopt);
  EXPECT_EQ(kept_locale(), std::nullopt);
  std::string german = plain;
  german.insert(german.find('{') + 1, "\"locale\": \"de|DE\",");
  std::ofstream(config, std::ios::trunc) << german;
  EXPECT_EQ(read_locale_setting(), "de|DE");
  EXPECT_EQ(kept_locale(), "de|DE");

  // Another vault, never read with a choice, gone: its words are the
  // person's, not the browser's.
  const fs::path other = tmp.path() / "Other";
  ASSERT_NO_FATAL_FAILURE(open_ready_vault(other));
  EXPECT_EQ(read_locale_setting(), std::nullopt);
  fs::rename(other, tmp.path() / "Other-moved");
  ASSERT_EQ(look_at_open_vault().life, VaultLife::gone);
  EXPECT_EQ(read_locale_setting(), "de|DE");
  EXPECT_EQ(load_ui_words(std::string("ru-RU")).language, "de");

  ASSERT_NO_FATAL_FAILURE(open_ready_vault(root));
  std::ofstream(config, std::ios::trunc) << plain;
  EXPECT_EQ(read_locale_setting(), std::nullopt) << "settings that read hold no choice";
  const char* none[] = {"fennick_windows"};
  choose_vault_from_args(1, none);
}

// The window opened a vault and quit; the vault was moved while it was
// closed. The next plain start opens it where it is, recognised by its id;
// a vault not found again is gone (with "Find it..."), never a first run at
// the old place.
TEST(VaultLife, AVaultMovedWhileTheAppWasClosedIsFoundByItsIdOrToldGone) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Tallyfern";
  ASSERT_NO_FATAL_FAILURE(open_ready_vault(root));
  EXPECT_TRUE(services::read_vault_id(root));
  forget_seen_vault();  // the window quit
  EXPECT_EQ(recorded_start_vault(), root);

  // Renamed beside its old place: found by its id, not by its name.
  const fs::path moved = tmp.path() / "Renamed";
  fs::rename(root, moved);
  fs::create_directories(tmp.path() / "Tallyfern-2" / ".tallyfern");  // another vault's look-alike
  EXPECT_EQ(recorded_start_vault(), moved);

  // Taken where nothing tells of it: the old place is gone, not absent.
  const fs::path far = tmp.path() / "far";
  fs::create_directories(far);
  fs::rename(moved, far / "x");
  EXPECT_EQ(recorded_start_vault(), root);
  EXPECT_EQ(look_at_open_vault().life, VaultLife::gone);
  EXPECT_EQ(first_run_facts().vault_state, "gone");
  EXPECT_FALSE(create_vault_layout());
  EXPECT_FALSE(fs::exists(root));
  const char* none[] = {"fennick_windows"};
  choose_vault_from_args(1, none);
}

// A whole copy beside the vault carries its id: the window never takes it
// on its own. The vault in place opens whatever its id file says; gone, it
// is followed only to the same folder, and the copy is named for the
// person to choose.
TEST(VaultLife, ACopyBesideTheVaultIsNeverOpenedForIt) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Tallyfern";
  ASSERT_NO_FATAL_FAILURE(open_ready_vault(root));
  forget_seen_vault();  // the window quit
  const std::string id = *services::read_vault_id(root);
  const fs::path copy = tmp.path() / "Tallyfern backup";
  platform::SpawnOptions cp{.program = "cp", .args = {"-a", root.string(), copy.string()}};
  ASSERT_TRUE(platform::run_captured(cp).value().status.success());
  // Its id file damaged, the vault in place is still the one opened.
  std::ofstream(root / ".tallyfern" / "vault-id", std::ios::trunc) << "garbled!";
  EXPECT_EQ(recorded_start_vault(), root);
  EXPECT_EQ(look_at_open_vault().life, VaultLife::ready);
  EXPECT_EQ(services::read_vault_id(root), id);
  forget_seen_vault();
  // Moved where nothing tells of it: the window opens at the known place,
  // gone, and names the copy as a folder that carries the id.
  fs::create_directories(tmp.path() / "elsewhere");
  fs::rename(root, tmp.path() / "elsewhere" / "Tallyfern");
  EXPECT_EQ(recorded_start_vault(), root);
  const VaultLook look = look_at_open_vault();
  EXPECT_EQ(look.life, VaultLife::gone);
  EXPECT_FALSE(look.moved_to);
  EXPECT_EQ(look.carriers, std::vector<fs::path>{copy});
  EXPECT_EQ(services::read_opened_vault_record()->vault, root.string());
  forget_seen_vault();
  // Put back beside its copy under another name: the same folder is taken.
  fs::rename(tmp.path() / "elsewhere" / "Tallyfern", tmp.path() / "Tallyfern-2027");
  EXPECT_EQ(recorded_start_vault(), tmp.path() / "Tallyfern-2027");
  const char* none[] = {"fennick_windows"};
  choose_vault_from_args(1, none);
}

// The terminal made the vault (its settings name it) and the vault was
// moved while nothing ran: the window tells it gone, as the terminal does,
// never offers a first run at the old place.
TEST(VaultLife, AVaultTheTerminalMadeAndMovedIsGoneInTheWindowToo) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp.path() / "Tallyfern";
  const auto roaming = platform::config_folder();
  ASSERT_TRUE(roaming);
  const fs::path settings = *roaming / "Tallyfern" / "config.json";
  ASSERT_FALSE(fs::exists(settings)) << "the test's home holds the terminal's settings already";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << "{\"quillmoor_path\": \"" << root.string() << "\"}";
  const char* argv[] = {"fennick_windows", "--vault", root.c_str()};
  choose_vault_from_args(3, argv);
  EXPECT_EQ(look_at_open_vault().life, VaultLife::gone);
  EXPECT_EQ(first_run_facts().vault_state, "gone");
  EXPECT_FALSE(create_vault_layout());
  EXPECT_FALSE(fs::exists(root));
  std::error_code ec;
  fs::remove_all(settings.parent_path(), ec);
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
  // The disk fills under the ready vault: said at once, with what its daemon
  // needs, and ready again once there is room.
  ASSERT_TRUE(remount("size=4m"));
  const FirstRunFacts full = first_run_facts();
  EXPECT_EQ(full.vault_state, "out_of_space");
  EXPECT_EQ(full.space_needed, qm::daemon::kDaemonSpaceBytes);
  EXPECT_TRUE(daemon_may_start(look_at_open_vault().life)) << "the daemon goes on, and says so itself";
  ASSERT_TRUE(remount("size=200m"));
  EXPECT_EQ(first_run_facts().vault_state, "ready");
}

TEST_F(SmallDisk, AnEmptyFolderOnAReadOnlyDiskIsToldAsReadOnly) {
  ASSERT_TRUE(remount("size=200m"));
  fs::create_directories(root);
  ASSERT_TRUE(remount("size=200m", MS_RDONLY));
  claim_named_vault_folder();
  EXPECT_EQ(first_run_facts().vault_state, "read_only");
  ASSERT_TRUE(remount("size=200m"));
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

// One vault, each of its states told by the window and by the terminal:
// the same state in the window's facts and in `app status`, and every
// command on the vault refusing it with the window's words and status 1.
TEST_F(SmallDisk, TheWindowAndTheTerminalTellOneStateOfTheVault) {
  struct Told {
    int status = -1;
    std::string out, err;
  };
  const auto terminal = [](std::vector<std::string> args) {
    platform::SpawnOptions run{.program = build_paths::daemon_program(), .args = std::move(args)};
    run.env = {{"QM_CONFIG_DIR", std::nullopt}, {"QM_LOG", std::nullopt}};
    run.out = run.err = platform::Stdio::pipe;
    const auto done = platform::run_captured(run, std::chrono::minutes(2)).value();
    return Told{done.status.code, done.out, done.err};
  };
  ASSERT_TRUE(remount("size=200m"));
  ASSERT_TRUE(create_vault_layout());
  ASSERT_EQ(look_at_open_vault().life, VaultLife::ready);
  const fs::path moved = disk / "Moved";
  struct Row {
    const char* state;
    std::function<bool()> make, undo;
  };
  const Row rows[] = {
      {"ready", [] { return true; }, [] { return true; }},
      {"out_of_space", [&] { return remount("size=4m"); }, [&] { return remount("size=200m"); }},
      {"read_only", [&] { return remount("size=200m", MS_RDONLY); }, [&] { return remount("size=200m"); }},
      {"cannot_enter",
       [&] {
         fs::permissions(root, fs::perms::none);
         return ::access(root.c_str(), R_OK) != 0;  // not as root, whom no mode stops
       },
       [&] { return fs::permissions(root, fs::perms::owner_all), true; }},
      {"gone", [&] { return fs::rename(root, moved), true; }, [&] { return fs::rename(moved, root), true; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    if (!row.make()) {
      ASSERT_TRUE(row.undo());
      continue;
    }
    const FirstRunFacts window = first_run_facts();
    EXPECT_EQ(window.vault_state, row.state);
    const VaultLook look = with_room_to_work(look_at_open_vault(), root, qm::daemon::kDaemonSpaceBytes);
    EXPECT_EQ(vault_life_name(look.life), row.state);
    const Told status = terminal({"app", "status"});
    const Told stats = terminal({"stats"});
    if (std::string_view(row.state) == "ready") {
      EXPECT_EQ(status.status, 0) << status.err;
      EXPECT_NE(status.out.find("\"vault_state\": \"ready\""), std::string::npos) << status.out;
    } else if (std::string_view(row.state) == "gone") {
      // Its report would be of the old place: refused as every command is.
      for (const Told& told : {status, stats, terminal({"daemon", "--once"})}) {
        EXPECT_EQ(told.status, 1) << told.err;
        EXPECT_NE(told.err.find(root.string() + " is gone (moved, renamed or deleted); it is now " + moved.string()),
                  std::string::npos)
            << told.err;
      }
    } else {
      EXPECT_EQ(status.status, 0) << status.err;
      EXPECT_NE(status.out.find(std::string("\"vault_state\": \"") + row.state + "\""), std::string::npos)
          << status.out;
      // The window's sentence, to its figures (the room free may move by a
      // block between two looks).
      const std::string said = vault_life_refusal(look, root);
      for (const Told& told : {stats, terminal({"daemon", "--once"})}) {
        EXPECT_EQ(told.status, 1) << told.err;
        EXPECT_EQ(told.err.substr(0, 7 + said.find(": ") + 1), "Error: " + said.substr(0, said.find(": ") + 1))
            << told.err;
      }
    }
    ASSERT_TRUE(row.undo());
    forget_seen_vault();
    ASSERT_EQ(look_at_open_vault().life, VaultLife::ready);
  }
}

}  // namespace
}  // namespace qm::desktop
