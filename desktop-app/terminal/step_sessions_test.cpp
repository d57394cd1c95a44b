#include "desktop-app/terminal/step_sessions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop-app/daemon_link/session_folders.h"
#include "desktop-app/testing/tmux_vault.h"

namespace qm::desktop {
namespace {

TEST(StepPrompt, TheLastNonBlankLineMustHoldPsAndEndInAnAngle) {
  struct Case {
    std::string pane;
    bool prompt;
  } cases[] = {
      {"PS tallyfern> ", true},
      {"Windows\r\nPS C:\\Users\\me> \r\n\r\n   \n", true},
      {"PS /home/a b>", true},
      {">> ", false},             // a continuation prompt
      {"PS tallyfern> ls\n", false},
      {"PS tallyfern> \nrunning...\n", false},
      {"", false},
      {"\n\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pane_shows_prompt(c.pane), c.prompt) << c.pane;
}

class StepSessionTmux : public fakes::TmuxVaultTest {
 protected:
  bool has(const std::string& name) {
    return tmux({"list-sessions", "-F", "#{session_name}"}).find(name + "\n") != std::string::npos;
  }
  StepTiming quick_{std::chrono::milliseconds(10), std::chrono::milliseconds(100), 90};
};

TEST_F(StepSessionTmux, TheLineRunsInTheVaultAtThePromptAndTheSessionEndsWithIt) {
  hold_server();
  // The line is typed as it stands: the shell of the step is its job.
  ASSERT_TRUE(step_start("tallyfern-install", "echo \"step ran\" > step.txt", std::nullopt, quick_));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (has("tallyfern-install") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(has("tallyfern-install"));
  std::stringstream text;
  text << std::ifstream(vault_ / "step.txt").rdbuf();
  EXPECT_EQ(text.str(), "step ran\n");
}

TEST_F(StepSessionTmux, EndKillsOnlyThatNameAndBadNamesRunNothing) {
  hold_server();
  raw_session("tallyfern-signin-other", "exec cat");
  ASSERT_TRUE(step_start("tallyfern-signin", "sleep 60", std::string("scratch"), quick_));
  EXPECT_TRUE(has("tallyfern-signin"));
  // The pane shows the step alone, without tmux's status line.
  EXPECT_EQ(tmux({"show-options", "-t", "=tallyfern-signin:", "status"}), "status off\n");
  // The page's probe finds the step session by its exact name only.
  EXPECT_TRUE(psmux_has_session("tallyfern-signin").value_or(false));
  EXPECT_FALSE(psmux_has_session("tallyfern-sign").value_or(true));
  // tmux would match "tallyfern-sign" to a longer name; the exact name matches nothing.
  EXPECT_TRUE(step_end("tallyfern-sign"));
  EXPECT_TRUE(has("tallyfern-signin"));
  EXPECT_TRUE(step_end("tallyfern-signin"));
  EXPECT_FALSE(has("tallyfern-signin"));
  EXPECT_TRUE(has("tallyfern-signin-other"));
  for (const std::string& bad : {std::string(), std::string(200, 'a'), std::string("a b"), std::string("a/b")}) {
    EXPECT_EQ(step_start(bad, "true", std::nullopt, quick_).error().display().rfind("not a session name: ", 0), 0u) << bad;
    EXPECT_FALSE(step_end(bad));
  }
}

}  // namespace
}  // namespace qm::desktop
