// The daemon executable run as a real process, with fresh HOME, XDG and
// configuration folders per test.
#include "daemon-program/daemon_process_fixture.h"

#include <sys/resource.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/testing/speech.h"

#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/consent/acceptance_record.h"
#include "base/temp_leftovers.h"

namespace {

using namespace daemon_process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(DaemonProcess, EachShutdownSignalEndsItWithItsLabelAndRemovesItsPortFile) {
  const struct {
    int signal;
    std::string label;
    std::string shown;
  } cases[] = {{SIGINT, "CTRL_C", "SIGINT"}, {SIGTERM, "CTRL_SHUTDOWN", "SIGTERM"}, {SIGHUP, "CTRL_CLOSE", "SIGHUP"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const pid_t pid = start();
    ASSERT_TRUE(eventually([&] { return listening(i); })) << err(i);
    ASSERT_TRUE(port_file());
    ::kill(pid, cases[i].signal);
    EXPECT_EQ(wait_exit(pid), 0) << err(i);
    const std::string out = err(i);
    // The person reads the signal's name; the log line keeps the label.
    EXPECT_NE(out.find("\nShutting down (" + cases[i].shown + ")...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[DAEMON_SHUTDOWN] pid=" + std::to_string(pid) + " signal=" + cases[i].label + " graceful=true"),
              std::string::npos)
        << out;
    EXPECT_FALSE(port_file()) << cases[i].label;
  }
}

// Run by hand, a daemon takes the default port, here the one QM_DAEMON_PORT
// names rather than 21442, and a busy default sends it to a port of the
// system's choosing; its clients look there after the port file.
TEST_F(DaemonProcess, ByHandItBindsTheDefaultPortAndMovesOnWhenThatIsBusy) {
  const std::string entry = qm::testing::daemon_port_entry();
  const std::string port = entry.substr(entry.find('=') + 1);
  ASSERT_FALSE(port.empty());
  const pid_t first = start({}, std::nullopt, {}, false);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  EXPECT_EQ(slurp(*port_file()), port);
  EXPECT_NE(err(0).find("listening on http://127.0.0.1:" + port + "\n"), std::string::npos) << err(0);
  ::kill(first, SIGTERM);
  ASSERT_EQ(wait_exit(first), 0) << err(0);

  auto held = qm::platform::listen_loopback({.port = static_cast<std::uint16_t>(std::stoi(port))});
  ASSERT_TRUE(held) << held.error().display();
  const pid_t second = start({}, std::nullopt, {}, false);
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  EXPECT_NE(err(1).find("warning: port " + port + " busy ("), std::string::npos) << err(1);
  ASSERT_TRUE(port_file());
  EXPECT_NE(slurp(*port_file()), port);
  ::kill(second, SIGTERM);
  EXPECT_EQ(wait_exit(second), 0) << err(1);
}

// A daemon killed outright leaves its port file and the live watch's files in
// the private temporary folder; the next start, a one-shot run included,
// removes them (files of a process that still runs stay). Ctrl+C removes the
// debug copy and the port file on the way out.
TEST_F(DaemonProcess, WhatAKilledDaemonLeftGoesAtTheNextStartAndCtrlCLeavesNothing) {
  fs::create_directories(dir_ / "t");
  const std::vector<std::string> tmp = {"TMPDIR=" + (dir_ / "t").string()};
  const fs::path temp = dir_ / "t" / ("quillmoor-" + std::to_string(::geteuid()));
  const pid_t killed = start({}, std::nullopt, tmp);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ::kill(killed, SIGKILL);
  ASSERT_EQ(wait_exit(killed), 128 + SIGKILL);
  ASSERT_TRUE(port_file());

  fs::create_directories(temp);
  const std::string dead = std::to_string(killed), alive = std::to_string(::getpid());
  const std::vector<std::string> gone = {"vm_debug_latest.m4a", "vm_snapshot_" + dead + "_1700000000000.m4a",
                                         "vm_chunk_" + dead + "_1700000000000-1.wav"};
  const std::vector<std::string> kept = {"vm_snapshot_" + alive + "_1700000000000.m4a", "vm_chunk_x_1.wav",
                                         "notes.txt"};
  for (const auto& names : {gone, kept})
    for (const std::string& name : names) std::ofstream(temp / name) << "audio";

  EXPECT_EQ(wait_exit(start({"--once"}, std::nullopt, tmp)), 0) << err(1);
  EXPECT_FALSE(port_file());
  for (const std::string& name : gone) EXPECT_FALSE(fs::exists(temp / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(temp / name)) << name;

  const pid_t stopped = start({}, std::nullopt, tmp);
  ASSERT_TRUE(eventually([&] { return listening(2); })) << err(2);
  std::ofstream(temp / "vm_debug_latest.m4a") << "audio";
  ::kill(stopped, SIGINT);
  EXPECT_EQ(wait_exit(stopped), 0) << err(2);
  EXPECT_FALSE(fs::exists(temp / "vm_debug_latest.m4a"));
  EXPECT_FALSE(port_file());
}

// Writers of the grants' receipts and of the consent (its record in the
// vault, its seal among the receipts) killed at random points of their
// writes, 30 times each: a restart leaves no unfinished file in the private
// folder or the vault, but keeps the one of a writer that still runs.
TEST_F(OnboardedVault, KilledGrantAndConsentWritersLeaveNothingAfterARestart) {
  write_config(true);
  write_notes(1);
  const fs::path config_home = dir_ / "config";
  const auto writer = [&](bool consent) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    for (int i = 0;; ++i) {
      if (consent) {
        (void)qm::services::change_acceptance_record(vault(), [&](const auto&) {
          qm::decisions::AcceptanceRecord record;
          record.accepted_at = "2026-02-02T00:00:" + std::to_string(10 + i % 50) + "Z";
          return record;
        });
      } else {
        (void)qm::services::record_answer_receipt(vault(), "grant-" + std::to_string(i % 3), "2026-02-01T00:00:00Z",
                                                  "yes", "channel", {"question", ""});
      }
    }
  };
  std::srand(static_cast<unsigned>(::getpid()));
  for (const bool consent : {false, true}) {
    for (int kill = 0; kill < 30; ++kill) {
      const pid_t pid = writer(consent);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(2000 + std::rand() % 20000));
      ::kill(pid, SIGKILL);
      ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    }
  }
  const auto unfinished = [&] {
    std::vector<fs::path> found;
    for (const fs::path& root : {config_home, vault()}) {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (qm::base::temp_file_writer(it->path().filename().native())) found.push_back(it->path());
    }
    return found;
  };
  ASSERT_TRUE(fs::is_directory(config_home / "Tallyfern" / "private" / "receipts"));
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  const fs::path live =
      config_home / "Tallyfern" / "private" / "receipts" / "k" / (".grant.json." + std::to_string(running) + ".1.tmp");
  fs::create_directories(live.parent_path());
  std::ofstream(live) << "x";
  std::cerr << "unfinished files before the restart: " << unfinished().size() - 1 << "\n";

  EXPECT_EQ(wait_exit(start({"--once"})), 0) << err(0);
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  EXPECT_EQ(unfinished(), std::vector<fs::path>{live});
}

// A daemon started again on a vault it knows goes on where the last left
// off: the reconciler's first sweep is a quick one that reads none of the
// notes left as they were, and reads the one changed while no daemon ran.
TEST_F(OnboardedVault, ARestartReadsOnlyTheNotesChangedWhileNoneRan) {
  write_config(true);
  const fs::path voice = vault() / "Registry" / "alice" / "voice" / "2025" / "03";
  fs::create_directories(voice);
  for (const char* name : {"a.md", "b.md", "c.md"}) std::ofstream(voice / name) << "---\nstatus: done\n---\n";
  const fs::path log = dir_ / "data" / "Tallyfern" / "Logs" / "daemon.log";
  const auto sweeps = [&] {
    std::vector<std::string> out;
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line);)
      if (const auto at = line.find("Reconciliation complete: "); at != std::string::npos)
        out.push_back(line.substr(at));
    return out;
  };
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return sweeps().size() == 1; })) << err(0);
  EXPECT_NE(sweeps()[0].find("checked=3 (0 skipped unchanged, 3 read), full_sweep=true"), std::string::npos)
      << sweeps()[0];
  ::kill(first, SIGTERM);
  ASSERT_EQ(wait_exit(first), 0) << err(0);

  const fs::file_time_type before = fs::last_write_time(voice / "b.md");
  std::ofstream(voice / "b.md", std::ios::trunc) << "---\nstatus: done\naudio_status: done\n---\n";
  fs::last_write_time(voice / "b.md", before + std::chrono::seconds(1));
  const pid_t second = start();
  ASSERT_TRUE(eventually([&] { return sweeps().size() == 2; })) << err(1);
  EXPECT_NE(sweeps()[1].find("checked=3 (2 skipped unchanged, 1 read), full_sweep=false"), std::string::npos)
      << sweeps()[1];
  ::kill(second, SIGTERM);
  EXPECT_EQ(wait_exit(second), 0) << err(1);
}

TEST_F(DaemonProcess, APortFileNamingAnotherDaemonSurvivesItsEnd) {
  const pid_t pid = start();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  const fs::path file = *port_file();
  { std::ofstream(file, std::ios::trunc) << "1"; }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(slurp(file), "1");
  EXPECT_NE(err(0).find("Not removing daemon.port: it names port 1 and we are "), std::string::npos) << err(0);
}

TEST_F(DaemonProcess, ASecondDaemonOfTheVaultEndsTheFirst) {
  const pid_t first = start();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  const pid_t second = start();
  EXPECT_EQ(wait_exit(first), 0) << err(0);
  EXPECT_NE(err(0).find("Shutting down (SIGTERM)"), std::string::npos) << err(0);
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  EXPECT_NE(err(1).find("one daemon per vault: pid " + std::to_string(first) + " already serves this vault"),
            std::string::npos)
      << err(1);
  EXPECT_NE(err(1).find("one daemon per vault: stopped 1 earlier daemon(s) of this vault"), std::string::npos);
  // The port file now names the second daemon, which still runs.
  ASSERT_TRUE(port_file());
  EXPECT_NE(err(1).find("listening on http://127.0.0.1:" + slurp(*port_file()) + "\n"), std::string::npos);
  EXPECT_EQ(::waitpid(second, nullptr, WNOHANG), 0);
}

TEST_F(DaemonProcess, TheEndOfTheApplicationNamedInQmAppPidEndsIt) {
  pid_t app = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
  ASSERT_EQ(::posix_spawnp(&app, "sleep", nullptr, nullptr, argv, environ), 0);
  const pid_t pid = start({}, app);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ::kill(app, SIGKILL);
  ::waitpid(app, nullptr, 0);
  EXPECT_EQ(wait_exit(pid), 0) << err(0);
  EXPECT_NE(err(0).find("\nShutting down (APP_GONE)...\n"), std::string::npos) << err(0);
  EXPECT_NE(err(0).find("[DAEMON_START] tied to the app's process handle: stops when it is gone"), std::string::npos);
  EXPECT_FALSE(port_file());
}

TEST_F(DaemonProcess, IdleExitComesAfterTheGivenTimeWithNothingToDo) {
  const pid_t pid = start({"--idle-shutdown", "1"});
  EXPECT_EQ(wait_exit(pid), 0) << err(0);
  EXPECT_NE(err(0).find("Idle for 5s (no jobs, no SSE subscribers) — self-reaping (--idle-shutdown 1s)\n"),
            std::string::npos)
      << err(0);
  EXPECT_NE(err(0).find("[DAEMON_START] no app named in QM_APP_PID: runs until stopped"), std::string::npos);
  EXPECT_FALSE(port_file());
}

TEST_F(OnboardedVault, OnceIndexesTheVaultAndEndsWithDone) {
  write_config(true);
  write_notes(300);
  const pid_t pid = start({"--once"});
  EXPECT_EQ(wait_exit(pid), 0) << err(0);
  const std::string out = err(0);
  EXPECT_NE(out.find("Registry: " + (vault() / "Registry").string() + "\nIdentity: alice\nMode: one-shot\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Initializing registry index...\n"), std::string::npos);
  EXPECT_NE(out.find("Building full index...\n"), std::string::npos);
  EXPECT_NE(out.find("\nIndexed 300 items\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Generating entities...\nEntities: 0 people, 0 places, 0 groups, 0 events\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\nDone.\n")) << out;
  EXPECT_EQ(out.find("listening on"), std::string::npos);
  EXPECT_FALSE(port_file());
  EXPECT_EQ(indexed_count(), 300);

  // A second one-shot run finds the index current.
  EXPECT_EQ(wait_exit(start({"--once"})), 0) << err(1);
  EXPECT_NE(err(1).find("Running incremental update...\n"), std::string::npos) << err(1);
  EXPECT_NE(err(1).find("Index is up to date\n"), std::string::npos) << err(1);
}

// What an earlier build kept under the vault's place is taken over under
// its id at every start, a one-shot run's and a continuous one's, whose
// binding comes once it listens.
TEST_F(OnboardedVault, AStartTakesOverTheAnswersKeptByTheVaultsPlace) {
  write_config(true);
  write_notes(3);
  std::ofstream(vault() / ".tallyfern" / "vault-id") << "00112233445566778899aabbccddeeff\n";
  const fs::path receipts = dir_ / "config" / "Tallyfern" / "private" / "receipts";
  const fs::path by_place = receipts / qm::platform::sha256_hex(fs::weakly_canonical(vault()).string()).substr(0, 16);
  const fs::path by_id = receipts / "fbe9d25fc0706523";
  for (const bool once : {true, false}) {
    SCOPED_TRACE(once ? "one-shot" : "continuous");
    std::error_code ec;
    fs::remove_all(dir_ / "config" / "Tallyfern" / "private", ec);
    fs::create_directories(by_place);
    std::ofstream(by_place / "q-rent.json") << "{}\n";
    const std::size_t i = started_.size();
    const pid_t pid = start(once ? std::vector<std::string>{"--once"} : std::vector<std::string>{});
    if (once) {
      ASSERT_EQ(wait_exit(pid), 0) << err(i);
    } else {
      ASSERT_TRUE(eventually([&] { return listening(i) && fs::exists(by_id / "q-rent.json"); })) << err(i);
      ::kill(pid, SIGTERM);
      EXPECT_EQ(wait_exit(pid), 0) << err(i);
    }
    EXPECT_TRUE(fs::exists(by_id / "q-rent.json"));
    EXPECT_FALSE(fs::exists(by_place / "q-rent.json"));
  }
}

TEST_F(OnboardedVault, EditsWhileRunningAreIndexedOnTheNextTurnAndDeletedNotesDoNotStopIt) {
  write_config(true);
  write_notes(300);
  const pid_t pid = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  EXPECT_NE(err(0).find("\nIndexed 300 items\n"), std::string::npos) << err(0);
  EXPECT_NE(err(0).find("Started 9 background workers\n"), std::string::npos) << err(0);
  EXPECT_EQ(err(0).find("holding entity generation"), std::string::npos) << err(0);
  EXPECT_EQ(indexed_count(), 300);

  const std::optional<std::int64_t> captured_at_before = captured_at("U7");
  ASSERT_TRUE(captured_at_before);
  // A new note and an edited one, both newer than anything indexed.
  write_note("new", "NEW", "2025-05-05");
  write_note("p7", "U7", "2023-01-01");
  const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(2);
  fs::last_write_time(photos() / "new.md", later);
  fs::last_write_time(photos() / "p7.md", later);
  // A slow machine may take the two notes in one turn or in two.
  ASSERT_TRUE(eventually([&] {
    const auto edited = captured_at("U7");
    return captured_at("NEW").has_value() && edited && *edited < *captured_at_before;
  })) << err(0);
  // The line follows the commit that the reads above already see.
  EXPECT_TRUE(eventually([&] { return has(0, "] Re-indexed 2 files\n") || has(0, "] Re-indexed 1 files\n"); }))
      << err(0);
  EXPECT_EQ(indexed_count(), 301);

  // A deleted note keeps its row until the next full rebuild; the loop goes on
  // and takes the next new note.
  fs::remove(photos() / "p3.md");
  const std::size_t before = err(0).size();
  write_note("after", "AFTER", "2025-06-06");
  fs::last_write_time(photos() / "after.md", fs::file_time_type::clock::now() + std::chrono::seconds(4));
  ASSERT_TRUE(eventually([&] { return captured_at("AFTER").has_value(); })) << err(0);
  EXPECT_EQ(err(0).find("Error:", before), std::string::npos) << err(0);
  // The loop's passes print nothing of their progress: once a minute on a
  // real vault it would fill the terminal.
  EXPECT_EQ(err(0).find("  Scanning for new files...\n"), std::string::npos) << err(0);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
}

// A person's edit of config.json that names one feature: seen by the running
// daemon within seconds, and the features it leaves out keep their defaults,
// transcription among them, at once and at the next start.
TEST_F(OnboardedVault, AFeatureTurnedOnInTheFileIsSeenWhileRunningAndSwitchesNoOtherOff) {
  write_config(true);
  write_notes(1);
  // The daemon looks for workers switched on every half second, not every five.
  const pid_t first = start({}, std::nullopt, {"QM_DAEMON_FEATURE_WATCH_MS=500"});
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  EXPECT_NE(err(0).find("  [worker] gpu_scheduler \xe2\x80\x94 started\n"), std::string::npos) << err(0);
  EXPECT_NE(err(0).find("  [worker] voice_watcher \xe2\x80\x94 disabled\n"), std::string::npos) << err(0);

  const fs::path file = vault() / ".tallyfern" / "config.json";
  std::string text = slurp(file);
  const std::string unset = "\"features\": null";
  ASSERT_NE(text.find(unset), std::string::npos) << text;
  text.replace(text.find(unset), unset.size(), "\"features\": {\"capture_voice_memos\": true}");
  std::ofstream(file, std::ios::trunc) << text;
  ASSERT_TRUE(eventually([&] { return out(0).find("  [worker] voice_watcher \xe2\x80\x94 ") != std::string::npos; }))
      << out(0);
  EXPECT_EQ(out(0).find("gpu_scheduler \xe2\x80\x94 now disabled"), std::string::npos) << out(0);

  ::kill(first, SIGTERM);
  ASSERT_EQ(wait_exit(first), 0) << err(0);
  start();
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  EXPECT_NE(err(1).find("  [worker] gpu_scheduler \xe2\x80\x94 started\n"), std::string::npos) << err(1);
  EXPECT_EQ(err(1).find("voice_watcher \xe2\x80\x94 disabled"), std::string::npos) << err(1);
}

TEST_F(OnboardedVault, BeforeOnboardingItHoldsAndTheGateStartsTheIndexOnceOnboardingCompletes) {
  write_config(false);
  write_notes(20);
  start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  const std::string out = err(0);
  EXPECT_NE(out.find("Pre-onboarding: quillmoor_path=\"" + vault().string() +
                     "\" identity=none\nMode: HTTP-only (registry + workers skipped until onboarding finishes)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Skipping registry index (pre-onboarding)\n"), std::string::npos);
  EXPECT_NE(out.find("Migrations still pending \xe2\x80\x94 holding entity generation + workers.\n"
                     "HTTP API + photo server remain live so the app can drive the wizard.\n"),
            std::string::npos);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(has(0, "Setup gate cleared"));
  EXPECT_FALSE(index_file());
  // The hold as the desktop application sees it.
  const auto port = static_cast<std::uint16_t>(std::stoi(slurp(*port_file())));
  {
    OpenRequest status(port, "/status");
    ASSERT_TRUE(eventually([&] { return status.saw("\"workers_running\":false,\"worker_names\":[]"); }))
        << status.read();
  }
  OpenRequest progress(port, "/progress");
  ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); })) << progress.read();

  write_config(true);
  ASSERT_TRUE(eventually([&] { return has(0, "Started 9 background workers\n"); })) << err(0);
  EXPECT_TRUE(eventually([&] { return progress.saw("\"event\":\"daemon-workers-starting\""); })) << progress.read();
  EXPECT_TRUE(progress.saw(
      "\"event\":\"index-progress\",\"payload\":{\"message\":\"Indexed 20 items + 0 entities\",\"progress\":100}"))
      << progress.read();
  OpenRequest status(port, "/status");
  EXPECT_TRUE(eventually([&] { return status.saw("\"workers_running\":true"); })) << status.read();
  EXPECT_NE(err(0).find("Setup gate cleared \xe2\x80\x94 building registry + starting workers.\n"), std::string::npos);
  EXPECT_NE(err(0).find("  Indexed 20 items + 0 entities\n"), std::string::npos) << err(0);
  EXPECT_EQ(indexed_count(), 20);
}

// A settings file damaged while the daemon runs: /status and the log say
// which file it is and what is wrong with it, and the file stays as the
// person left it; a start with it refuses in the same words, writing
// nothing over it.
TEST_F(OnboardedVault, ADamagedSettingsFileIsReportedAndLeftAsItIs) {
  write_config(true);
  write_notes(1);
  const pid_t first = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  const fs::path file = vault() / ".tallyfern" / "config.json";
  const std::string good = slurp(file);
  const std::string damaged = good.substr(0, good.size() / 2);
  std::ofstream(file, std::ios::trunc) << damaged;
  const std::string told = "The settings file " + file.string() + " cannot be used (Failed to parse config file: ";
  std::string status;
  EXPECT_TRUE(eventually([&] { return (status = call("GET", "/status").body).find(told) != std::string::npos; }))
      << status;
  EXPECT_NE(status.find("\"settings_problem\":"), std::string::npos) << status;
  EXPECT_NE(slurp(dir_ / "data" / "Tallyfern" / "Logs" / "daemon.log").find(told), std::string::npos);
  EXPECT_EQ(slurp(file), damaged);
  ::kill(first, SIGTERM);
  ASSERT_EQ(wait_exit(first), 0) << err(0);

  EXPECT_EQ(wait_exit(start()), 1) << err(1);
  EXPECT_NE(err(1).find(told), std::string::npos) << err(1);
  EXPECT_NE(err(1).find("It is left as it is: correct it (its text in a text editor"), std::string::npos) << err(1);
  EXPECT_NE(err(1).find("Error: Failed to load config: Failed to parse config file: "), std::string::npos) << err(1);
  EXPECT_EQ(slurp(file), damaged);
}

// An index damaged while the daemon runs on it: `stats` from a terminal
// leaves the file to the daemon, which has it open, and says so; with no
// daemon running, `stats` sets it aside and makes it anew itself.
TEST_F(OnboardedVault, StatsLeavesADamagedIndexToTheDaemonThatRunsOnIt) {
  write_config(true);
  write_notes(3);
  const pid_t daemon = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0) && indexed_count() == 3; })) << err(0);
  const std::optional<fs::path> file = index_file();
  ASSERT_TRUE(file);
  // Held still with the file open, the daemon cannot find the damage itself
  // before `stats` does (its own look comes every 200 ms here).
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  {
    std::fstream damage(*file, std::ios::in | std::ios::out | std::ios::binary);
    damage << "not a database, not at all";
  }
  const std::string damaged = slurp(*file);
  const fs::path aside = file->string() + ".corrupt";
  const std::size_t i = started_.size();
  EXPECT_EQ(wait_exit(start({}, std::nullopt, {}, true, std::vector<std::string>{"stats"})), 1) << err(i);
  EXPECT_NE(err(i).find("Error: The vault's index " + file->string() +
                        " is damaged. The daemon of this vault (process " + std::to_string(daemon) + ") has it open"),
            std::string::npos)
      << err(i);
  EXPECT_EQ(out(i), "");
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_EQ(slurp(*file), damaged);
  EXPECT_TRUE(fs::exists(file->string() + "-wal"));

  ::kill(daemon, SIGKILL);
  (void)wait_exit(daemon);
  // With no daemon the damaged file is set aside and the new one, empty
  // until its rebuild, is rebuilt first: the report tells the vault's notes,
  // never an empty index, and the rebuild's words are on standard error.
  const std::size_t j = started_.size();
  EXPECT_EQ(wait_exit(start({}, std::nullopt, {}, true, std::vector<std::string>{"stats"})), 0) << err(j);
  EXPECT_NE(out(j).find("Registry Index Statistics"), std::string::npos) << out(j);
  EXPECT_NE(out(j).find("  Photos:      3\n"), std::string::npos) << out(j);
  EXPECT_EQ(out(j).find("Total:       0"), std::string::npos) << out(j);
  EXPECT_NE(err(j).find("The vault's index is rebuilt from your notes first"), std::string::npos) << err(j);
  EXPECT_TRUE(fs::exists(aside));
}

// `stats` run again and again while the daemon sets a damaged index aside
// and rebuilds it: each run gives the report or leaves the file to the
// daemon, never a failure of reading the file the rebuild replaced.
TEST_F(OnboardedVault, StatsDuringARebuildGivesTheReportOrLeavesItToTheDaemon) {
  write_config(true);
  write_notes(2000);
  const pid_t daemon = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0) && indexed_count() == 2000; }, 120s)) << err(0);
  const std::optional<fs::path> file = index_file();
  ASSERT_TRUE(file);
  const std::optional<qm::platform::FileId> damaged_file = qm::platform::file_id(*file);
  {
    std::fstream damage(*file, std::ios::in | std::ios::out | std::ios::binary);
    damage << "not a database, not at all";
  }
  int reports = 0, left = 0;
  const auto rebuilt = [&] {
    const auto now = qm::platform::file_id(*file);
    return now && now != damaged_file && indexed_count() == 2000;
  };
  for (int run = 0; run < 400 && !(reports > 0 && rebuilt()); ++run) {
    const std::size_t i = started_.size();
    const int status = wait_exit(start({}, std::nullopt, {}, true, std::vector<std::string>{"stats"}));
    if (status == 0 && out(i).find("Registry Index Statistics") != std::string::npos) {
      ++reports;
    } else {
      ASSERT_EQ(status, 1) << err(i);
      // Between the damaged file set aside and the new one in place, the
      // daemon is told to be rebuilding it.
      ASSERT_TRUE(has(i, "Error: The vault's index " + file->string() + " is damaged. The daemon of this vault") ||
                  has(i, "Error: " + std::string(qm::index::kIndexBeingRebuiltText)))
          << "run " << run << ": " << err(i);
      ++left;
    }
  }
  EXPECT_GT(left, 0) << "the damage was seen";
  EXPECT_GT(reports, 0) << "the rebuilt index was read";
  EXPECT_TRUE(rebuilt());
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(wait_exit(daemon), 0) << err(0);
}

// A note folder the daemon may not write, or one moved out of the vault:
// /status says so with what to do, and says nothing once it is mended.
TEST_F(OnboardedVault, AReadOnlyOrVanishedNoteFolderIsToldInStatusUntilMended) {
  write_config(true);
  write_notes(1);
  const fs::path notes = vault() / "Notes";
  fs::create_directories(notes);
  const pid_t daemon = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  std::string status;
  const auto told = [&](const std::string& what) {
    return eventually([&] { return (status = call("GET", "/status").body).find(what) != std::string::npos; });
  };
  const auto quiet = [&] {
    return eventually(
        [&] { return (status = call("GET", "/status").body).find("\"notes_problem\"") == std::string::npos; });
  };
  ASSERT_TRUE(quiet()) << status;
  if (::geteuid() == 0) {
    std::cout << "running as root, where every folder is writable: the read-only case is not tried\n";
  } else {
    // Given back however the checks end, so the fixture can remove it.
    struct Writable {
      fs::path folder;
      ~Writable() {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add, ec);
      }
    } given_back{notes};
    fs::permissions(notes, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(told("\"notes_problem\":\"Notes/ can't be written: " + notes.string() +
                     " is read-only for the daemon. Make it writable again (chmod u+w"))
        << status;
    fs::permissions(notes, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(quiet()) << status;
  }
  const fs::path away = dir_ / "Notes-away";
  fs::rename(notes, away);
  EXPECT_TRUE(told("\"notes_problem\":\"Notes/ is missing: " + notes.string() + " was moved or deleted. Move it back"))
      << status;
  fs::rename(away, notes);
  EXPECT_TRUE(quiet()) << status;
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(wait_exit(daemon), 0) << err(0);
}

TEST_F(OnboardedVault, AFileSizeLimitBelowTheIndexIsAnErrorItSaysNotADeath) {
  write_config(true);
  write_notes(300);
  // As `prlimit --fsize` gives it: the limit is inherited, the signal's
  // disposition is the program's own.
  const auto limited = [&](const std::vector<std::string>& extra) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 48 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const pid_t pid = start(extra, std::nullopt, fast_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return pid;
  };
  // One-shot and continuous alike end with the index's error, as on a full
  // disk, and never by SIGXFSZ.
  for (std::size_t run = 0; run < 2; ++run) {
    EXPECT_EQ(wait_exit(limited(run == 0 ? std::vector<std::string>{"--once"} : std::vector<std::string>{})), 1)
        << err(run);
    EXPECT_NE(err(run).find("\nError: The vault's index "), std::string::npos) << err(run);
    EXPECT_NE(err(run).find("registry_index.sqlite cannot be used: disk I/O error\n"), std::string::npos) << err(run);
    EXPECT_NE(err(run).find("see that its disk has room"), std::string::npos) << err(run);
  }
  // Room again: the next start builds the index whole.
  EXPECT_EQ(wait_exit(start({"--once"})), 0) << err(2);
  EXPECT_EQ(indexed_count(), 300);
}

TEST_F(OnboardedVault, AKilledStartUpBuildLeavesAWholeIndexAndRunsAgain) {
  write_config(true);
  write_notes(6000);
  const pid_t first = start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return has(0, "Building full index...\n"); })) << err(0);
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  const bool finished_first = has(0, "\nIndexed 6000 items\n");

  start({}, std::nullopt, fast_);
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  if (!finished_first) {
    EXPECT_NE(err(1).find("Building full index...\n"), std::string::npos) << err(1);
    EXPECT_NE(err(1).find("\nIndexed 6000 items\n"), std::string::npos) << err(1);
  }
  EXPECT_EQ(indexed_count(), 6000);
}

// A recovery of a damaged index killed part way leaves its new file, and
// that file's own rebuild, beside the index: the next start removes them.
TEST_F(OnboardedVault, WhatAKilledIndexRecoveryLeftGoesAtTheNextStart) {
  write_config(true);
  write_notes(3);
  ASSERT_EQ(wait_exit(start({"--once"})), 0) << err(0);
  ASSERT_TRUE(index_file());
  std::vector<fs::path> left;
  for (std::string_view file : {".recovering", ".recovering.rebuild"})
    for (std::string_view suffix : {"", "-wal", "-shm"})
      left.push_back(index_file()->string() + std::string(file) + std::string(suffix));
  for (const fs::path& path : left) std::ofstream(path) << "half a rebuild";

  EXPECT_EQ(wait_exit(start({"--once"})), 0) << err(1);
  for (const fs::path& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(indexed_count(), 3);
}

// One second of silence as 16 kHz mono 16-bit WAV.
std::string silent_wav() {
  auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  const std::uint32_t data = 32000;
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) +
         le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

TEST_F(OnboardedVault, AnAbortStopsTheRunningTranscriptionAndItsCancelStands) {
  write_config(true, "pocketsphinx-en-us");
  const fs::path audio = vault() / "Media" / "memo.wav";
  fs::create_directories(audio.parent_path());
  std::ofstream(audio, std::ios::binary) << silent_wav();
  const fs::path note = vault() / "Registry" / "alice" / "voice" / "memo.md";
  fs::create_directories(note.parent_path());
  std::ofstream(note) << "---\nstatus: done\naudio_status: done\nsource_file: " << audio.string()
                      << "\ntranscription: old words\nvoice_source: app_recorded\n---\n\nA memo.\n";
  // The engine speaks slowly: forty segments, a quarter second apart.
  std::string events;
  for (int i = 0; i < 40; ++i) {
    if (i) events += ",";
    events += R"("{\"type\":\"segment\",\"start\":)" + std::to_string(i) + R"(,\"end\":)" + std::to_string(i + 1) +
              R"(,\"text\":\" word\"}")";
  }
  const fs::path script = dir_ / "scenario.json";
  std::ofstream(script) << R"({"transcribe": [{"events": [)" << events << R"(], "delay_ms": 250}]})";
  std::vector<std::string> env = fast_;
  env.push_back("VUDU_SCRIPT=" + script.string());
  start({}, std::nullopt, env);
  ASSERT_TRUE(eventually([&] { return listening(0) && has(0, "Indexed 1 items"); })) << err(0);
  const auto port = static_cast<std::uint16_t>(std::stoi(slurp(*port_file())));
  auto post = [&](const std::string& target, const std::string& body) {
    auto r = qm::http::loopback_request(
        port, qm::http::ClientRequest{"POST", target, {{"Content-Type", "application/json"}}, body}, 20s);
    return r ? r->body : r.error().display();
  };
  const std::string path_body = R"({"file_path":")" + note.string() + R"("})";

  EXPECT_EQ(post("/transcriptions/force-retranscribe", path_body), R"({"ok":true,"queued":true})");
  ASSERT_TRUE(eventually([&] { return has(0, "First segment received from Vudu"); })) << err(0);
  EXPECT_EQ(post("/transcriptions/abort", path_body), R"({"ok":true})");
  ASSERT_TRUE(eventually([&] { return has(0, "Transcription of " + note.string() + " stopped: it was cancelled"); }))
      << err(0);
  ASSERT_TRUE(eventually([&] { return has(0, "GPU scheduler: Whisper failed memo.md: Cancelled"); })) << err(0);
  const std::string text = slurp(note);
  EXPECT_NE(text.find("audio_status: cancelled\n"), std::string::npos) << text;
  EXPECT_NE(text.find("transcription_error: Cancelled by user\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("lock:"), std::string::npos) << text;
  EXPECT_FALSE(has(0, "Transcription returned successfully")) << err(0);
  EXPECT_TRUE(fs::exists(audio));
}

TEST_F(DaemonProcess, OnAFreshHomeItBootstrapsAVaultAndAnswersForIt) {
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);

  fs::create_directories(dir_ / "home");
  // The start-up build waits for this test's subscription to /progress.
  start({}, std::nullopt, {"QM_DAEMON_STARTUP_HOLD_MS=60000"}, false,
        std::vector<std::string>{"daemon", "--port", std::to_string(port)});
  const std::string listen_line = "listening on http://127.0.0.1:" + std::to_string(port) + "\n";
  ASSERT_TRUE(eventually([&] { return err(0).find(listen_line) != std::string::npos; })) << err(0);
  OpenRequest progress(port, "/progress");
  ASSERT_TRUE(eventually([&] { return progress.saw("text/event-stream"); })) << progress.read();
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);

  const fs::path vault = dir_ / "home" / "Tallyfern";
  const std::string out = err(0);
  EXPECT_NE(out.find("Fresh install detected \xe2\x80\x94 bootstrapping defaults:\n  folder:   " + vault.string() +
                     "\n  identity: ada-personal (Ada (Personal))\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Bootstrap complete.\n\nTallyfern Daemon\nRegistry: " + (vault / "Registry").string() +
                     "\nIdentity: ada-personal\nMode: continuous\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nIndexed 0 items\n"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(vault / "Notes" / "todos" / "inbox.md"));
  EXPECT_TRUE(fs::is_regular_file(vault / ".claude" / "skills" / "tallyfern" / "SKILL.md"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "config" / "Tallyfern" / "config.json"));

  // The whole start-up build, first step to last, on the event stream.
  const std::string first = R"("event":"index-progress","payload":{"message":"Preparing index...","progress":0})";
  const std::string last =
      R"("event":"index-progress","payload":{"message":"Indexed 0 items + 0 entities","progress":100})";
  ASSERT_TRUE(eventually([&] { return progress.saw(last); })) << progress.read();
  const std::string& events = progress.read();
  ASSERT_NE(events.find(first), std::string::npos) << events;
  EXPECT_LT(events.find(first), events.find(R"("message":"Scanning directories...")"));
  EXPECT_LT(events.find(R"("message":"Scanning directories...")"), events.find(last));

  // GET /status answers for the vault the bootstrap made.
  OpenRequest status(port, "/status");
  EXPECT_TRUE(eventually([&] { return status.saw(R"("vault_path":")" + vault.string() + "\""); })) << status.read();
  EXPECT_TRUE(status.read().starts_with("HTTP/1.1 200")) << status.read();
}

// What holds the person's credentials and data is theirs alone after a start:
// the configuration, the index, the port file and the logs, each file 0600 in
// a 0700 folder, also where an older build left them readable by others.
TEST_F(DaemonProcess, AfterAStartItsFilesAreTheUsersAlone) {
  fs::create_directories(dir_ / "home");
  const fs::path logs = dir_ / "data" / "Tallyfern" / "Logs";
  const fs::path config_dir = dir_ / "config" / "Tallyfern";
  fs::create_directories(logs);
  fs::create_directories(config_dir);
  { std::ofstream(logs / "daemon.log") << "an older run\n"; }
  const auto loose = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(logs / "daemon.log", loose);
  for (const fs::path& folder : {logs, config_dir})
    fs::permissions(folder, loose | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  const pid_t pid =
      start({}, std::nullopt, {}, false, std::vector<std::string>{"daemon", "--port", std::to_string(free_port())});
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(port_file());
  const fs::path cache = port_file()->parent_path();
  ASSERT_TRUE(eventually([&] { return fs::exists(cache / "registry_index.sqlite-wal"); }));

  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto file_mode = fs::perms::owner_read | fs::perms::owner_write;
  for (const fs::path& file :
       {config_dir / "config.json", *port_file(), cache / "registry_index.sqlite", cache / "registry_index.sqlite-wal",
        cache / "registry_index.sqlite-shm", logs / "daemon.log"}) {
    EXPECT_EQ(mode(file), file_mode) << file;
  }
  for (const fs::path& folder : {config_dir, dir_ / "data" / "Tallyfern" / "Cache", cache, logs}) {
    EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0) << err(0);
}

// As `scripts/run` twice and then `daemon --once`, on a fresh home with the
// person's own terminal: the first daemon makes the vault, each later start
// replaces the one before, and the terminal shows the start-up, not the log.
TEST_F(DaemonProcess, OnAFreshHomeEachStartReplacesTheDaemonBeforeAndTheTerminalStaysQuiet) {
  fs::create_directories(dir_ / "home");
  const std::vector<std::string> quiet = {"QM_LOG"};
  const std::uint16_t first_port = free_port();
  const pid_t first =
      start({}, std::nullopt, quiet, false, std::vector<std::string>{"daemon", "--port", std::to_string(first_port)});
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);

  const fs::path vault = dir_ / "home" / "Tallyfern";
  const std::string screen = err(0);
  const std::string banner = "Bootstrap complete.\n\nTallyfern Daemon\nRegistry: " + (vault / "Registry").string() +
                             "\nIdentity: ada-personal\nMode: continuous\n\n";
  EXPECT_TRUE(screen.starts_with("Fresh install detected")) << screen;
  EXPECT_NE(screen.find(banner), std::string::npos) << screen;
  EXPECT_NE(screen.find("HTTP API + photo server listening on http://127.0.0.1:" + std::to_string(first_port) + "\n"),
            std::string::npos)
      << screen;
  // No log line below a warning, none with a time stamp, and a fresh vault
  // has nothing to warn about.
  EXPECT_EQ(screen.find("info:"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(" INFO "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Z  WARN"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("warning: "), std::string::npos) << screen;
  // The log file has it all.
  const fs::path log = dir_ / "data" / "Tallyfern" / "Logs" / "daemon.log";
  ASSERT_TRUE(eventually([&] {
    return slurp(log).find("[DAEMON_START] pid=" + std::to_string(first)) != std::string::npos;
  })) << slurp(log);
  EXPECT_NE(slurp(log).find(" INFO quillmoor::"), std::string::npos) << slurp(log);

  // The second start finds the first, in the vault the first one made.
  const pid_t second =
      start({}, std::nullopt, quiet, false, std::vector<std::string>{"daemon", "--port", std::to_string(free_port())});
  EXPECT_EQ(wait_exit(first), 0) << err(0);
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  EXPECT_EQ(err(1).find("Fresh install detected"), std::string::npos) << err(1);
  EXPECT_NE(err(1).find("warning: one daemon per vault: stopped 1 earlier daemon(s) of this vault\n"),
            std::string::npos)
      << err(1);

  // A one-shot run replaces the running daemon too, and ends by itself.
  EXPECT_EQ(wait_exit(start({"--once"}, std::nullopt, quiet, false)), 0) << err(2);
  EXPECT_EQ(wait_exit(second), 0) << err(1);
  EXPECT_NE(err(2).find("one daemon per vault: stopped 1 earlier daemon(s) of this vault"), std::string::npos)
      << err(2);
  EXPECT_TRUE(err(2).ends_with("\nDone.\n")) << err(2);
}

}  // namespace

// `transcribe` through the daemon with real speech (flite), the speech engine
// and the vault of a fresh home: first through a daemon started the way
// scripts/run starts it, then with none running, when the command starts one
// that ends itself once idle.
class TranscribeThroughDaemon : public DaemonProcess {
 protected:
  fs::path vault() const { return dir_ / "home" / "Tallyfern"; }
  // A daemon the command starts ends after five idle seconds rather than thirty.
  const std::vector<std::string> env_ = {"QM_DAEMON_IDLE_STEP_MS=100", "QM_DAEMON_WATCH_INTERVAL_MS=200",
                                         "QM_TRANSCRIBE_IDLE_SHUTDOWN_SECS=5"};

  fs::path speech(const std::string& name, const std::string& words) {
    const fs::path wav = dir_ / name;
    EXPECT_TRUE(qm::testing::make_speech(wav, words));
    return wav;
  }
  // The command, run to its end: its index among the started processes.
  std::size_t transcribe(const fs::path& wav) {
    const std::size_t i = started_.size();
    const pid_t pid = start({}, std::nullopt, env_, false, std::vector<std::string>{"transcribe", wav.string()});
    EXPECT_EQ(wait_exit(pid, 120s), 0) << err(i);
    return i;
  }
  std::vector<fs::path> imported_notes() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(vault() / "Registry", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with("import-")) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string transcript_of(const fs::path& note) {
    auto fm = qm::models::extract_transcription_text(slurp(note));
    return fm && fm->transcription ? *fm->transcription : std::string("(none)");
  }
  // A fresh home's first start makes the vault; its speech model is then
  // set to the one this machine has, with what `more` changes.
  void make_vault_with_local_speech(const std::function<void(qm::models::AppConfig&)>& more = {}) {
    fs::create_directories(dir_ / "home");
    ASSERT_EQ(wait_exit(start({"--once"}, std::nullopt, env_, false)), 0) << err(0);
    const fs::path config_file = dir_ / "config" / "Tallyfern" / "config.json";
    auto config = qm::codec::read_from_text<qm::models::AppConfig>(slurp(config_file));
    ASSERT_TRUE(config) << config.error().display();
    config->whisper_model = "pocketsphinx-en-us";
    if (more) more(*config);
    std::ofstream(config_file, std::ios::trunc) << qm::codec::to_json_text(*config, qm::json::Layout::pretty);
  }
  // Daemons of this test's home, by their folder: a handle on each, taken
  // while it is certainly one of them.
  std::vector<qm::platform::ProcessHandle> home_daemons() const {
    const auto of_home = [&](const qm::platform::ProcessFacts& p) {
      return p.cmdline.size() > 1 && p.cmdline[1] == "daemon" && p.cwd &&
             p.cwd->string().starts_with(dir_.path().string());
    };
    std::vector<qm::platform::ProcessHandle> out;
    for (const qm::platform::ProcessFacts& p : qm::platform::process_snapshot())
      if (of_home(p))
        if (auto handle = qm::testing::handle_if_still(p.pid, of_home)) out.push_back(std::move(*handle));
    return out;
  }
};

TEST_F(TranscribeThroughDaemon, PrintsTheTranscriptKeepsTheNoteAndStartsADaemonThatEndsWhenIdle) {
  ASSERT_NO_FATAL_FAILURE(make_vault_with_local_speech());

  const pid_t daemon = start({}, std::nullopt, env_, false, std::vector<std::string>{"daemon"});
  ASSERT_TRUE(eventually([&] { return listening(1); })) << err(1);
  const std::string port = slurp(*port_file());

  const fs::path milk = speech("milk.wav", "please remember to buy milk and bread on the way home");
  const std::size_t first = transcribe(milk);
  const std::string head =
      "Transcribing: " + milk.string() + "\nUsing the running daemon (http://127.0.0.1:" + port + ").\n";
  EXPECT_NE(err(first).find(head + "Imported into the library; transcribing\u2026\n"), std::string::npos) << err(first);
  EXPECT_NE(out(first).find("milk and bread"), std::string::npos) << out(first) << err(first);
  ASSERT_EQ(imported_notes().size(), 1u);
  const fs::path note = imported_notes()[0];
  EXPECT_EQ(out(first), transcript_of(note) + "\n");

  // The same recording again: read from the library, nothing imported.
  const std::size_t second = transcribe(milk);
  EXPECT_TRUE(err(second).ends_with(head + "Already imported: " + note.string() +
                                    "\nTo transcribe it again: quillmoor_daemon force-retranscribe " + milk.string() +
                                    "\n"))
      << err(second);
  EXPECT_EQ(out(second), out(first));
  EXPECT_EQ(imported_notes().size(), 1u);

  // No daemon running: the command starts one, which ends once idle.
  ::kill(daemon, SIGTERM);
  ASSERT_EQ(wait_exit(daemon), 0) << err(1);
  const fs::path call = speech("call.wav", "call the dentist tomorrow morning");
  const std::size_t third = transcribe(call);
  EXPECT_NE(err(third).find("\nStarted a background daemon (http://127.0.0.1:"), std::string::npos) << err(third);
  EXPECT_NE(out(third).find("dentist"), std::string::npos) << out(third) << err(third);
  ASSERT_EQ(imported_notes().size(), 2u);
  auto started = home_daemons();
  ASSERT_EQ(started.size(), 1u);
  const qm::platform::ProcessHandle& background = keep(std::move(started[0]));  // stopped at the end whatever happens
  EXPECT_TRUE(eventually([&] { return background.has_exited(); }, 90s));
  EXPECT_FALSE(port_file());
}

// With the speech beta on, the speech recognition helper beside a copy of
// the daemon transcribes the recording; when it fails, the speech engine
// does.
TEST_F(TranscribeThroughDaemon, WithTheSpeechBetaTheHelperBesideTheDaemonTranscribesFirst) {
  // The daemon looks beside its own executable: a copy, not a link, in a
  // folder of the test's with the helper, the speech engine and its models.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const fs::path programs = fs::path(qm::build_paths::daemon_program()).parent_path();
  fs::copy_file(qm::build_paths::daemon_program(), bin / "quillmoor_daemon");
  fs::copy_file(programs / "vudu", bin / "vudu");
  fs::copy_file(qm::build_paths::standin_speech_transcribe(), bin / "speech_transcribe");
  fs::create_directory_symlink(programs / "models", bin / "models");
  exe_ = bin / "quillmoor_daemon";

  ASSERT_NO_FATAL_FAILURE(
      make_vault_with_local_speech([](qm::models::AppConfig& config) { config.use_apple_speech_beta = true; }));
  // The helper answers as the daemon's environment tells it.
  const fs::path args = dir_ / "helper-args";
  auto serve = [&](std::vector<std::string> helper_env) {
    std::vector<std::string> env = env_;
    env.push_back("SPEECH_TRANSCRIBE_STANDIN_ARGS=" + args.string());
    env.insert(env.end(), helper_env.begin(), helper_env.end());
    const std::size_t i = started_.size();
    const pid_t pid = start({}, std::nullopt, env, false, std::vector<std::string>{"daemon"});
    EXPECT_TRUE(eventually([&] { return listening(i); })) << err(i);
    return pid;
  };
  pid_t daemon = serve({});
  const fs::path milk = speech("milk.wav", "please remember to buy milk and bread on the way home");
  const std::size_t first = transcribe(milk);
  EXPECT_EQ(out(first), "heard by the speech helper\n") << err(first);
  EXPECT_TRUE(slurp(args).ends_with(" auto\n")) << slurp(args);
  ::kill(daemon, SIGTERM);
  ASSERT_EQ(wait_exit(daemon), 0);

  // A helper that fails: the speech engine hears the words.
  daemon = serve({"SPEECH_TRANSCRIBE_STANDIN_EXIT=1", "SPEECH_TRANSCRIBE_STANDIN_ERR=no recogniser"});
  const fs::path call = speech("call.wav", "call the dentist tomorrow morning");
  const std::size_t second = transcribe(call);
  EXPECT_NE(out(second).find("dentist"), std::string::npos) << out(second) << err(second);
  const std::string log = slurp(dir_ / "data" / "Tallyfern" / "Logs" / "daemon.log");
  EXPECT_NE(log.find("speech_transcribe helper exited with exit status: 1: no recogniser, falling back to whisper"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Apple Speech backend failed for "), std::string::npos);
  ::kill(daemon, SIGTERM);
  EXPECT_EQ(wait_exit(daemon), 0);
}
