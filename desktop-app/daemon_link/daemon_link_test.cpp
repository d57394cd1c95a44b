#include "desktop-app/daemon_link/daemon_link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "codec/codec.h"
#include "core-lib/daemon/vault_hold.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/paths.h"
#include "core/models/config_record.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_banner.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "desktop-app/daemon_link/watchdog.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/fake_daemon.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string link_log_text() { return qm::testing::TempDir::read(app_log_path()); }
bool link_logged(std::string_view line) { return link_log_text().find(line) != std::string::npos; }

bool link_eventually(const std::function<bool()>& ready, std::chrono::seconds bound = 30s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ready();
}

bool process_gone(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// A vault chosen as the open one, with a finished onboarding, and the
// daemon program of this build named by FENNICK_DAEMON.
class LinkVault : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "Registry" / "alice");
    fs::create_directories(root_ / "Notes");
    models::AppConfig config;
    config.onboarding_complete = true;
    config.quillmoor_path = root_.string();
    config.identities.push_back({.id = "alice",
                                 .display_name = "Alice",
                                 .created_at = "2024-01-01T00:00:00Z",
                                 .is_default = true,
                                 .demo_dataset_root = std::nullopt});
    config.active_identity_id = "alice";
    std::ofstream(root_ / ".tallyfern" / "config.json") << codec::to_json_text(config, json::Layout::pretty);
    env_.set("FENNICK_DAEMON", build_paths::daemon_program());
    fs::remove(app_log_path());
  }
  // Chosen with a trailing slash: the daemon keys its cache folder on the
  // same root all the same.
  fakes::ChosenVault vault_{"/"};
  const qm::testing::TempDir& tmp_ = vault_.tmp();
  const fs::path& root_ = vault_.root();
  qm::testing::ScopedEnv env_;
};

TEST_F(LinkVault, StartsAdoptsReplacesAndStopsTheRealDaemon) {
  // No daemon yet: one is started and answers for the vault.
  daemon::Owned first;
  auto facts = ensure_daemon(first);
  ASSERT_TRUE(facts) << facts.error().display() << "\n"
                     << link_log_text() << qm::testing::TempDir::read(app_logs_folder() / "daemon.log");
  EXPECT_TRUE(facts->daemon_ok);
  const OwnedPid started = owned_daemon_pid(first);
  ASSERT_TRUE(started.running);
  EXPECT_TRUE(link_logged(fmt::format("[daemon @ Vault] started pid {}", started.pid)));
  EXPECT_TRUE(daemon_is_ours(first));
  EXPECT_TRUE(fs::exists(base::vault_cache_dir_for(root_) / "daemon.port"));

  // A second copy finds it answering and adopts it; its quit leaves it running.
  daemon::Owned second;
  ASSERT_TRUE(ensure_daemon(second));
  EXPECT_TRUE(second.adopted.get().held);
  EXPECT_EQ(second.adopted.get().pid, started.pid);
  EXPECT_TRUE(link_logged(fmt::format("adopted the daemon already answering (pid {})", started.pid)));
  stop_daemon_on_quit(second);
  EXPECT_TRUE(link_logged(fmt::format("leaving the adopted daemon (pid {}) running", started.pid)));
  EXPECT_TRUE(app_read_daemon_port(root_) && daemon_get_json(*app_read_daemon_port(root_), "/status"));

  // A copy of another build replaces it: the old daemon is stopped, and with
  // no program to start the error says where it looked.
  env_.unset("FENNICK_DAEMON");
  daemon::Owned other_build;
  auto replaced = ensure_daemon(other_build, {.timing = {}, .own_build = "1a2b3c4d"});
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().display().starts_with("tallyfernd is missing. This installation is damaged"))
      << replaced.error().display();
  EXPECT_TRUE(link_logged(fmt::format("the daemon already answering (pid {}) is build ", started.pid)));
  EXPECT_TRUE(link_logged(fmt::format("stopped adopted pid {} in ", started.pid)));
  EXPECT_TRUE(process_gone(started.pid) || !owned_daemon_pid(first).running);
  EXPECT_EQ(daemon_last_start_error(other_build), replaced.error().display());

  // The banner's restart starts a new one; the quit stops what this copy
  // started and its port no longer answers.
  env_.set("FENNICK_DAEMON", build_paths::daemon_program());
  EXPECT_FALSE(owned_daemon_pid(first).running);
  banner_state_observe(first, false, 900);
  ASSERT_TRUE(daemon_banner_for(first, 1000).value());
  auto restarted = daemon_banner_restart(first, 1000);
  ASSERT_TRUE(restarted) << restarted.error().display() << "\n" << link_log_text();
  EXPECT_TRUE(link_logged("restarted from the banner: ok"));
  // The daemon that came up answered: no banner waits for the watchdog.
  EXPECT_FALSE(daemon_banner_for(first, 1001).value());
  EXPECT_EQ(first.restarts.get(), std::vector<std::uint64_t>{1000});
  const OwnedPid again = owned_daemon_pid(first);
  ASSERT_TRUE(again.running);
  EXPECT_NE(again.pid, started.pid);

  // The index the new daemon builds is read beside it, read-only.
  ASSERT_TRUE(link_eventually([&] { return !std::holds_alternative<NoIndex>(app_open_registry_index()); }));
  auto opened = app_open_registry_index();
  ASSERT_TRUE(std::holds_alternative<IndexReader>(opened)) << std::get<std::string>(opened);
  auto& reader = std::get<IndexReader>(opened);
  EXPECT_TRUE(reader.db().query_int("SELECT COUNT(*) FROM registry_items"));
  EXPECT_FALSE(reader.db().execute("DELETE FROM registry_items"));

  const std::uint16_t port = *app_read_daemon_port(root_);
  stop_daemon_on_quit(first);
  EXPECT_TRUE(link_logged(fmt::format("stopped pid {} in ", again.pid)));
  EXPECT_TRUE(process_gone(again.pid));
  EXPECT_FALSE(daemon_get_json(port, "/status"));
  stop_owned_daemon(first);
  EXPECT_TRUE(link_logged("nothing to stop — we hold no daemon"));
}

// A port file left by a daemon that died, its port taken since by a program
// of another kind that answers every path: the stranger is not taken for
// the vault's daemon (said in the log), the vault's own is started and
// answers, and its port file replaces the stale one.
TEST_F(LinkVault, AStrangerOnAStalePortIsNotTakenForTheDaemon) {
  http::Router router;
  ASSERT_TRUE(router.add(http::Method::get, "/status",
                         {[](http::Request&) { return http::Reply::text("<html>a web server</html>", 200); }}));
  fakes::FakeDaemon stranger(std::move(router));
  stranger.serve_open_vault();
  ASSERT_EQ(app_read_daemon_port(root_), stranger.port());
  EXPECT_FALSE(daemon_answers());
  daemon::Owned owned;
  auto facts = ensure_daemon(owned);
  ASSERT_TRUE(facts) << facts.error().display();
  EXPECT_TRUE(
      link_logged(fmt::format("port {} answers /status, but not as the daemon (its reply is no JSON object); "
                              "starting the vault's own",
                              stranger.port())));
  EXPECT_TRUE(owned_daemon_pid(owned).running);
  EXPECT_TRUE(facts->daemon_ok);
  EXPECT_NE(facts->daemon_port, stranger.port());
  EXPECT_NE(app_read_daemon_port(root_), stranger.port());
  stop_owned_daemon(owned);
}

TEST_F(LinkVault, TwoStartsAtOnceStartOneDaemon) {
  daemon::Owned owned;
  qm::Result<FirstRunFacts> a, b;
  std::thread one([&] {
    std::lock_guard start(owned.start_lock);
    a = ensure_daemon(owned);
  });
  std::thread two([&] {
    std::lock_guard start(owned.start_lock);
    b = ensure_daemon(owned);
  });
  one.join();
  two.join();
  ASSERT_TRUE(a && b) << link_log_text();
  const OwnedPid pid = owned_daemon_pid(owned);
  ASSERT_TRUE(pid.running);
  const std::string log = link_log_text();
  EXPECT_EQ(log.find("started pid"), log.rfind("started pid")) << log;
  EXPECT_TRUE(link_logged(fmt::format("adopted the daemon already answering (pid {})", pid.pid)));
  // The one started stays held as started, not as adopted.
  EXPECT_FALSE(owned.adopted.get().held);
  stop_daemon_on_quit(owned);
}

TEST_F(LinkVault, ADaemonThatNeverAnswersStaysHeldAndTheStartRenamesAndRollsFirst) {
  fs::rename(root_ / ".tallyfern", root_ / ".quillmoor");
  const fs::path log = app_logs_folder() / "daemon.log";
  fs::create_directories(log.parent_path());
  std::ofstream(log).close();
  fs::resize_file(log, kDaemonLogRollBytes + 1);
  // A program that never writes a port file, and is still running when the
  // wait gives up.
  const fs::path silent = root_ / "silent-daemon";
  std::ofstream(silent) << "#!/bin/sh\nexec sleep 2\n";
  fs::permissions(silent, fs::perms::owner_all);
  env_.set("FENNICK_DAEMON", silent.string());
  daemon::Owned owned;
  LinkOptions quick;
  quick.timing.start_poll = 10ms;
  quick.timing.start_rounds = 3;
  auto failed = ensure_daemon(owned, quick);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "the daemon did not answer within 30s — its log is in " + app_logs_folder().string());
  EXPECT_TRUE(fs::is_directory(root_ / ".tallyfern"));
  EXPECT_TRUE(link_logged("[vault @ Vault] renamed the vault's .quillmoor to .tallyfern"));
  EXPECT_TRUE(link_logged("[log @ Vault] rolled 33554433 bytes to daemon.log.old"));
  EXPECT_EQ(fs::file_size(app_logs_folder() / "daemon.log.old"), kDaemonLogRollBytes + 1);
  // The new log begins with the byte order mark, and the started program
  // stays held.
  EXPECT_EQ(qm::testing::TempDir::read(log).substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(owned.child.get(), nullptr);
  EXPECT_EQ(daemon_last_start_error(owned), failed.error().display());

  // Both folders: both stay; a log of exactly 32 MiB stays. The program
  // held before is released, and waited for when it ends: no defunct
  // process stays behind.
  const int released = owned.child.get()->pid();
  fs::create_directories(root_ / ".quillmoor");
  fs::resize_file(log, kDaemonLogRollBytes);
  (void)ensure_daemon(owned, quick);
  EXPECT_NE(owned.child.get()->pid(), released);
  EXPECT_TRUE(link_eventually([&] { return !fs::exists("/proc/" + std::to_string(released)); }))
      << "pid " << released
      << " is still there: " << qm::testing::TempDir::read("/proc/" + std::to_string(released) + "/stat");
  EXPECT_TRUE(link_logged(root_.string() + " has both .quillmoor and .tallyfern; leaving both alone"));
  EXPECT_GE(fs::file_size(log), kDaemonLogRollBytes);
  EXPECT_EQ(fs::file_size(app_logs_folder() / "daemon.log.old"), kDaemonLogRollBytes + 1);

  env_.set("FENNICK_DAEMON", (root_ / "none").string());
  EXPECT_EQ(ensure_daemon(owned).error().display(), "FENNICK_DAEMON is not a file: " + (root_ / "none").string());
}

// The vault moved away under the window's running daemon: the daemon ends
// by itself, the window tells the folder gone and where it went, neither a
// start nor the watchdog's pass starts a daemon again, and nothing is made
// at the old place.
TEST_F(LinkVault, AVaultMovedAwayEndsItsDaemonAndNoneIsStartedAgain) {
  daemon::Owned owned;
  ASSERT_TRUE(ensure_daemon(owned)) << link_log_text();
  ASSERT_TRUE(owned_daemon_pid(owned).running);
  const fs::path moved = tmp_.path() / "Tallyfern-moved";
  fs::rename(root_, moved);
  ASSERT_TRUE(link_eventually([&] { return !owned_daemon_pid(owned).running; }));
  const auto ended = owned.child.with([](std::shared_ptr<platform::Child>& child) { return child->exit_status(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, qm::daemon::kVaultGoneExitStatus);

  const VaultLook look = look_at_open_vault();
  EXPECT_EQ(look.life, VaultLife::gone);
  EXPECT_EQ(look.moved_to, moved);
  auto again = ensure_daemon(owned);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), vault_life_refusal(look, root_));
  EXPECT_TRUE(link_logged("not started: the vault folder is gone"));
  tray::Shown shown;
  watchdog::LiveWatchdogHost host({}, owned, shown);
  EXPECT_FALSE(host.vault_is_ours());
  EXPECT_FALSE(watchdog::run_pass(host).restarted);
  EXPECT_FALSE(owned_daemon_pid(owned).running);
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_TRUE(fs::exists(moved / ".tallyfern" / "config.json"));
}

// A daemon that ends as it starts (here the real one, refusing a settings
// file it cannot use) is told at once, in its own words, not after the
// whole wait; the settings file stays as it was.
TEST_F(LinkVault, ADaemonThatEndsAsItStartsIsToldAtOnceInItsOwnWords) {
  const fs::path settings = root_ / ".tallyfern" / "config.json";
  const std::string damaged = "{\"locale\": \"de\", \"identities\": [ \xff\xfe cut";
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << damaged;
  daemon::Owned owned;
  const auto began = std::chrono::steady_clock::now();
  auto failed = ensure_daemon(owned);
  ASSERT_FALSE(failed);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  const std::string said = failed.error().display();
  EXPECT_TRUE(said.starts_with("the daemon stopped as it started (exit status ")) << said;
  EXPECT_NE(said.find("The settings file " + settings.string() + " cannot be used"), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with(" — its log is in " + app_logs_folder().string())) << said;
  EXPECT_EQ(qm::testing::TempDir::read(settings), damaged);

  // A program that ends at once and says nothing is told by its exit alone.
  env_.set("FENNICK_DAEMON", "/bin/false");
  EXPECT_EQ(ensure_daemon(owned).error().display(),
            "the daemon stopped as it started (exit status 1) — its log is in " + app_logs_folder().string());
}

TEST_F(LinkVault, StopsOnlyDaemonsAndTheDaemonsOwnChildren) {
  // Children of this process named as the daemon's: "vudu" goes, "sleep" stays.
  fs::copy_file("/bin/sleep", tmp_.path() / "vudu");
  platform::SpawnOptions vudu, other;
  vudu.program = tmp_.path() / "vudu";
  other.program = "/bin/sleep";
  vudu.args = other.args = {"30"};
  auto engine = platform::Child::spawn(vudu);
  auto bystander = platform::Child::spawn(other);
  ASSERT_TRUE(engine && bystander);
  stop_daemon_children(static_cast<std::uint32_t>(::getpid()));
  EXPECT_TRUE(engine->wait_for(5000ms).has_value());
  EXPECT_TRUE(bystander->is_running());
  EXPECT_TRUE(link_logged(fmt::format("stopped the daemon's vudu (pid {}): ok", engine->pid())));

  // A pid that now runs another program is left alone; a gone one is told so.
  const auto pid = static_cast<std::uint32_t>(bystander->pid());
  stop_adopted_daemon(pid);
  EXPECT_TRUE(bystander->is_running());
  EXPECT_TRUE(link_logged(fmt::format("adopted pid {} is now /usr/bin/sleep, not our daemon — left alone", pid)) ||
              link_logged(fmt::format("adopted pid {} is now /bin/sleep, not our daemon — left alone", pid)))
      << link_log_text();
  bystander->kill_and_wait();
  stop_adopted_daemon(pid);
  EXPECT_TRUE(link_logged(fmt::format("adopted pid {} is already gone", pid)));

  // Adopted and stopped on quit of the banner's restart: the adopted record
  // is dropped, nothing is signalled.
  daemon::Owned owned;
  owned.adopted.set({.held = true, .pid = pid});
  EXPECT_TRUE(daemon_is_ours(owned));
  stop_owned_daemon(owned, {});
  EXPECT_FALSE(owned.adopted.get().held);
}

TEST(DaemonLinkRules, ImageNamesBuildsAndStatusPids) {
  struct Name {
    std::string_view name;
    bool daemon;
  };
  const Name names[] = {{"tallyfernd", true},
                        {"TallyfernD", true},
                        {"quillmoor_daemon", true},
                        {"tallyfernd.old-1734567890", true},
                        {"quillmoor_daemon.old-42", true},
                        {"TallyfernD.EXE", true},
                        {"tallyfernd.exe.old-12", true},
                        {"tallyfernd.old-", false},
                        {"tallyfernd.old-12a", false},
                        {"tallyfernd2", false},
                        {"Quillmoor-Daemon.old-4", true},
                        {"quillmoor_daemon2", false},
                        {"sleep", false},
                        {"", false}};
  for (const Name& n : names) EXPECT_EQ(is_daemon_image_name(n.name), n.daemon) << n.name;

  struct Build {
    std::optional<std::string_view> daemon;
    bool matches;
  };
  const Build builds[] = {{std::nullopt, true},   {"", true},           {"unknown", true},   {"96DC05C7", true},
                          {"96dc05c7e1f2", true}, {" 96dc05c7 ", true}, {"1a2b3c4d", false}, {"96dc05c8", false}};
  for (const Build& b : builds)
    EXPECT_EQ(daemon_build_matches("96dc05c7", b.daemon), b.matches) << b.daemon.value_or("-");
  EXPECT_TRUE(daemon_build_matches("unknown", "1a2b3c4d"));

  struct Pid {
    std::string_view reply;
    std::optional<std::uint32_t> pid;
  };
  const Pid pids[] = {{R"({"pid": 4242})", 4242},
                      {R"({"pid": 4294967295})", 4294967295u},
                      {R"({"pid": 4294967296})", std::nullopt},
                      {R"({"pid": -1})", std::nullopt},
                      {R"({"pid": 12.5})", std::nullopt},
                      {R"({"pid": "12"})", std::nullopt},
                      {R"({})", std::nullopt}};
  for (const Pid& p : pids) EXPECT_EQ(status_pid(*json::parse(p.reply)), p.pid) << p.reply;
}

TEST(DaemonLinkRules, OneCacheFolderForEverySpellingOfTheVault) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  env.set("HOME", tmp.path().string());
  fs::create_directories(tmp / "Vault");
  fs::create_directory_symlink(tmp / "Vault", tmp / "Link");
  const fs::path one = desktop_vault_cache_dir(tmp / "Vault");
  for (const fs::path& spelling : {tmp / "Vault/", tmp / "Link", tmp / "Link/../Vault", fs::path("~/Vault")}) {
    EXPECT_EQ(desktop_vault_cache_dir(spelling), one) << spelling;
  }
  EXPECT_EQ(one, base::app_cache_dir() / "vaults" / base::vault_cache_key((tmp / "Vault").string(), true));
}

}  // namespace
}  // namespace qm::desktop
