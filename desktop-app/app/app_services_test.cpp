#include "desktop-app/app/app_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include <fstream>

#include "core-lib/runtime/async.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/daemon_banner.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/spoken/listen_window.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "desktop-app/windows/tray_model.h"
#include "desktop-app/shell/null_shell.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "desktop-app/testing/chosen_vault.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

std::string services_log_text() { return qm::testing::TempDir::read(app_log_path()); }

// A shell with a tray and a window icon that keeps what the tray was given.
class TrayKeepingShell : public NullShell {
 public:
  bool has_tray(std::string_view) const override { return true; }
  std::optional<Picture> window_icon() const override { return Picture{16, 16, std::string(16 * 16 * 4, '\0')}; }
  void set_tray_menu(std::string_view, std::vector<TrayMenuEntry> entries) override {
    menus.push_back(std::move(entries));
  }
  void set_tray_tooltip(std::string_view, std::string tooltip) override { tooltips.push_back(std::move(tooltip)); }
  void set_tray_icon(std::string_view, Picture) override { ++icons; }
  bool window_ready(std::string_view) const override { return page_ready; }
  bool hide_window(std::string_view label) override {
    hidden.emplace_back(label);
    return true;
  }

  std::vector<std::vector<TrayMenuEntry>> menus;
  std::vector<std::string> tooltips;
  std::vector<std::string> hidden;
  int icons = 0;
  bool page_ready = true;
};

class AppServices : public ::testing::Test {
 protected:
  TrayKeepingShell shell;
  runtime::Runtime rt{1};
  daemon::Owned owned;
  pty::Session session;
  tray::Shown shown;
  AppContext app{shell, rt, owned, session, shown, "Tallyfern"};
  fs::path vault = home_product_dir();
  qm::testing::ScopedEnv env;
  qm::testing::SocketTempDir tmux;  // tmux's socket needs a short path

  void SetUp() override {
    env.set("TMUX_TMPDIR", tmux.path().string());
    fakes::make_ready_vault(vault);
  }
  void TearDown() override {
    shell_hooks() = {};
    *owned.banner.lock() = {};
    fs::remove_all(vault);
    fs::remove_all(base::app_cache_dir() / "vaults");
    fs::remove(close_explained_marker());
  }
};

TEST_F(AppServices, TheWatchdogsPassReachesTheTrayThroughTheEventLoopAndTheBanner) {
  testing::VaultDaemon daemon(vault, testing::VaultDaemon::answering("/status", R"({"pending_items":3})"));
  auto host = make_watchdog_host(app);
  const watchdog::PassOutcome pass = watchdog::run_pass(*host);
  EXPECT_EQ(pass.state, EngineState::working);
  EXPECT_FALSE(pass.restarted);
  // The same record the page's banner reads.
  EXPECT_EQ(owned.banner.lock()->answering, Answering::yes);
  ASSERT_EQ(shell.tooltips.size(), 1u);
  EXPECT_EQ(shell.tooltips[0], tray_tooltip(EngineState::working, 3));
  ASSERT_EQ(shell.menus.size(), 1u);
  EXPECT_EQ(shell.menus[0][0].text, *engine_state_words(EngineState::working, 3));
  EXPECT_EQ(shell.icons, 1);  // the badge's first count is drawn
  {
    std::lock_guard lock(shown.vaults_lock);
    ASSERT_EQ(shown.vaults.size(), 1u);
    EXPECT_EQ(shown.vaults[0].id, "vault-primary");
  }
  // Nothing changed: nothing posted.
  watchdog::run_pass(*host);
  EXPECT_EQ(shell.menus.size(), 1u);
  EXPECT_EQ(shell.icons, 1);
}

TEST_F(AppServices, TheUpdateBindingSetsTheTrayItemAndItsQuitRequestQuitsTheApp) {
  update::forget_update_binding_for_tests();
  update::BindOptions options = update_bind_options(app);
  qm::testing::TempDir local;
  options.local_dir = local.path();  // no feed configured: updates stay off
  update::bind_update_library(options);
  EXPECT_EQ(update_menu_item(shown), (tray::UpdateItem{decisions::update_menu_item(false).label, false}));
  options.set_update_item(true);
  EXPECT_EQ(update_menu_item(shown), (tray::UpdateItem{"Check for updates…", true}));

  wire_shell_hooks(app);
  ASSERT_TRUE(shell_hooks().check_for_updates_with_ui);
  ASSERT_TRUE(shell_hooks().update_cleanup);
  options.quit();
  EXPECT_EQ(shell.quit_code(), 0);
  EXPECT_NE(services_log_text().find("[tray] quit"), std::string::npos);
}

TEST_F(AppServices, ThePrimaryCopysSetUpRecordsItselfFitsItsWindowAndSetsTheUpdateItem) {
  update::forget_update_binding_for_tests();
  std::vector<std::string> done;
  MainWindowHooks main;
  main.exists = [] { return true; };
  main.set_title = [&](std::string_view title) { done.push_back("title " + std::string(title)); };
  main.metrics = [] {
    return WindowMetrics{.scale = 1.0,
                         .work_position = Point{0, 0},
                         .work_size = Size{1366, 728},
                         .inner = Size{1600, 1000},
                         .outer = Size{1616, 1039}};
  };
  main.set_inner_size = [&](Size size) { done.push_back(fmt::format("size {}x{}", size.width, size.height)); };
  main.move = [&](Point at) { done.push_back(fmt::format("move {},{}", at.x, at.y)); };
  auto keep = new_window_services();
  StartupSteps steps = app_startup_steps(app, true, main, *keep);
  // The threads and the listener of a running copy stay out of the test.
  steps.start_quit_listener = {};
  steps.start_reopen_vault_windows = {};
  steps.start_update_watcher = {};
  steps.start_daemon_watchdog = {};
  run_start_up(steps);

  EXPECT_EQ(done,
            (std::vector<std::string>{"title " + vault_window_title(home_product_dir()), "size 1350x689", "move 0,0"}));
  ASSERT_TRUE(steps.window_record.has_value());
  const std::string record = qm::testing::TempDir::read(*steps.window_record);
  EXPECT_NE(record.find("\"primary\":true"), std::string::npos) << record;
  EXPECT_NE(record.find(fmt::format("\"pid\":{}", ::getpid())), std::string::npos) << record;
  // No feed configured: updates stay off and the tray's item says so.
  EXPECT_EQ(update_menu_item(shown), (tray::UpdateItem{decisions::update_menu_item(false).label, false}));
  const std::string log = services_log_text();
  EXPECT_NE(log.find("[updates] updates are OFF: no update feed is configured"), std::string::npos);
  EXPECT_NE(log.find("[mic] microphone permission handler attached"), std::string::npos);
  EXPECT_NE(log.find("[tray] could not install the tray: tray: this shell has no tray"), std::string::npos);
  fs::remove(*steps.window_record);
}

TEST_F(AppServices, TheFirstCloseOfTheMainWindowAsksThePageThenItOnlyHides) {
  app_window_closing(app, "main");
  ASSERT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.events()[0].name, "app:first-close");
  EXPECT_EQ(shell.events()[0].window, "main");
  EXPECT_TRUE(shell.hidden.empty());

  fs::create_directories(close_explained_marker().parent_path());
  std::ofstream(close_explained_marker()) << "";
  app_window_closing(app, "main");
  EXPECT_EQ(shell.events().size(), 1u);
  EXPECT_EQ(shell.hidden, std::vector<std::string>{"main"});

  EXPECT_EQ(shell.quit_code(), std::nullopt);
}

TEST_F(AppServices, ClosingTheListenWindowEndsTheRequestItShows) {
  {
    auto held = listen_state().lock();
    held->waiting.clear();
    // No id to name to the daemon: the request ends without asking it.
    held->current = json::Value::object();
  }
  app_window_closing(app, "listen");
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ended = !listen_state().lock()->current.has_value();
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(shell.quit_code(), std::nullopt);
}

TEST_F(AppServices, APageThatCannotBeAskedAboutTheCloseIsHiddenAtOnce) {
  shell.page_ready = false;
  app_window_closing(app, "main");
  EXPECT_TRUE(shell.events().empty());
  EXPECT_EQ(shell.hidden, std::vector<std::string>{"main"});
  EXPECT_NE(services_log_text().find("[tray] could not ask the page to explain the close — hiding anyway"),
            std::string::npos);
}

}  // namespace
}  // namespace qm::desktop
