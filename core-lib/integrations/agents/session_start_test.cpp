#include "core-lib/integrations/agents/session_start.h"

#include <gtest/gtest.h>

#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/round_agent_home.h"
#include "core-lib/integrations/agents/session_launch.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/session_settings.h"
#include "core-lib/integrations/agents/shell_line.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "platform/files.h"

namespace qm::agents {
namespace {

using SessionStart = testing::TmuxTest;

// A prompt as people write them: quotes, "$", "!", backslashes, line feeds,
// a leading "-", letters beyond ASCII, 40 KB.
std::string hostile_prompt(std::string_view extra = "") {
  std::string p = "-n 'it''s' \"dq\" $HOME $(touch /tmp/qm-pwned) `id` !! \\ \\\\ ünï ✓\nline two\n";
  p += extra;
  while (p.size() < 40 * 1024) p += "more of the prompt with 'quotes' $x \\y äöü\n";
  return p;
}

template <class Values>
std::vector<std::string> texts(const Values& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.is_string() ? v.as_string() : "");
  return out;
}

TEST_F(SessionStart, ClaudeInteractiveSessionAnswersFirstRunAndTakesNotes) {
  write_scenario("claude", R"({"first_run":["theme","trust","mcp"],"after_prompt":"idle"})");
  auto refused = start_interactive_session(standin("claude"), vault_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Claude Code has not finished its own first-run setup (it has never been run on this Mac). Open Terminal, "
            "run `claude` once, and answer its questions.");
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{});

  std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true,"zeta":1,"alpha":{"b":2}})";
  auto name = start_interactive_session(standin("claude"), vault_);
  ASSERT_TRUE(name) << name.error().display();
  EXPECT_TRUE(is_interactive_session_name(*name));
  EXPECT_EQ(session_name_vault_tag(*name), vault_tag(vault_.string()));

  EXPECT_EQ(texts(logged("claude", "screen_answered")), (std::vector<std::string>{"theme", "trust", "mcp"}));
  EXPECT_EQ(texts(logged("claude", "answer")),
            (std::vector<std::string>{"1. Dark mode", "1. Yes, proceed", "2. Use this MCP server"}));
  auto env = logged("claude", "env").at(0);
  EXPECT_EQ(env.find("QM_CONFIG_DIR")->as_string(), (vault_ / ".tallyfern").string());
  EXPECT_EQ(env.find("CLAUDE_CODE_ENABLE_CFC")->as_string(), "false");
  EXPECT_EQ(logged("claude", "cwd").at(0).as_string(), vault_.string());
  // The person's session runs with its own settings, the home guard's rules in them.
  auto argv = texts(logged("claude", "argv").at(0).as_array());
  auto settings = std::find(argv.begin(), argv.end(), "--settings");
  ASSERT_NE(settings, argv.end());
  EXPECT_EQ(*(settings + 1), session_settings_path(*name).string());
  EXPECT_FALSE(qm::testing::TempDir::read(session_settings_path(*name)).empty());
  EXPECT_EQ(qm::testing::TempDir::read(claude_state_file()),
            R"({"alpha":{"b":2},"fullscreenUpsellSeenCount":99,"hasCompletedOnboarding":true,"projects":{")" +
                vault_.string() + R"(":{"hasTrustDialogAccepted":true}},"zeta":1})");

  std::string note = hostile_prompt();
  ASSERT_TRUE(send_text(*name, note));
  auto prompts = wait_for_logged("claude", "prompt");
  EXPECT_EQ(prompts.at(0).as_string(), note);
  EXPECT_FALSE(std::filesystem::exists("/tmp/qm-pwned"));
  auto listed = list_round_sessions();
  ASSERT_TRUE(listed);
  EXPECT_NE(std::find(listed->begin(), listed->end(), *name), listed->end());
  // Attached in a terminal, its window is named for the session, not for
  // the fence's program its pane runs.
  EXPECT_EQ(tmux({"display-message", "-p", "-t", "=" + *name + ":", "#{window_name}"}), *name + "\n");
}

// A round-style launch: a 40 KB prompt on the command line goes through a
// launch script, arrives as one argument, and the transcript is found.
TEST_F(SessionStart, LongLaunchLineRunsFromAPrivateScript) {
  write_scenario("claude", R"({"state":"idle"})");
  std::string name = "tf-troubleshoot-" + vault_tag(vault_.string()) + "-1";
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  std::string id = new_agent_session_id();
  std::string prompt = hostile_prompt();
  std::string line = env_assignment(Shell::posix, "QM_COMPLETION_SENTINEL", session_done_marker_path(name).string()) +
                     single_quoted(Shell::posix, standin("claude")) + " --session-id " + id + " -- " +
                     single_quoted(Shell::posix, prompt);
  LaunchTiming quick;
  quick.after_typing = std::chrono::milliseconds(100);
  quick.watch = std::chrono::milliseconds(500);
  std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
  ASSERT_TRUE(start_fenced_agent_session(*tmux, name, vault_, "", line, AgentHome::claude, quick));
  record_claude_transcript(name, id);
  // The round's own copy of the agent's state already trusts the folder, so
  // the first round in a new folder is not asked.
  EXPECT_NE(qm::testing::TempDir::read(round_agent_home_path(name, AgentHome::claude) / ".claude.json")
                .find(R"(")" + vault_.string() + R"(":{"hasTrustDialogAccepted":true})"),
            std::string::npos);

  auto args = wait_for_logged("claude", "argv").at(0).as_array();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[3].as_string(), prompt);
  auto script = sessions_folder_path() / (name + ".launch.sh");
  EXPECT_EQ(platform::file_mode(script), 0600u);
  EXPECT_EQ(platform::file_mode(sessions_folder_path()), 0700u);
  EXPECT_EQ(session_for_agent_session_id("  " + id + " "), name);
  auto recent = recent_transcript(name);
  EXPECT_TRUE(recent.known);
  ASSERT_FALSE(recent.recent.empty());
  EXPECT_EQ(recent.recent.back().text, "Working on it.");
  EXPECT_TRUE(read_transcript_record(name)->path);
}

// The start answers once the agent's input box shows, not after the fixed
// times; a pane that never shows the box keeps the watch for the wait after
// starting plus the quiet polls. The wait the box cuts short is a minute, so
// that a start slowed by a busy machine still ends well before it.
TEST_F(SessionStart, TheWatchEndsWhenTheInputBoxShowsAndOtherwiseKeepsItsTimes) {
  write_scenario("claude", R"({"first_run":["theme","trust"],"after_prompt":"idle"})");
  auto tmux = tmux_binary();
  ASSERT_TRUE(tmux);
  LaunchTiming long_wait;  // the product's polls of 1.2 s
  long_wait.after_typing = std::chrono::minutes(1);
  struct Case {
    std::string name;
    std::string line;
    bool box;
  };
  const std::vector<Case> cases = {
      {"tf-troubleshoot-" + vault_tag(vault_.string()) + "-1", single_quoted(Shell::posix, standin("claude")), true},
      {"tf-troubleshoot-" + vault_tag(vault_.string()) + "-2", "exec cat", false},
  };
  for (const Case& c : cases) {
    LaunchTiming timing = c.box ? long_wait : testing::quick_launch_timing();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_fenced_agent_session(*tmux, c.name, vault_, "", c.line, AgentHome::claude, timing)) << c.name;
    const auto took = std::chrono::steady_clock::now() - began;
    if (c.box) {
      EXPECT_LT(took, long_wait.after_typing) << "the start waited out the fixed time";
      EXPECT_EQ(texts(logged("claude", "screen_answered")), (std::vector<std::string>{"theme", "trust"}));
    } else {
      EXPECT_GE(took, timing.after_typing + timing.poll * timing.quiet_polls_to_end);
    }
  }
}

TEST_F(SessionStart, CodexSessionWithHomeTrustAndTranscript) {
  write_config("codex");
  write_scenario("codex", R"({"first_run":["trust"],"after_prompt":"busy"})");
  std::filesystem::create_directories(vault_ / ".tallyfern" / "codex");
  std::string name = "tf-dreamer-nightly-" + vault_tag(vault_.string()) + "-7";
  auto sentinel = session_done_marker_path(name);

  auto signed_out = start_codex_session(name, "x", vault_, sentinel, true);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message(),
            "Codex is not signed in, so the round was not started. Run `codex login` and sign in with your ChatGPT "
            "account.");

  std::ofstream(vault_ / ".tallyfern" / "codex" / "auth.json") << R"({"OPENAI_API_KEY":"sk-test"})";
  std::ofstream(vault_ / ".mcp.json")
      << R"({"mcpServers":{"tools":{"command":"/bin/tool","args":["a b"]},"bad name":{"command":"x"}}})";
  std::string prompt = hostile_prompt("done file: " + sentinel.string() + "\n");
  auto started = start_codex_session(name, prompt, vault_, sentinel, true);
  ASSERT_TRUE(started) << started.error().display();

  auto args = texts(wait_for_logged("codex", "argv").at(0).as_array());
  EXPECT_EQ(args.back(), prompt);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"-s", "workspace-write", "-a", "never"}));
  EXPECT_NE(std::find(args.begin(), args.end(), "mcp_servers.tools.args=[\"a b\"]"), args.end());
  // Codex hands its tool servers only the variables it is told of: the
  // round's own places are among them.
  const auto env_override = std::find_if(args.begin(), args.end(),
                                         [](const std::string& a) { return a.starts_with("mcp_servers.tools.env="); });
  ASSERT_NE(env_override, args.end());
  for (const std::string& own :
       {std::string("QM_SANDBOXED=\"1\""),
        "QM_ROUND_WAKEUPS=\"" + (vault_ / ".tallyfern" / "round-wakeups" / name).string() + "\"",
        "QM_ROUND_HOOK_DROP=\"" + (vault_ / ".tallyfern" / "hook-drop" / name).string() + "\""})
    EXPECT_NE(env_override->find(own), std::string::npos) << *env_override;
  auto env = logged("codex", "env").at(0);
  EXPECT_EQ(env.find("QM_UNATTENDED_SESSION")->as_string(), "1");
  EXPECT_EQ(env.find("QM_COMPLETION_SENTINEL")->as_string(), sentinel.string());
  EXPECT_EQ(texts(logged("codex", "screen_answered")), std::vector<std::string>{"trust"});
  std::string config = qm::testing::TempDir::read(vault_ / ".tallyfern" / "codex" / "config.toml");
  EXPECT_EQ(config, codex_trust_header(std::filesystem::canonical(vault_).string()) + "\ntrust_level = \"trusted\"\n");
  auto recent = recent_transcript(name);
  EXPECT_TRUE(recent.known);
  EXPECT_EQ(*list_tmux_sessions(), std::vector<std::string>{name});
}

}  // namespace
}  // namespace qm::agents
