#include "core/models/agent_launch.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "core/models/model_defaults.h"
#include "core/models/vault_layout.h"

namespace qm::models {
namespace {

constexpr std::string_view kAgentLaunchLog = "quillmoor::models::agent_launch";

bool is_plain_shell_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@%+=:,./-_").find(c) != std::string_view::npos;
}

std::string permission_mode_word(std::string_view mode) {
  if (std::ranges::find(kAgentPermissionModes, mode) != kAgentPermissionModes.end()) return std::string(mode);
  log::warn_once("agent-permission-mode", kAgentLaunchLog,
                 "agent launch: permission mode {} is not one of auto, plan; using auto", log::quoted(mode));
  return "auto";
}

std::string extra_args_text(const AgentLaunch& launch) {
  std::string out;
  for (const std::string& arg : launch.extra_args) {
    out += ' ';
    out += shell_word(arg);
  }
  return out;
}

std::string ollama_program_word(const AgentLaunch& launch) {
  if (base::trim(launch.ollama_program).empty()) return "ollama";
  return base::shell_single_quoted(launch.ollama_program);
}

// "OLLAMA_HOST=127.0.0.1:<port> <ollama> launch claude --model <model>"
std::string ollama_prefix(const AgentLaunch& launch) {
  return "OLLAMA_HOST=127.0.0.1:" + std::to_string(launch.ollama_port) + " " + ollama_program_word(launch) +
         " launch claude --model " + shell_word(launch.ollama_model);
}

// "ANTHROPIC_BASE_URL='<address>' CLAUDE_LOCAL_MODEL='<model>' <program>"
std::string swiftlm_prefix(const AgentLaunch& launch) {
  return "ANTHROPIC_BASE_URL=" + base::shell_single_quoted(launch.local_base_url) +
         " CLAUDE_LOCAL_MODEL=" + base::shell_single_quoted(launch.local_model) + " " +
         shell_word(launch.agent_program);
}

}  // namespace

std::string shell_word(std::string_view word) {
  if (!word.empty() && std::ranges::all_of(word, is_plain_shell_char)) return std::string(word);
  return base::shell_single_quoted(word);
}

AgentLaunch agent_launch_for(const AppConfig& config) {
  AgentLaunch launch;
  launch.ollama_model = config.claude_ollama_model;
  launch.local_model = config.claude_swiftlm_model;
  launch.permission_mode = dreamer_permission_mode_or_auto(config);
  launch.backend = config.claude_backend;
  return launch;
}

std::string agent_launch_command(const AgentLaunch& launch) {
  const std::string tail = " --permission-mode " + permission_mode_word(launch.permission_mode) +
                           extra_args_text(launch) + " " + base::shell_single_quoted(launch.prompt);
  switch (launch.backend) {
    case ClaudeBackend::anthropic:
      return shell_word(launch.agent_program) + tail;
    case ClaudeBackend::ollama_local:
    case ClaudeBackend::ollama_cloud:
      return ollama_prefix(launch) + " --" + tail;
    case ClaudeBackend::swiftlm_local:
      return swiftlm_prefix(launch) + tail;
  }
  return shell_word(launch.agent_program) + tail;
}

std::string agent_print_command(const AgentLaunch& launch) {
  std::string line = agent_launch_command(launch);
  const std::string quoted_prompt = base::shell_single_quoted(launch.prompt);
  const std::size_t at = line.rfind(quoted_prompt);
  if (at != std::string::npos) line.insert(at, "-p ");
  return line;
}

std::string agent_session_command(const AgentLaunch& launch) {
  const std::string extra = extra_args_text(launch);
  switch (launch.backend) {
    case ClaudeBackend::anthropic:
      return shell_word(launch.agent_program) + extra;
    case ClaudeBackend::ollama_local:
    case ClaudeBackend::ollama_cloud:
      return ollama_prefix(launch) + (extra.empty() ? "" : " --" + extra);
    case ClaudeBackend::swiftlm_local:
      return swiftlm_prefix(launch) + extra;
  }
  return shell_word(launch.agent_program) + extra;
}

std::vector<std::string> session_id_option(std::string_view session_id) {
  return {"--session-id", std::string(session_id)};
}

ClaudeBackend is_cloud_backend_model(bool use_local_claude, std::string_view ollama_model) {
  if (!use_local_claude) return ClaudeBackend::anthropic;
  return is_ollama_cloud_model(ollama_model) ? ClaudeBackend::ollama_cloud : ClaudeBackend::ollama_local;
}

}  // namespace qm::models
