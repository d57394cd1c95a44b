// The window's first run and a daemon starting on the same new vault write
// one settings file: each takes the settings folder's turn and reads the
// file again under it, so neither loses what the other wrote. Raced as the
// two programs race, in separate processes: the window's command in a child
// of this test program, the daemon program of this build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/json_reader.h"
#include "core-lib/services/config/config_update.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildVault = "QM_TEST_FIRST_RUN_VAULT";
constexpr const char* kChildDelay = "QM_TEST_FIRST_RUN_DELAY_MS";

// The window's side, run only as the child the race starts: the command the
// first run's button calls, on the vault the race names.
TEST(SettingsRace, TheWindowsFirstRunInAChild) {
  const char* root = std::getenv(kChildVault);
  if (root == nullptr) GTEST_SKIP() << "run by SettingsRace.TheWindowsFirstRunAndADaemonStartKeepBoth";
  const char* argv[] = {"fennick_windows", "--vault", root};
  choose_vault_from_args(3, argv);
  // The person presses the button some time into the daemon's start.
  if (const char* delay = std::getenv(kChildDelay))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  auto made = create_vault_layout();
  ASSERT_TRUE(made) << made.error().display();
}

std::optional<json::Value> settings_in(const fs::path& file) {
  auto text = platform::read_regular_file(file, 1u << 20);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}
std::optional<json::Value> settings_of(const fs::path& root) {
  return settings_in(root / ".tallyfern" / "config.json");
}

bool holds_marker(const json::Value& config, std::string_view marker) {
  const json::Value* done = config.find("completed_migrations");
  if (done == nullptr || !done->is_array()) return false;
  for (const json::Value& one : done->as_array())
    if (one.is_string() && one.as_string().view() == marker) return true;
  return false;
}

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The daemon's start-up steps are over once it has recorded its last
// marker in `file` (or it ended, which the caller's checks then tell).
std::optional<json::Value> settings_once_started(const fs::path& file, platform::Child& daemon) {
  const auto end = std::chrono::steady_clock::now() + 120s;
  std::optional<json::Value> config;
  while (std::chrono::steady_clock::now() < end && daemon.is_running()) {
    config = settings_in(file);
    if (config && holds_marker(*config, "v0.2.0_windows_gpu_transcription")) break;
    std::this_thread::sleep_for(20ms);
  }
  return config;
}

// One race of the window's first run on `root` against a daemon starting
// on it, as the window starts it; `env` is the programs' own.
void race_first_run(const fs::path& self, const fs::path& root, int round, const Env& env) {
  platform::SpawnOptions daemon;
  daemon.program = build_paths::daemon_program();
  daemon.args = {"daemon"};
  daemon.env = env;
  daemon.env.emplace_back("QM_CONFIG_DIR", (root / ".tallyfern").string());
  daemon.out = platform::Stdio::null;
  daemon.err = platform::Stdio::null;
  platform::SpawnOptions window;
  window.program = self;
  window.args = {"--gtest_filter=SettingsRace.TheWindowsFirstRunInAChild"};
  window.env = env;
  window.env.emplace_back(kChildVault, root.string());
  window.env.emplace_back(kChildDelay, std::to_string((round * 37) % 400));
  window.out = platform::Stdio::null;
  // Which starts first changes from round to round.
  auto first = platform::Child::spawn(round % 2 == 0 ? daemon : window);
  auto second = platform::Child::spawn(round % 2 == 0 ? window : daemon);
  ASSERT_TRUE(first && second) << round;
  platform::Child& daemon_child = round % 2 == 0 ? *first : *second;
  platform::Child& window_child = round % 2 == 0 ? *second : *first;
  EXPECT_TRUE(window_child.wait().success()) << round;
  (void)settings_once_started(root / ".tallyfern" / "config.json", daemon_child);
  EXPECT_TRUE(daemon_child.is_running()) << round;
  daemon_child.terminate_and_wait(10s);
  const auto config = settings_of(root);
  ASSERT_TRUE(config) << round;
  EXPECT_TRUE(holds_marker(*config, "v0.2.0_windows_gpu_transcription")) << round;
  const json::Value* identity = config->find("active_identity_id");
  ASSERT_NE(identity, nullptr) << round;
  EXPECT_EQ(identity->as_string().view(), "me") << round;
  const json::Value* done = config->find("onboarding_complete");
  ASSERT_NE(done, nullptr) << round;
  EXPECT_TRUE(done->is_bool() && done->as_bool()) << round;
  const json::Value* identities = config->find("identities");
  ASSERT_NE(identities, nullptr) << round;
  EXPECT_EQ(identities->as_array().size(), 1u) << round;
}

TEST(SettingsRace, TheWindowsFirstRunAndADaemonStartKeepBoth) {
  if (std::getenv(kChildVault) != nullptr) GTEST_SKIP();
  const auto self = platform::current_executable();
  ASSERT_TRUE(self);
  qm::testing::TempDir tmp;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    // A vault the person chose: its settings folder made, nothing else yet.
    const fs::path root = tmp / ("Vault " + std::to_string(round));
    fs::create_directories(root / ".tallyfern");
    race_first_run(*self, root, round, {});
    if (::testing::Test::HasFailure()) break;
  }
}

// The person ran the daemon once from a terminal on a new machine (its vault
// made, its settings in the user's settings folder), stopped it, then opened
// the window: the window's first run on that vault, raced against the daemon
// it starts, keeps its identity and the finished onboarding.
TEST(SettingsRace, TheWindowsFirstRunAfterATerminalRunKeepsTheIdentity) {
  if (std::getenv(kChildVault) != nullptr) GTEST_SKIP();
  const auto self = platform::current_executable();
  ASSERT_TRUE(self);
  qm::testing::TempDir tmp;
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path home = tmp / ("home " + std::to_string(round));
    fs::create_directories(home);
    const Env env = {{"HOME", home.string()},
                     {"XDG_CONFIG_HOME", (home / ".config").string()},
                     {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                     {"QM_CONFIG_DIR", std::nullopt}};
    platform::SpawnOptions terminal;
    terminal.program = build_paths::daemon_program();
    terminal.args = {"daemon"};
    terminal.env = env;
    terminal.out = platform::Stdio::null;
    terminal.err = platform::Stdio::null;
    auto ran = platform::Child::spawn(terminal);
    ASSERT_TRUE(ran) << round;
    const auto first = settings_once_started(home / ".config" / "Tallyfern" / "config.json", *ran);
    ASSERT_TRUE(ran->is_running()) << round;
    ran->terminate_and_wait(10s);
    ASSERT_TRUE(first && holds_marker(*first, "v0.2.0_windows_gpu_transcription")) << round;
    const fs::path root = home / "Tallyfern";
    ASSERT_TRUE(fs::is_directory(root / "Registry")) << round;
    race_first_run(*self, root, round, env);
    if (::testing::Test::HasFailure()) break;
  }
}

// The window's write waits for a turn another process holds, and is made
// after it, on what the file holds then.
TEST(SettingsRace, TheWindowsFirstRunWaitsForTheSettingsTurn) {
  if (std::getenv(kChildVault) != nullptr) GTEST_SKIP();
  const auto self = platform::current_executable();
  ASSERT_TRUE(self);
  qm::testing::TempDir tmp;
  const fs::path root = tmp / "Vault";
  fs::create_directories(root / ".tallyfern");
  std::optional<config::SettingsTurn> turn;
  {
    auto taken = config::SettingsTurn::take(root / ".tallyfern");
    ASSERT_TRUE(taken);
    turn.emplace(std::move(*taken));
  }
  platform::SpawnOptions window;
  window.program = *self;
  window.args = {"--gtest_filter=SettingsRace.TheWindowsFirstRunInAChild"};
  window.env = {{kChildVault, root.string()}};
  window.out = platform::Stdio::null;
  auto child = platform::Child::spawn(window);
  ASSERT_TRUE(child);
  // Its folders are made; its settings wait for the turn.
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end && !fs::is_directory(root / "Notes" / "lurewell" / "maps"))
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::is_directory(root / "Notes" / "lurewell" / "maps"));
  EXPECT_FALSE(child->wait_for(300ms));
  EXPECT_FALSE(fs::exists(root / ".tallyfern" / "config.json"));
  // What a daemon saved in the meantime: its ledger is kept.
  std::ofstream(root / ".tallyfern" / "config.json")
      << R"({"completed_migrations":["v0.2.0_windows_gpu_transcription"],"onboarding_complete":false})";
  turn.reset();
  EXPECT_TRUE(child->wait().success());
  auto config = settings_of(root);
  ASSERT_TRUE(config);
  EXPECT_TRUE(holds_marker(*config, "v0.2.0_windows_gpu_transcription"));
  EXPECT_TRUE(config->find("onboarding_complete")->as_bool());
  EXPECT_EQ(config->find("active_identity_id")->as_string().view(), "me");
}

}  // namespace
}  // namespace qm::desktop
