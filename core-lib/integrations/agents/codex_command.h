// The command lines that start Codex: the session command typed into a pane
// (workspace-write sandbox, approval policy never, the project's MCP servers
// as -c overrides) and the one-shot exec command. Values are written as TOML
// and each whole override is then quoted for the shell.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/integrations/agents/codex_home.h"

namespace qm::agents {

struct CodexLaunch {
  std::string program;
  std::string prompt;
  std::vector<McpServerEntry> servers;
  std::vector<std::string> writable_roots;
  std::map<std::string, std::string> extra_env;
  bool network_access = false;
  bool powershell = false;
};

std::string toml_string(std::string_view text, bool literal_allowed);
std::string toml_string_array(const std::vector<std::string>& items, bool literal_allowed);
// "name=<TOML string>" for each entry of a tool server's environment, in
// name order; a name other than letters, digits, '-' and '_' is left out.
std::vector<std::string> mcp_env_entries(const std::map<std::string, std::string>& env, bool windows);
// The session command. `program` is written as one quoted shell word in the
// POSIX form (a path with a blank or a quote must not split); the PowerShell
// form writes it as it stands.
std::string codex_session_command(const CodexLaunch& launch);
std::string codex_exec_command(std::string_view program, std::string_view prompt, std::string_view sandbox,
                               bool powershell);

}  // namespace qm::agents
