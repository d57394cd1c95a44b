#include "core-lib/integrations/agents/session_host.h"

#include <gtest/gtest.h>

#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"

namespace qm::agents {
namespace {

using SessionHostTest = testing::TmuxTest;

TEST_F(SessionHostTest, HostForwardsAndReportsOutcomes) {
  auto host = tmux_session_host();
  EXPECT_EQ(host->name(), "psmux");
  write_scenario("claude", R"({"after_prompt":"idle"})");
  std::string name = interactive_session_name(vault_.string(), 5);
  raw_session(name, standin("claude"));
  wait_for_text(name, "❯");
  EXPECT_TRUE(std::holds_alternative<Delivered>(host->send_text(name, "hello agent")));
  EXPECT_EQ(wait_for_logged("claude", "prompt").at(0).as_string(), "hello agent");
  EXPECT_TRUE(std::holds_alternative<Failed>(host->send_text("tf-missing", "x")));
  EXPECT_EQ(*host->list_round_sessions(), std::vector<std::string>{name});
  EXPECT_NE(host->capture_pane(name)->find("❯"), std::string::npos);
  EXPECT_FALSE(host->start_session("", RoundRequest{"troubleshoot", vault_.string(), "p"}));
  ASSERT_TRUE(host->kill_session(name));
  EXPECT_EQ(*host->list_sessions(), std::vector<std::string>{});
}

// The person's session whose agent ended (a bare shell) is passed over for
// the next lower name whose pane runs the agent; the message reaches it.
TEST_F(SessionHostTest, ReuseSkipsSessionsWithoutTheirAgent) {
  write_scenario("claude", R"({"after_prompt":"idle"})");
  std::string tag = vault_tag(vault_.string());
  raw_session("tf-yours-" + tag + "-9", "/bin/sh");
  raw_session("tf-yours-" + tag + "-5", standin("claude"));
  wait_for_text("tf-yours-" + tag + "-5", "❯");
  auto chosen = reuse_interactive_session(standin("claude"), vault_, "review this");
  ASSERT_TRUE(chosen) << chosen.error().display();
  EXPECT_EQ(*chosen, "tf-yours-" + tag + "-5");
  EXPECT_EQ(wait_for_logged("claude", "prompt").at(0).as_string(), "review this");
}

}  // namespace
}  // namespace qm::agents
