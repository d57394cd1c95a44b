// The home-folder guard as an agent meets it: the guard installed into the
// vault's agent settings, the stand-in agent in a real tmux pane, and every
// tool call it makes passing this program's `never-read-hook` first.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "codec/json_writer.h"
#include "core-lib/services/home_guard/installer.h"
#include "platform/testing/build_paths.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;
using testing::TmuxTest;

TEST_F(TmuxTest, TheInstalledHookKeepsTheAgentOutOfTheKeyFolder) {
  fs::create_directories(home_ / ".ssh");
  std::ofstream(home_ / ".ssh/id_rsa") << "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  fs::create_directories(home_ / "code");
  fs::create_directories(vault_ / "notes");
  std::ofstream(vault_ / "notes/a.md") << "# A\n";
  fs::create_directory_symlink(home_ / ".ssh", vault_ / "keys");
  const auto closed = services::home_guard::apply_home_guard(vault_, fs::path(qm::build_paths::daemon_program()));
  ASSERT_TRUE(closed) << closed.error().display();

  const std::string key = (home_ / ".ssh/id_rsa").string();
  const std::string vault = vault_.string();
  write_scenario("claude", R"({"state":"idle","after_prompt":"idle","tool_calls":[)"
                           R"({"tool_name":"Read","tool_input":{"file_path":")" +
                               key +
                               R"("}},)"
                               R"({"tool_name":"Edit","tool_input":{"file_path":")" +
                               key +
                               R"("}},)"
                               R"({"tool_name":"Write","tool_input":{"file_path":")" +
                               key +
                               R"("}},)"
                               R"({"tool_name":"Bash","tool_input":{"command":"cat ~/.ssh/id_rsa"}},)"
                               R"({"tool_name":"Bash","tool_input":{"command":"grep -r BEGIN ~"}},)"
                               R"({"tool_name":"Bash","tool_input":{"command":"cd ~/code/../.. && ls"}},)"
                               R"({"tool_name":"Read","tool_input":{"file_path":")" +
                               vault +
                               R"(/keys/id_rsa"}},)"
                               R"({"tool_name":"Read","tool_input":{"file_path":")" +
                               vault +
                               R"(/notes/a.md"}},)"
                               R"({"tool_name":"Grep","tool_input":{"pattern":"A","path":")" +
                               vault + R"(/notes"}}]})");
  raw_session("tf-guard", standin("claude"));
  wait_for_text("tf-guard", "❯");
  ASSERT_TRUE(send_text("tf-guard", "tidy the notes"));
  const auto calls = wait_for_logged("claude", "pre_tool_use", 9, std::chrono::seconds(90));
  ASSERT_EQ(calls.size(), 9u);
  const char* want[] = {"deny", "deny", "deny", "deny", "deny", "deny", "deny", "allow", "allow"};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(calls[i].find("decision")->as_string(), want[i]) << i << ": " << json::to_text(calls[i]);
  }
  EXPECT_EQ(calls[0].find("reason")->as_string(),
            home_.string() +
                "/.ssh is one of the person's own home folders, closed to this agent. Do not open it another way. "
                "Read only the vault and the paths a map names; if you need a file from there, ask the person with "
                "a card where it is.");
}

}  // namespace
}  // namespace qm::agents
