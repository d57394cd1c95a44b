#include "core-lib/integrations/agents/session_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "platform/testing/source_includes.h"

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

// The functions beside the host object read and type into a live pane and
// answer nothing, quietly, for a session that is not there.
TEST_F(SessionHostTest, PaneTextAndKeysBesideTheHost) {
  EXPECT_TRUE(session_host_found());
  write_scenario("claude", R"({"after_prompt":"idle"})");
  std::string name = interactive_session_name(vault_.string(), 6);
  raw_session(name, standin("claude"));
  wait_for_text(name, "❯");
  EXPECT_NE(session_pane_text(name).find("❯"), std::string::npos);
  EXPECT_EQ(session_pane_text("tf-missing"), "");
  press_session_key("tf-missing", "C-u");
  ASSERT_TRUE(type_into_session(name, "hello\x03 agent"));
  EXPECT_EQ(wait_for_logged("claude", "prompt").at(0).as_string(), text_as_typed("hello\x03 agent"));
  EXPECT_EQ(text_as_typed("hello\x03 agent"), "hello agent");
}

// A session is found by its exact name on a running server; with no server
// (no socket) the answer is no, and a socket left by a server that is gone is
// asked of tmux, which finds none.
TEST_F(SessionHostTest, HasSessionWithAndWithoutAServer) {
  const auto user_folder = tmux_dir_.path() / ("tmux-" + std::to_string(::getuid()));
  EXPECT_EQ(system_tmux_has_session("=tf-there"), false);
  hold_server();
  raw_session("tf-there", "cat");
  EXPECT_EQ(system_tmux_has_session("=tf-there"), true);
  EXPECT_EQ(system_tmux_has_session("=tf-the"), false);
  tmux({"kill-server"});
  EXPECT_EQ(system_tmux_has_session("=tf-there"), false);
  std::filesystem::create_directories(user_folder);
  std::ofstream(user_folder / "tallyfern") << "";
  EXPECT_EQ(system_tmux_has_session("=tf-there"), false);
}

// Outside the agents' own modules tmux is reached through this header; only
// tests, their fixtures and the benchmarks drive the multiplexer directly.
TEST(SessionHostDoor, OnlyTheAgentsModulesIncludeTheMultiplexer) {
  for (const std::string& file : qm::testing::files_including("\"core-lib/integrations/agents/multiplexer.h\"")) {
    const bool agents_own = file.starts_with("core-lib/integrations/agents/");
    const bool test_or_bench =
        file.ends_with("_test.cpp") || file.find("/testing/") != std::string::npos || file.starts_with("bench/");
    EXPECT_TRUE(agents_own || test_or_bench) << file;
  }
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
