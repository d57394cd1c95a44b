// The shell command lines that start the coding agent (Claude Code) against
// each model back-end.
//
// Every value is placed into the line as one POSIX shell word: configuration
// values (model names, permission mode) can be changed by an agent through a
// tool, so nothing here may reach the shell unquoted. The permission mode is
// one of kAgentPermissionModes; any other value is replaced by "auto".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/config_record.h"

namespace qm::models {

// The permission modes a launch line may carry.
inline constexpr std::array<std::string_view, 2> kAgentPermissionModes = {"auto", "plan"};

struct AgentLaunch {
  std::string prompt;                   // the first message, as plain text (quoted here)
  std::string agent_program;            // how the shell calls Claude Code: a name or a path
  std::string ollama_model;             // the configuration's claude_ollama_model
  std::string local_model;              // the configuration's claude_swiftlm_model
  std::string local_base_url;           // the local SwiftLM server's API address
  std::string ollama_program;           // path of the Ollama program; blank for the bare word ollama
  std::string permission_mode;          // rounds pass dreamer_permission_mode_or_auto
  std::vector<std::string> extra_args;  // further arguments, one shell word each
  std::uint16_t ollama_port = 21434;
  ClaudeBackend backend = ClaudeBackend::anthropic;
};

// `word` as one POSIX shell word: unchanged when it holds only letters, digits
// and @%+=:,./-_ (and is not empty), otherwise between single quotes with each
// single quote written as '\''.
std::string shell_word(std::string_view word);

// The launch inputs the configuration gives: the Ollama and local models,
// the back-end, and the permission mode for rounds. The caller adds the
// prompt, the programs, the local address, the port and any extra arguments.
AgentLaunch agent_launch_for(const AppConfig& config);

// The line that starts the agent with its first prompt.
std::string agent_launch_command(const AgentLaunch& launch);
// The same line in one-shot print form: "-p " before the quoted prompt.
std::string agent_print_command(const AgentLaunch& launch);
// The line that opens an interactive session: no prompt, no permission mode.
std::string agent_session_command(const AgentLaunch& launch);

// The arguments that name the agent's session: --session-id <id>.
std::vector<std::string> session_id_option(std::string_view session_id);

// The back-end of a configuration written before `claude_backend` existed:
// anthropic unless it used a local model; then ollama_cloud for a cloud model
// name, else ollama_local.
ClaudeBackend is_cloud_backend_model(bool use_local_claude, std::string_view ollama_model);

}  // namespace qm::models
