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
      {">> ", false},  // a continuation prompt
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
  auto started = step_start("tallyfern-install", "echo \"step ran\" > step.txt", std::nullopt, quick_);
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_EQ(*started, vault_step_session("tallyfern-install"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (has(*started) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(has(*started));
  std::stringstream text;
  text << std::ifstream(vault_ / "step.txt").rdbuf();
  EXPECT_EQ(text.str(), "step ran\n");
}

TEST_F(StepSessionTmux, EndKillsOnlyThatNameAndBadNamesRunNothing) {
  hold_server();
  const std::string session = vault_step_session("tallyfern-signin");
  raw_session(session + "-other", "exec cat");
  ASSERT_TRUE(step_start("tallyfern-signin", "sleep 60", std::string("scratch"), quick_));
  EXPECT_TRUE(has(session));
  // The pane shows the step alone, without tmux's status line.
  EXPECT_EQ(tmux({"show-options", "-t", "=" + session + ":", "status"}), "status off\n");
  // The page's probe finds the step session by its exact name only.
  EXPECT_TRUE(step_alive("tallyfern-signin").value_or(false));
  EXPECT_TRUE(step_alive(session).value_or(false));  // the name the page was answered means the same
  EXPECT_FALSE(step_alive("tallyfern-sign").value_or(true));
  // tmux would match "tallyfern-sign" to a longer name; the exact name matches nothing.
  EXPECT_TRUE(step_end("tallyfern-sign"));
  EXPECT_TRUE(has(session));
  EXPECT_TRUE(step_end(session));
  EXPECT_FALSE(has(session));
  EXPECT_TRUE(has(session + "-other"));
  for (const std::string& bad : {std::string(), std::string(200, 'a'), std::string("a b"), std::string("a/b")}) {
    EXPECT_EQ(step_start(bad, "true", std::nullopt, quick_).error().display().rfind("not a session name: ", 0), 0u)
        << bad;
    EXPECT_FALSE(step_end(bad));
  }
}

// Two vaults' windows share the person's tmux server: each vault's step has
// a session of its own, and a session of the same name that this vault did
// not make is neither replaced nor ended.
TEST_F(StepSessionTmux, AStepSessionIsTheVaultsOwn) {
  hold_server();
  const std::string ours = vault_step_session("tallyfern-signin");
  const std::string other_vault = (vault_.parent_path() / "Other vault").string();
  const char* argv[] = {"fennick_windows", "--vault", other_vault.c_str()};
  choose_vault_from_args(3, argv);
  const std::string theirs = vault_step_session("tallyfern-signin");
  EXPECT_NE(theirs, ours);
  ASSERT_TRUE(step_start("tallyfern-signin", "sleep 60", std::string("scratch"), quick_));
  const std::string folder = vault_.string();
  const char* back[] = {"fennick_windows", "--vault", folder.c_str()};
  choose_vault_from_args(3, back);
  EXPECT_TRUE(step_end("tallyfern-signin"));
  EXPECT_TRUE(has(theirs)) << "this vault's end took the other vault's step";

  // A session the person made under this vault's name stays, and the step
  // says why it did not start.
  raw_session(ours, "exec cat");
  auto refused = step_start("tallyfern-signin", "sleep 60", std::string("scratch"), quick_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("did not make"), std::string::npos) << refused.error().display();
  EXPECT_TRUE(step_end("tallyfern-signin"));
  EXPECT_TRUE(has(ours));
  EXPECT_EQ(tmux({"capture-pane", "-p", "-t", "=" + ours + ":"}).find("sleep 60"), std::string::npos);
}

}  // namespace
}  // namespace qm::desktop
