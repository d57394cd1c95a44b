#include "desktop-app/windows/startup_setup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <fstream>
#include <thread>

#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "platform/folders.h"
#include "platform/testing/temp_dir.h"
#include "platform/error.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

std::string app_log_text() { return TempDir::read(app_log_path()); }

TEST(StartupFit, TheMainWindowIsFittedOnItsWorkArea) {
  struct Case {
    std::string name;
    WindowMetrics metrics;
    std::optional<Size> size;
    std::optional<Point> position;
  };
  const Case cases[] = {
      {"too large for the work area",
       {.scale = 1.0,
        .work_position = Point{0, 0},
        .work_size = Size{1366, 728},
        .inner = Size{1600, 1000},
        .outer = Size{1616, 1039}},
       Size{1350, 689},
       Point{0, 0}},
      {"too small: grows and is centred in the work area",
       {.scale = 1.0,
        .work_position = Point{100, 50},
        .work_size = Size{2560, 1400},
        .inner = Size{600, 400},
        .outer = Size{600, 400}},
       Size{720, 528},
       Point{1020, 486}},
      {"fits, on a screen of scale 2",
       {.scale = 2.0,
        .work_position = Point{0, 0},
        .work_size = Size{3840, 2160},
        .inner = Size{2160, 1520},
        .outer = {}},
       std::nullopt,
       std::nullopt},
      {"no monitor: the size stands",
       {.scale = {}, .work_position = {}, .work_size = {}, .inner = Size{600, 400}, .outer = {}},
       std::nullopt,
       std::nullopt},
      {"nothing reported: 1080x760 assumed", {}, std::nullopt, std::nullopt},
      {"a work area narrower than the frame leaves the minimum",
       {.scale = 1.0,
        .work_position = Point{0, 0},
        .work_size = Size{10, 900},
        .inner = Size{800, 600},
        .outer = Size{820, 640}},
       Size{720, 600},
       Point{0, 130}},
  };
  for (const Case& c : cases) {
    const WindowFit fit = fit_main_window(c.metrics);
    EXPECT_EQ(fit.size, c.size) << c.name;
    EXPECT_EQ(fit.position, c.position) << c.name;
    EXPECT_EQ(fit.log_line.has_value(), c.size.has_value()) << c.name;
  }
  EXPECT_EQ(fit_main_window(cases[0].metrics).log_line,
            "inner 1600x1000 + frame 16x39 would not fit work area 1366x728; opening 1350x689");
}

// Every step of the set-up, recorded in the order it ran.
struct Recorder {
  std::vector<std::string> steps;
  StartupSteps make(bool primary, const TempDir& tmp) {
    StartupSteps s;
    s.primary = primary;
    s.arguments = primary ? std::vector<std::string>{} : std::vector<std::string>{"--vault=" + (tmp / "v").string()};
    s.vault = primary ? home_product_dir() : tmp / "v";
    s.local_dir = tmp / "local";
    s.exe_dir = tmp / "bin";
    s.window_record = tmp / "windows" / "key.json";
    s.pid = 42;
    const auto note = [this](std::string what) { return [this, what] { steps.push_back(what); }; };
    s.has_main_window = [] { return true; };
    s.set_main_title = [this](std::string_view title) { steps.push_back("title " + std::string(title)); };
    s.attach_mic_permission = note("mic");
    s.main_metrics = [] {
      return WindowMetrics{.scale = 1.0,
                           .work_position = Point{0, 0},
                           .work_size = Size{1366, 728},
                           .inner = Size{1600, 1000},
                           .outer = Size{1616, 1039}};
    };
    s.set_main_inner_size = [this](Size z) { steps.push_back(fmt::format("size {}x{}", z.width, z.height)); };
    s.move_main = [this](Point p) { steps.push_back(fmt::format("move {},{}", p.x, p.y)); };
    s.centre_main = note("centre");
    s.main_handle = [] { return std::int64_t{77}; };
    s.remove_update_leftovers = [this](const auto&) { steps.push_back("leftovers"); };
    s.start_quit_listener = note("quit listener");
    s.start_reopen_vault_windows = note("reopen");
    s.has_account_service = [] { return true; };
    s.start_data_session_keeper = note("data session");
    s.bind_update_library = note("bind updates");
    s.start_update_watcher = note("update watcher");
    s.install_tray = note("tray");
    s.start_daemon_watchdog = note("watchdog");
    return s;
  }
};

TEST(StartupSetup, ThePrimaryCopyRunsEveryStepInOrder) {
  TempDir tmp;
  Recorder r;
  fs::remove(app_log_path());
  run_start_up(r.make(true, tmp));
  EXPECT_EQ(r.steps, (std::vector<std::string>{"leftovers", "title " + vault_window_title(home_product_dir()), "mic",
                                               "quit listener", "size 1350x689", "move 0,0", "reopen", "data session",
                                               "bind updates", "update watcher", "tray", "watchdog"}));
  EXPECT_EQ(TempDir::read(tmp / "windows" / "key.json"),
            R"({"vault":")" + home_product_dir().string() +
                R"(","pid":42,"hwnd":77,"primary":true,"build":"2026.11.21.1230"})");
  EXPECT_FALSE(fs::exists(tmp / "windows" / "key.json.tmp"));
  const std::string log = app_log_text();
  EXPECT_NE(log.find("[build] [fennick-windows-build 96dc05c7 next]"), std::string::npos) << log;
  EXPECT_NE(log.find("[window] inner 1600x1000 + frame 16x39 would not fit work area 1366x728; opening 1350x689"),
            std::string::npos);
  // The first start is stamped once.
  const fs::path stamp = first_seen_path(tmp / "local");
  const std::string first = TempDir::read(stamp);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first.find('\n'), std::string::npos);
  std::ofstream(stamp) << "12";
  run_start_up(r.make(true, tmp));
  EXPECT_EQ(TempDir::read(stamp), "12");
}

TEST(StartupSetup, AVaultWindowStartsOnlyTheWatchdog) {
  TempDir tmp;
  Recorder r;
  fs::remove(app_log_path());
  StartupSteps steps = r.make(false, tmp);
  steps.has_main_window = [] { return false; };
  steps.mic_log = [&](std::string_view line) { r.steps.push_back(std::string(line)); };
  run_start_up(steps);
  EXPECT_EQ(r.steps,
            (std::vector<std::string>{"no webview window named 'main' — permission handler NOT attached", "watchdog"}));
  EXPECT_NE(app_log_text().find("[windows] vault window for " + (tmp / "v").string()), std::string::npos);
  EXPECT_NE(TempDir::read(tmp / "windows" / "key.json").find(R"("hwnd":0,"primary":false)"), std::string::npos);
}

// Each window's title names its vault, the home folder written "~".
TEST(StartupSetup, EachWindowsTitleNamesItsVault) {
  const std::string home = app_home_dir().string();
  EXPECT_EQ(vault_window_title(home_product_dir()), "Tallyfern \u2014 ~/Tallyfern");
  EXPECT_EQ(vault_window_title(app_home_dir() / "Other vault/"), "Tallyfern \u2014 ~/Other vault");
  EXPECT_EQ(vault_window_title(home + "-not-home/Vault"), "Tallyfern \u2014 " + home + "-not-home/Vault");
  EXPECT_EQ(vault_window_title("/srv/vaults/Home"), "Tallyfern \u2014 /srv/vaults/Home");
  TempDir tmp;
  Recorder r;
  run_start_up(r.make(false, tmp));
  ASSERT_FALSE(r.steps.empty());
  EXPECT_EQ(r.steps[0], "title Tallyfern \u2014 " + (tmp / "v").string());
}

// A writer killed between its write and its rename leaves its temporary
// file; the start removes those of writers that are gone, in the vault's
// settings folder and anywhere in the private folder, and nothing else.
TEST(StartupSetup, UnfinishedFilesOfKilledWritersGoAtTheStart) {
  TempDir tmp;
  Recorder r;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(running, 0);
  const fs::path settings = tmp / "v" / ".tallyfern", receipts = *platform::daemon_private_folder() / "receipts" / "k1";
  const std::string dead = std::to_string(gone), live = std::to_string(running);
  const std::vector<fs::path> removed = {settings / (".config.json." + dead + ".1.tmp"),
                                         receipts / (".browser-handover.seal." + dead + ".1.tmp")};
  const std::vector<fs::path> kept = {settings / (".config.json." + live + ".2.tmp"), settings / "config.json.tmp",
                                      receipts / (".browser-handover.seal." + live + ".1.tmp"),
                                      receipts / "browser-handover.seal"};
  for (const auto& paths : {removed, kept}) {
    for (const fs::path& path : paths) {
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }
  }
  run_start_up(r.make(false, tmp));
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  for (const fs::path& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_NE(app_log_text().find("[launch] removed 2 unfinished file(s) left by a killed writer"), std::string::npos);
  fs::remove_all(receipts);
}

TEST(StartupSetup, TheLogIsRolledOnlyWhenOver32MiB) {
  for (const std::uintmax_t size : {kLogRollBytes, kLogRollBytes + 1}) {
    fs::remove(app_log_path());
    fs::remove(app_log_path().string() + ".old");
    fs::create_directories(app_log_path().parent_path());
    std::ofstream(app_log_path()).close();
    fs::resize_file(app_log_path(), size);  // sparse: no 32 MiB written
    roll_app_log();
    const bool rolled = size > kLogRollBytes;
    EXPECT_EQ(fs::exists(app_log_path().string() + ".old"), rolled) << size;
    if (rolled) {
      EXPECT_NE(app_log_text().find("[log] rolled 33554433 bytes to Tallyfern.log.old"), std::string::npos);
    } else {
      EXPECT_EQ(fs::file_size(app_log_path()), kLogRollBytes);
    }
  }
  fs::remove(app_log_path().string() + ".old");
}

TEST(StartupSetup, AClosedWindowIsHeldBack) {
  struct Case {
    std::string label;
    bool vault_window, explained, page_answers;
    CloseOutcome outcome;
    std::string done;
  };
  const Case cases[] = {
      {"listen", false, false, true, CloseOutcome::cancel_listen, "cancel"},
      {"main", true, false, true, CloseOutcome::quit, "quit"},
      {"main", false, true, true, CloseOutcome::hide, "hide main"},
      {"main", false, false, true, CloseOutcome::asked_page, "app:first-close"},
      {"main", false, false, false, CloseOutcome::hide, "app:first-close hide main"},
  };
  for (const Case& c : cases) {
    std::string done;
    const auto add = [&done](std::string what) {
      if (!done.empty()) done += " ";
      done += what;
    };
    CloseSteps steps{.vault_window = c.vault_window,
                     .close_explained = [&] { return c.explained; },
                     .cancel_listen = [&] { add("cancel"); },
                     .quit = [&] { add("quit"); },
                     .hide = [&](std::string_view label) { add("hide " + std::string(label)); },
                     .ask_page_first_close =
                         [&] {
                           add("app:first-close");
                           return c.page_answers;
                         }};
    EXPECT_EQ(window_closing(c.label, steps), c.outcome) << c.done;
    EXPECT_EQ(done, c.done);
  }
  EXPECT_NE(app_log_text().find("[tray] could not ask the page to explain the close — hiding anyway"),
            std::string::npos);
}

TEST(StartupThreads, TheRestoreListReopensOnlyVaultFoldersOnce) {
  TempDir tmp;
  const fs::path vault = tmp / "Books";
  fs::create_directories(vault / ".tallyfern");
  fs::create_directories(tmp / "plain");
  const fs::path failing = tmp / "Failing";
  fs::create_directories(failing / "Registry");
  const fs::path list = tmp.write("restore.list", "\n  " + (tmp / "gone").string() + "\n" + vault.string() + "  \n" +
                                                      (tmp / "plain").string() + "\n" + failing.string());
  fs::remove(app_log_path());
  std::vector<fs::path> opened;
  const auto open = [&](const fs::path& folder) -> qm::Result<void> {
    opened.push_back(folder);
    if (folder == failing) return qm::fail(std::string("no copy started"));
    return {};
  };
  reopen_vault_windows(list, open, std::chrono::milliseconds(1));
  EXPECT_EQ(opened, (std::vector<fs::path>{vault, failing}));
  EXPECT_FALSE(fs::exists(list));
  const std::string log = app_log_text();
  EXPECT_NE(log.find("[windows] not reopening " + (tmp / "gone").string() + ": the folder is gone or not ours"),
            std::string::npos);
  EXPECT_NE(log.find("[windows] not reopening " + (tmp / "plain").string()), std::string::npos);
  EXPECT_NE(log.find("[windows] could not reopen " + failing.string() + ": no copy started"), std::string::npos);
  opened.clear();
  reopen_vault_windows(list, open, std::chrono::milliseconds(1));  // no list: nothing
  EXPECT_TRUE(opened.empty());
}

TEST(StartupThreads, TheKeeperAndTheUpdateWatcherWakeOnTheirPeriods) {
  int handed = 0, checks = 0, wakes = 0;
  keep_data_session([&] { ++handed; }, [&] { return handed < 3; }, std::chrono::milliseconds(1));
  EXPECT_EQ(handed, 3);  // the first at once, then after each period
  // Not ready for two wakes, then the checks start once and the watcher ends.
  watch_for_update_start([&] { return ++wakes > 2; }, [&] { ++checks; }, [] { return true; },
                         std::chrono::milliseconds(1));
  EXPECT_EQ(wakes, 3);
  EXPECT_EQ(checks, 1);
  FirstRunFacts facts{.first_run_done = true, .setup_skipped = true, .vault_is_ours = true};
  EXPECT_TRUE(first_run_over(facts));
  facts.setup_skipped = false;
  EXPECT_FALSE(first_run_over(facts));
  facts.setup_answered = true;
  EXPECT_TRUE(first_run_over(facts));
  facts.first_run_done = false;
  EXPECT_FALSE(first_run_over(facts));
  facts.first_run_done = true;
  facts.vault_is_ours = false;
  EXPECT_FALSE(first_run_over(facts));
  // The product's condition: a fresh vault has not finished its first run
  // (one of the test's own: the process's default may have, in another test).
  TempDir fresh;
  const std::string vault = (fresh.path() / "vault").string();
  const char* argv[] = {"fennick_windows", "--vault", vault.c_str()};
  choose_vault_from_args(3, argv);
  EXPECT_FALSE(update_checks_may_start(true, false));
  EXPECT_FALSE(update_checks_may_start(false, false));
  choose_vault_from_args(0, nullptr);
}

TEST(StartupServices, ALongRequestWaitsUpToItsLimit) {
  http::Router router;
  auto slow = router.add(
      http::Method::post, "/demo/provision",
      {[](http::Request& q) {
         std::this_thread::sleep_for(std::chrono::milliseconds(q.body.find("slow") != std::string::npos ? 900 : 200));
         return http::Reply::json(R"({"ok":true})");
       },
       http::BodyUse::json});
  ASSERT_TRUE(slow);
  auto bad = router.add(http::Method::post, "/refused",
                        {[](http::Request&) { return http::Reply::json("{}", 500); }, http::BodyUse::json});
  ASSERT_TRUE(bad);
  TempDir tmp;
  testing::VaultDaemon daemon(tmp / "v", std::move(router));
  const auto port = app_read_daemon_port(tmp / "v");
  ASSERT_TRUE(port);
  json::Value body = json::Value::object();
  body["kind"] = json::Value("quick");
  EXPECT_EQ(post_json_long_wait(daemon_url(*port, "/demo/provision"), body, std::chrono::milliseconds(600)),
            R"({"ok":true})");
  body["kind"] = json::Value("slow");
  auto late = post_json_long_wait(daemon_url(*port, "/demo/provision"), body, std::chrono::milliseconds(400));
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().display().find("timed out"), std::string::npos) << late.error().display();
  auto refused = post_json_long_wait(daemon_url(*port, "/refused"), body, std::chrono::milliseconds(600));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("500"), std::string::npos) << refused.error().display();
  fs::remove_all(base::app_cache_dir() / "vaults");
}

TEST(StartupServices, RemovingAFileGivesTheFileSystemsError) {
  TempDir tmp;
  const fs::path file = tmp.write("a.old-1", "x");
  EXPECT_TRUE(remove_file_at(file));
  EXPECT_FALSE(fs::exists(file));
  auto again = remove_file_at(file);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "No such file or directory");
  fs::create_directories(tmp / "folder.old-2");
  EXPECT_FALSE(remove_file_at(tmp / "folder.old-2"));
  EXPECT_TRUE(fs::exists(tmp / "folder.old-2"));
}

}  // namespace
}  // namespace qm::desktop
