#include "core/models/agent_launch.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "base/text.h"
#include "platform/testing/temp_dir.h"

namespace qm::models {
namespace {
namespace fs = std::filesystem;

AgentLaunch launch(ClaudeBackend backend) {
  AgentLaunch l;
  l.prompt = "hello";
  l.agent_program = "claude";
  l.ollama_model = "gpt-oss:120b-cloud";
  l.local_model = "mlx-community/Qwen3-8B-4bit";
  l.local_base_url = "http://127.0.0.1:5413";
  l.permission_mode = "auto";
  l.ollama_port = 21434;
  l.backend = backend;
  return l;
}

TEST(AgentLaunch, LinesForEachBackEnd) {
  AgentLaunch ollama = launch(ClaudeBackend::ollama_local);
  EXPECT_EQ(agent_launch_command(ollama),
            "OLLAMA_HOST=127.0.0.1:21434 ollama launch claude --model gpt-oss:120b-cloud -- --permission-mode auto "
            "'hello'");
  ollama.ollama_program = "  \t";
  EXPECT_EQ(agent_launch_command(ollama).substr(0, 35), "OLLAMA_HOST=127.0.0.1:21434 ollama ");
  ollama.ollama_program = "/opt/Ollama Apps/ollama";
  EXPECT_TRUE(agent_launch_command(ollama).starts_with("OLLAMA_HOST=127.0.0.1:21434 '/opt/Ollama Apps/ollama' launch"));

  AgentLaunch anthropic = launch(ClaudeBackend::anthropic);
  anthropic.extra_args = session_id_option("s1");
  EXPECT_EQ(agent_launch_command(anthropic), "claude --permission-mode auto --session-id s1 'hello'");
  EXPECT_EQ(agent_print_command(anthropic), "claude --permission-mode auto --session-id s1 -p 'hello'");

  AgentLaunch swiftlm = launch(ClaudeBackend::swiftlm_local);
  EXPECT_EQ(agent_launch_command(swiftlm),
            "ANTHROPIC_BASE_URL='http://127.0.0.1:5413' CLAUDE_LOCAL_MODEL='mlx-community/Qwen3-8B-4bit' claude "
            "--permission-mode auto 'hello'");
  EXPECT_EQ(agent_session_command(swiftlm),
            "ANTHROPIC_BASE_URL='http://127.0.0.1:5413' CLAUDE_LOCAL_MODEL='mlx-community/Qwen3-8B-4bit' claude");
}

TEST(AgentLaunch, SessionLinesCarryNoPromptNorPermissionMode) {
  AgentLaunch cloud = launch(ClaudeBackend::ollama_cloud);
  cloud.permission_mode = "plan";
  EXPECT_EQ(agent_session_command(cloud),
            "OLLAMA_HOST=127.0.0.1:21434 ollama launch claude --model gpt-oss:120b-cloud");
  cloud.extra_args = session_id_option("s1");
  EXPECT_EQ(agent_session_command(cloud),
            "OLLAMA_HOST=127.0.0.1:21434 ollama launch claude --model gpt-oss:120b-cloud -- --session-id s1");
  EXPECT_EQ(agent_session_command(launch(ClaudeBackend::anthropic)), "claude");
}

TEST(AgentLaunch, PrintFormInsertsBeforeTheLastQuotedPrompt) {
  AgentLaunch l = launch(ClaudeBackend::anthropic);
  l.prompt = "auto";  // the prompt's text also appears as the permission mode
  EXPECT_EQ(agent_print_command(l), "claude --permission-mode auto -p 'auto'");
}

TEST(AgentLaunch, OnlyNamedPermissionModesPass) {
  testing::LogCapture logs;
  AgentLaunch l = launch(ClaudeBackend::anthropic);
  l.permission_mode = "plan";
  EXPECT_EQ(agent_launch_command(l), "claude --permission-mode plan 'hello'");
  for (const char* mode : {"bypassPermissions", " auto", "auto; rm -rf ~", ""}) {
    l.permission_mode = mode;
    EXPECT_EQ(agent_launch_command(l), "claude --permission-mode auto 'hello'") << mode;
  }
  EXPECT_FALSE(logs.at(log::Level::warn).empty());
}

TEST(AgentLaunch, ValuesFromTheConfiguration) {
  AppConfig config;
  config.claude_backend = ClaudeBackend::ollama_cloud;
  config.claude_ollama_model = "gpt-oss:120b-cloud $(reboot)";
  config.claude_swiftlm_model = "mlx-community/Qwen3-8B-4bit";
  config.dreamer_permission_mode = "bypassPermissions";
  AgentLaunch l = agent_launch_for(config);
  EXPECT_EQ(l.backend, ClaudeBackend::ollama_cloud);
  EXPECT_EQ(l.local_model, "mlx-community/Qwen3-8B-4bit");
  l.prompt = "go";
  testing::LogCapture logs;
  EXPECT_EQ(agent_launch_command(l),
            "OLLAMA_HOST=127.0.0.1:21434 ollama launch claude --model 'gpt-oss:120b-cloud $(reboot)' -- "
            "--permission-mode auto 'go'");
  config.dreamer_permission_mode.reset();
  EXPECT_EQ(agent_launch_for(config).permission_mode, "auto");
}

TEST(AgentLaunch, ShellWords) {
  EXPECT_EQ(shell_word("gpt-oss:20b"), "gpt-oss:20b");
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(shell_word("a b"), "'a b'");
  EXPECT_EQ(shell_word("it's"), "'it'\\''s'");
  EXPECT_EQ(base::shell_single_quoted("x"), "'x'");
}

TEST(AgentLaunch, LegacyBackEndChoice) {
  EXPECT_EQ(is_cloud_backend_model(false, "gpt-oss:120b-cloud"), ClaudeBackend::anthropic);
  EXPECT_EQ(is_cloud_backend_model(true, "gpt-oss:120b-cloud"), ClaudeBackend::ollama_cloud);
  EXPECT_EQ(is_cloud_backend_model(true, "qwen3:4b"), ClaudeBackend::ollama_local);
}

// Runs `line` through /bin/sh and answers the words the called program received,
// one per line, each in brackets, and the OLLAMA_HOST it saw.
std::string run_line(const std::string& line) {
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  ::pclose(pipe);
  return out;
}

TEST(AgentLaunch, HostileValuesStayOneWordInARealShell) {
  testing::TempDir dir;
  const fs::path program = dir.write("bin/echo args",
                                     "#!/bin/sh\n"
                                     "printf 'host=%s\\n' \"$OLLAMA_HOST\"\n"
                                     "printf 'model=%s\\n' \"$CLAUDE_LOCAL_MODEL\"\n"
                                     "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  ::chmod(program.c_str(), 0755);
  const fs::path marker = dir / "pwned";
  const std::string hostile =
      "x; touch '" + marker.string() + "' $(touch " + marker.string() + ") `touch " + marker.string() + "`";

  AgentLaunch ollama = launch(ClaudeBackend::ollama_local);
  ollama.ollama_program = program.string();
  ollama.ollama_model = hostile;
  ollama.prompt = "it's \"done\" $HOME";
  ollama.extra_args = {"--settings", dir.path().string() + "/a b.json"};
  EXPECT_EQ(run_line(agent_print_command(ollama)),
            "host=127.0.0.1:21434\nmodel=\n[launch]\n[claude]\n[--model]\n[" + hostile +
                "]\n[--]\n[--permission-mode]\n[auto]\n[--settings]\n[" + dir.path().string() +
                "/a b.json]\n[-p]\n[it's \"done\" $HOME]\n");

  AgentLaunch swiftlm = launch(ClaudeBackend::swiftlm_local);
  swiftlm.agent_program = program.string();
  swiftlm.local_model = hostile + "'";
  EXPECT_EQ(run_line(agent_session_command(swiftlm)), "host=\nmodel=" + hostile + "'\n");
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace qm::models
