#include "desktop-app/windows/tray_model.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "core-lib/runtime/async.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/windows/vault_windows.h"
#include "desktop-app/windows/window_start.h"
#include "desktop-app/shell/null_shell.h"
#include "desktop-app/testing/test_app.h"
#include "platform/child_process.h"
#include "platform/pty.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "desktop-app/testing/english.h"

namespace qm::desktop {
namespace {

using fakes::kEnglish;

// The box around the pixels of one colour, as {min x, min y, max x, max y}.
struct Box {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  friend bool operator==(const Box&, const Box&) = default;
};

Box box_of(const Picture& p, unsigned char r, unsigned char g, unsigned char b) {
  Box box;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const auto* px = reinterpret_cast<const unsigned char*>(p.rgba.data()) + (y * p.width + x) * 4;
      if (px[0] == r && px[1] == g && px[2] == b && px[3] == 0xFF) {
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
      }
    }
  }
  return box;
}

Picture blank_icon(int w, int h) { return {w, h, std::string(static_cast<std::size_t>(w * h * 4), '\0')}; }

bool is_red(const Picture& p, int x, int y) {
  const auto* px = reinterpret_cast<const unsigned char*>(p.rgba.data()) + (y * p.width + x) * 4;
  return px[0] == 0xE5 && px[1] == 0x1F && px[2] == 0x1F;
}

TEST(TrayBadge, DrawsTheCountAtTheTopRight) {
  struct Case {
    int size;
    std::uint32_t total;
    Box red;
    Box white;
  };
  const Case cases[] = {
      // d = 1: a disc 7 pixels high, a "1" from column 11.
      {16, 1, {9, 0, 15, 6}, {11, 1, 13, 5}},
      // d = 2: a disc 14 across (columns 18 to 31), a 6 × 10 "7" at (22, 2).
      // With an even d the disc has no straight middle, so row 0 stays clear.
      {32, 7, {18, 1, 31, 13}, {22, 2, 27, 11}},
      // "9+": a pill 18 × 14 (columns 14 to 31), the text from column 16.
      {32, 12, {14, 0, 31, 13}, {16, 2, 29, 11}},
      {32, 4000000000u, {14, 0, 31, 13}, {16, 2, 29, 11}},
  };
  for (const Case& c : cases) {
    const Picture out = draw_badge(blank_icon(c.size, c.size), c.total);
    // White pixels of the text sit on the badge, so the red box counts both.
    Box red = box_of(out, 0xE5, 0x1F, 0x1F);
    const Box white = box_of(out, 0xFF, 0xFF, 0xFF);
    red = {std::min(red.x0, white.x0), std::min(red.y0, white.y0), std::max(red.x1, white.x1),
           std::max(red.y1, white.y1)};
    EXPECT_EQ(red, c.red) << c.size << " " << c.total;
    EXPECT_EQ(white, c.white) << c.size << " " << c.total;
  }
  // The disc's corners stay clear; its middle row reaches both edges.
  const Picture seven = draw_badge(blank_icon(32, 32), 7);
  EXPECT_FALSE(is_red(seven, 18, 0));
  EXPECT_FALSE(is_red(seven, 31, 0));
  EXPECT_TRUE(is_red(seven, 18, 7));
  EXPECT_TRUE(is_red(seven, 31, 7));
  EXPECT_EQ(badge_text(9), "9");
  EXPECT_EQ(badge_text(10), "9+");
}

TEST(TrayBadge, LeavesThePictureAloneWhenItCannot) {
  const Picture icon = default_app_icon(32);
  EXPECT_EQ(draw_badge(icon, 0), icon);
  EXPECT_NE(draw_badge(icon, 3), icon);
  Picture short_buffer = icon;
  short_buffer.rgba.pop_back();
  EXPECT_EQ(draw_badge(short_buffer, 3), short_buffer);
  EXPECT_EQ(draw_badge(blank_icon(7, 32), 3), blank_icon(7, 32));
  EXPECT_EQ(draw_badge(blank_icon(32, 7), 3), blank_icon(32, 7));
  // The icon itself is never changed.
  EXPECT_EQ(icon, default_app_icon(32));
}

TEST(TrayTexts, EngineStatesTooltipsAndVaultRows) {
  EXPECT_EQ(engine_state_words(EngineState::working, 1), "Working through 1 item");
  EXPECT_EQ(engine_state_words(EngineState::working, 3), "Working through 3 items");
  EXPECT_EQ(engine_state_words(EngineState::working, 0), "Working");
  EXPECT_EQ(engine_state_words(EngineState::idle, 5), std::nullopt);
  EXPECT_EQ(engine_state_words(EngineState::stalled, 0), "Stalled — restarting it");
  EXPECT_EQ(engine_state_words(EngineState::stopped, 0), "The engine has stopped");
  EXPECT_EQ(engine_state_words(EngineState::checking, 0), "Checking…");
  EXPECT_EQ(tray_tooltip(EngineState::checking, 0), "Tallyfern — checking the engine…");
  EXPECT_EQ(tray_tooltip(EngineState::working, 2), "Tallyfern — processing 2 items");
  EXPECT_EQ(tray_tooltip(EngineState::working, 0), "Tallyfern — working");
  EXPECT_EQ(tray_tooltip(EngineState::idle, 0), "Tallyfern — idle");
  EXPECT_EQ(tray_tooltip(EngineState::stalled, 0), "Tallyfern — the engine stalled, restarting it");
  EXPECT_EQ(tray_tooltip(EngineState::stopped, 0), "Tallyfern — the engine has stopped");
  EXPECT_EQ(tray_vault_entry("Books", 0, false, kEnglish), "Books — not running");
  EXPECT_EQ(tray_vault_entry("Books", 1, true, kEnglish), "Books — 1 open question");
  EXPECT_EQ(tray_vault_entry("Books", 4, true, kEnglish), "Books — 4 open questions");
  EXPECT_EQ(tray_vault_entry("Books", 0, true, kEnglish), "Books");
}

TEST(TrayTexts, TheOlderCopyMessageNamesTheAppAndItsBuild) {
  const auto [title, body] = older_copy_message("2026.11.1");
  EXPECT_EQ(title, "An older copy of Tallyfern is still open");
  EXPECT_EQ(
      body,
      "Tallyfern 2026.11.1 is still running and didn't quit when asked, so this newer copy can't start beside it. "
      "Quit it from its icon in the notification area, beside the clock, then open Tallyfern again.");
}

TEST(TrayTexts, TheLatestRoundSessionOfOneCadence) {
  const std::vector<std::string> names = {"tf-dreamer-nightly-20260101T0100", "tf-dreamer-nightly-20260102T0100",
                                          "tf-dreamer-weekly-20270101T0100", "qm-dreamer-nightly-20990101T0100",
                                          "tf-dreamer-nightlyx-20990101T0100"};
  EXPECT_EQ(latest_round_session(names, "tf-", "nightly"), "tf-dreamer-nightly-20260102T0100");
  EXPECT_EQ(latest_round_session(names, "tf-", "monthly"), std::nullopt);
  EXPECT_EQ(latest_round_session({}, "tf-", "nightly"), std::nullopt);
}

TEST(TrayMenu, VaultRowsOnlyForTwoOrMoreThenStatusThenTheItems) {
  const tray::UpdateItem update{"Check for updates…", true};
  using E = TrayMenuEntry;
  const E sep{"", "", true, true};
  const E open{"open", "Open Tallyfern", true, false};
  const E upd{"update", "Check for updates…", true, false};
  const E quit{"quit", "Quit Tallyfern", true, false};
  EXPECT_EQ(build_tray_menu("Checking…", update, {{"vault-primary", "Tallyfern"}}),
            (std::vector<E>{{"status", "Checking…", false, false}, sep, open, upd, quit}));
  EXPECT_EQ(build_tray_menu(std::nullopt, update, {}), (std::vector<E>{open, upd, quit}));
  EXPECT_EQ(build_tray_menu("Working", update, {{"vault-primary", "Tallyfern"}, {"vault:/v/Books", "Books"}}),
            (std::vector<E>{{"vault-primary", "Tallyfern", true, false},
                            {"vault:/v/Books", "Books", true, false},
                            sep,
                            {"status", "Working", false, false},
                            sep,
                            open,
                            upd,
                            quit}));
  // Nothing stored: the item that says this build cannot update, disabled.
  tray::Shown shown;
  const tray::UpdateItem none = update_menu_item(shown);
  EXPECT_EQ(none.text, "This build cannot update itself. Download the latest from https://tallyfern.app.");
  EXPECT_FALSE(none.enabled);
  shown.update = update;
  EXPECT_EQ(update_menu_item(shown), update);
}

std::string log_text() {
  std::ifstream in(app_log_path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TrayEvents : public ::testing::Test, protected TestApp<> {
 protected:
  testing::ScopedEnv env;
  testing::SocketTempDir tmux;  // tmux's socket needs a short path
  void SetUp() override { env.set("TMUX_TMPDIR", tmux.path().string()); }
};

TEST_F(TrayEvents, TheMenuOpensTheWindowAndUpdatesOnlyLogWhenOff) {
  on_tray_menu_event(app, "open");
  EXPECT_NE(log_text().find("[tray] asked to open the window and there is none"), std::string::npos);
  on_tray_menu_event(app, "update");
  EXPECT_NE(
      log_text().find("[updates] This build cannot update itself. Download the latest from https://tallyfern.app."),
      std::string::npos);
  on_tray_menu_event(app, "status");
  on_tray_menu_event(app, "vault:/nowhere");
  EXPECT_EQ(shell.quit_code(), std::nullopt);
  // Without a tray the refresh and the badge do nothing.
  refresh_tray(app, EngineState::idle, 0, {});
  draw_tray_badge(app, 3);
  EXPECT_EQ(shown.badge, std::nullopt);
  EXPECT_EQ(shown.status, std::nullopt);
}

TEST_F(TrayEvents, QuitWritesTheRestoreListClosesTheOthersAndEnds) {
  const auto folder = windows_cache_dir();
  ASSERT_TRUE(folder.has_value());
  std::filesystem::create_directories(*folder);
  // A finished process: its record is stale.
  platform::SpawnOptions done;
  done.program = "true";
  auto child = platform::Child::spawn(done);
  ASSERT_TRUE(child.has_value());
  child->wait();
  const std::uint32_t me = static_cast<std::uint32_t>(::getpid());
  const auto write = [&](const WindowRecord& r) {
    std::ofstream(*folder / (vault_window_key(r.vault) + ".json")) << window_record_text(r);
  };
  write({"/v/Other", me, 0, false, "2026.11.21.1230"});
  write({"/v/Gone", static_cast<std::uint32_t>(child->pid()), 0, false, std::nullopt});
  write({vault_root_dir().string(), me, 0, true, "2026.11.21.1230"});
  // An open terminal pane: its program ends with the quit.
  auto pty = platform::open_pty(24, 80);
  ASSERT_TRUE(pty) << pty.error().display();
  auto pane = platform::spawn_on_pty(*pty, {"sleep", {"60"}, {}, "/"});
  ASSERT_TRUE(pane) << pane.error().display();
  const int pane_pid = (*pane)->pid();
  app.session.child = std::move(*pane);
  app.session.master = std::make_unique<platform::Pty>(std::move(*pty));
  quit_application(app);
  EXPECT_EQ(shell.quit_code(), 0);
  EXPECT_EQ(app.session.child, nullptr);
  EXPECT_EQ(app.session.master, nullptr);
  EXPECT_TRUE(::kill(pane_pid, 0) != 0 && errno == ESRCH) << "the pane's program still runs";
  std::ifstream in(*restore_list_path());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "/v/Other");
  EXPECT_FALSE(std::filesystem::exists(*folder / (vault_window_key("/v/Gone") + ".json")));
  EXPECT_FALSE(std::filesystem::exists(*folder / (vault_window_key(vault_root_dir().string()) + ".json")));
  EXPECT_NE(log_text().find("[tray] quit"), std::string::npos);
  std::filesystem::remove_all(*folder);
}

}  // namespace
}  // namespace qm::desktop
