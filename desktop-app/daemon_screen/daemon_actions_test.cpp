#include "desktop-app/daemon_screen/daemon_actions.h"
#include "platform/error.h"

#include <gtest/gtest.h>

#include <thread>

namespace qm::desktop {
namespace {

// No daemon was started by this copy: every action but "start" is refused
// with its text, and nothing is stopped or held.
TEST(DaemonScreenAction, RefusesWhatItCannotDo) {
  struct Case {
    std::string_view action;
    std::string_view text;
  };
  const Case cases[] = {
      {"stop", "this app did not start the daemon that is running, so it cannot stop it"},
      {"restart", "this app did not start the daemon that is running, so it cannot stop it"},
      {"Stop", "unknown daemon action Stop"},
      {"", "unknown daemon action "},
  };
  for (const Case& c : cases) {
    daemon::Owned owned;
    auto answer = daemon_screen_action(owned, c.action);
    ASSERT_FALSE(answer) << c.action;
    EXPECT_EQ(answer.error().display(), c.text);
    EXPECT_FALSE(daemon_flag(owned)) << c.action;
    EXPECT_TRUE(owned.restarts.get().empty()) << c.action;
  }
}

// A start or stop under way elsewhere refuses the action at once.
TEST(DaemonScreenAction, RefusedWhileAnotherStartRuns) {
  daemon::Owned owned;
  std::lock_guard held(owned.start_lock);
  qm::Result<DaemonStateLine> answer;
  std::thread other([&] { answer = daemon_screen_action(owned, "start"); });
  other.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().display(), "the daemon is already being started or stopped");
}

}  // namespace
}  // namespace qm::desktop
