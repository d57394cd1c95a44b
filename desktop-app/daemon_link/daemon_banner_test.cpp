#include "desktop-app/daemon_link/daemon_banner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "decisions/language.h"
#include "desktop-app/screen_kit/app_log.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "desktop-app/testing/chosen_vault.h"

namespace qm::desktop {
namespace {

// The banner state starts empty in each test, with the daemon's program
// where the window finds it.
class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    *owned.banner.lock() = BannerState{};
    program_env.set("FENNICK_DAEMON", build_paths::daemon_program());
  }

  std::string shown(std::uint64_t now) {
    auto banner = daemon_banner_for(owned, now);
    return banner ? json::to_text(codec::to_json_value(*banner)) : "error: " + banner.error().display();
  }
  std::string title(std::uint64_t now) {
    auto banner = daemon_banner_for(owned, now);
    if (!banner || !*banner) return "none";
    return (*banner)->title;
  }

  qm::testing::ScopedEnv program_env;
  daemon::Owned owned;
};

TEST_F(BannerTest, SilenceRestartsAndPausesGiveThePartsTexts) {
  // Before the watchdog's first round: nothing, even with the daemon down.
  EXPECT_EQ(shown(100), "null");
  banner_state_observe(owned, false, 100);
  EXPECT_EQ(shown(109), "null");
  EXPECT_EQ(shown(110),
            R"({"action":"restart","detail":"The background helper is running but has stopped answering for 10s. )"
            R"(Restart it if this does not clear on its own.","level":"warn","report":true,"reveal_log":true,)"
            R"("title":"The background helper stopped responding"})");
  // A later miss keeps the first time; a clock gone back counts no silence.
  banner_state_observe(owned, false, 150);
  EXPECT_NE(shown(160).find("stopped answering for 60s"), std::string::npos);
  EXPECT_EQ(shown(50), "null");

  banner_state_set(owned, 1);
  EXPECT_EQ(shown(120),
            R"({"action":"none","detail":"The background helper is starting again. This takes a moment.",)"
            R"("level":"info","report":false,"reveal_log":false,"title":"Restarting the background helper"})");
  banner_state_set(owned, 0);

  // An answer clears the silence: a later one counts from zero.
  banner_state_observe(owned, true, 200);
  EXPECT_EQ(shown(300), "null");
  banner_state_observe(owned, false, 300);
  EXPECT_EQ(shown(309), "null");
  EXPECT_EQ(title(310), "The background helper stopped responding");

  // Paused: the "keeps stopping" banner, whether or not the daemon answers,
  // unless the person stopped it on purpose.
  owned.paused_since.set(305);
  banner_state_observe(owned, true, 320);
  EXPECT_EQ(shown(320),
            R"({"action":"restart","detail":"The background helper has stopped several times and is not restarting )"
            R"(on its own. Nothing it had already done is lost. Restart it, or open the log to see why.",)"
            R"("level":"stopped","report":true,"reveal_log":true,"title":"The background helper keeps stopping"})");
  set_daemon_flag(owned, true);
  EXPECT_EQ(shown(330), "null");
  set_daemon_flag(owned, false);
  clear_daemon_restarts(owned);
  EXPECT_EQ(shown(330), "null");
}

TEST_F(BannerTest, TheRestartButtonIsRefusedWhileAnotherStartRunsAndLiftsAPause) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  env.set("FENNICK_DAEMON", (tmp / "missing").string());
  fakes::make_ready_vault(vault_root_dir());
  struct Gone {
    ~Gone() { std::filesystem::remove_all(vault_root_dir()); }
  } gone;
  {
    std::lock_guard busy(owned.start_lock);
    EXPECT_EQ(daemon_banner_restart(owned, 500).error().display(), "the helper is already being restarted");
  }
  EXPECT_TRUE(owned.restarts.get().empty());

  // Five failed restarts and a recorded start error: a press clears them,
  // records its own restart, and reports the start's error.
  owned.restarts.set({1, 2, 3, 4, 5});
  owned.paused_since.set(5);
  owned.last_error.set("spawn failed");
  set_daemon_flag(owned, true);
  auto pressed = daemon_banner_restart(owned, 600);
  ASSERT_FALSE(pressed);
  EXPECT_EQ(pressed.error().display(), "FENNICK_DAEMON is not a file: " + (tmp / "missing").string());
  EXPECT_EQ(owned.restarts.get(), std::vector<std::uint64_t>{600});
  EXPECT_EQ(owned.paused_since.get(), std::nullopt);
  EXPECT_FALSE(daemon_flag(owned));
  EXPECT_EQ(owned.banner.lock()->restarting, 0);
  EXPECT_NE(qm::testing::TempDir::read(app_log_path()).find("[daemon] restarted from the banner: failed"),
            std::string::npos);
}

// Every banner is in the person's language, a right-to-left one included;
// and a helper whose program is missing is told as missing, never as one
// that runs and stopped answering or keeps stopping.
TEST_F(BannerTest, EachBannerIsInThePersonsLanguageAndAMissingProgramIsToldAsMissing) {
  qm::testing::TempDir tmp;
  for (const std::string language : {"de", "he"}) {
    const decisions::TextLocale locale = decisions::shown_in_page(decisions::locale_chain(language));
    const auto table = [&](const std::string& key, std::vector<decisions::Placeholder> values = {}) {
      return decisions::ui_word("shell", key, values, locale);
    };
    const auto shown_in = [&](std::uint64_t now) {
      auto banner = daemon_banner_for(owned, now, locale);
      EXPECT_TRUE(banner && *banner) << language << " at " << now;
      return banner && *banner ? **banner : DaemonBanner{};
    };
    SCOPED_TRACE(language);
    *owned.banner.lock() = BannerState{};
    banner_state_observe(owned, false, 100);

    DaemonBanner silent = shown_in(112);
    EXPECT_EQ(silent.title, table("banner_helper_silent_title"));
    EXPECT_EQ(silent.detail, table("banner_helper_silent_detail", {{"seconds", "12"}}));
    EXPECT_NE(silent.detail.find("12"), std::string::npos);
    EXPECT_EQ(silent.action, "restart");
    banner_state_set(owned, 1);
    EXPECT_EQ(shown_in(112).title, table("banner_helper_restarting_title"));
    banner_state_set(owned, 0);
    owned.paused_since.set(105);
    EXPECT_EQ(shown_in(112).detail, table("banner_helper_keeps_stopping_detail"));

    // No program to start, paused or not: the banner says it is missing,
    // offers no restart that cannot help, and keeps the log and the report.
    program_env.set("FENNICK_DAEMON", (tmp / "missing").string());
    DaemonBanner missing = shown_in(112);
    EXPECT_EQ(missing.title, table("banner_helper_missing_title"));
    EXPECT_EQ(missing.detail, table("banner_helper_missing_detail"));
    EXPECT_EQ(missing.level, "stopped");
    EXPECT_EQ(missing.action, "none");
    EXPECT_TRUE(missing.reveal_log && missing.report);
    owned.paused_since.set(std::nullopt);
    EXPECT_EQ(shown_in(112).title, table("banner_helper_missing_title"));
    // A daemon that answers (one another copy started) needs no banner.
    banner_state_observe(owned, true, 113);
    EXPECT_FALSE(daemon_banner_for(owned, 130, locale).value());
    program_env.set("FENNICK_DAEMON", build_paths::daemon_program());

    for (const std::string& text : {silent.title, silent.detail, missing.title, missing.detail}) {
      EXPECT_EQ(text.find("background helper"), std::string::npos) << text;
      EXPECT_EQ(text.find('{'), std::string::npos) << text;
    }
  }
}

// The damage stays with the daemon record for as long as it lives.
TEST_F(BannerTest, ADamagedLockFailsTheBannerAndLeavesTheSettersAlone) {
  banner_state_observe(owned, false, 10);
  owned.banner.damage_for_test();
  EXPECT_EQ(shown(100), "error: poisoned lock: another task failed inside");
  banner_state_observe(owned, true, 100);
  EXPECT_EQ(owned.banner.lock()->answering, Answering::no);
}

}  // namespace
}  // namespace qm::desktop
