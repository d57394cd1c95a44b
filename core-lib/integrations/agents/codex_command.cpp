#include "core-lib/integrations/agents/codex_command.h"

#include "core-lib/integrations/agents/shell_line.h"
#include "base/log.h"

namespace qm::agents {
namespace {

constexpr std::string_view kCodexCommandLog = "quillmoor::integrations::claude::codex";

bool addressable(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void add_override(std::string& command, std::string_view override_text, bool powershell) {
  command += " -c '" + shell_quote(override_text, powershell) + "'";
}

std::string program_word(std::string_view program, bool powershell) {
  return powershell ? std::string(program) : single_quoted(Shell::posix, program);
}

// The prompt as the last argument. A prompt that begins with "-" follows "--",
// or the program would read it as one of its options and refuse to start.
std::string prompt_argument(std::string_view prompt, bool powershell) {
  return std::string(prompt.starts_with("-") ? " -- '" : " '") + shell_quote(prompt, powershell) + "'";
}

}  // namespace

std::string toml_string(std::string_view text, bool literal_allowed) {
  if (literal_allowed && text.find('\'') == std::string_view::npos && text.find('\n') == std::string_view::npos)
    return "'" + std::string(text) + "'";
  return toml_basic_string(text);
}

std::string toml_string_array(const std::vector<std::string>& items, bool literal_allowed) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += toml_string(items[i], literal_allowed);
  }
  return out + "]";
}

std::vector<std::string> mcp_env_entries(const std::map<std::string, std::string>& env, bool windows) {
  std::vector<std::string> out;
  for (const auto& [name, value] : env)
    if (addressable(name)) out.push_back(name + "=" + toml_string(value, windows));
  return out;
}

std::string codex_session_command(const CodexLaunch& launch) {
  const bool ps = launch.powershell;
  std::string command = program_word(launch.program, ps) + " -s workspace-write -a never";
  add_override(command, "project_doc_fallback_filenames=" + toml_string_array({"CLAUDE.md"}, ps), ps);
  if (ps) add_override(command, "windows.sandbox='unelevated'", ps);
  if (launch.network_access) add_override(command, "sandbox_workspace_write.network_access=true", ps);
  if (!launch.writable_roots.empty())
    add_override(command, "sandbox_workspace_write.writable_roots=" + toml_string_array(launch.writable_roots, ps), ps);
  for (const McpServerEntry& server : launch.servers) {
    if (!addressable(server.name)) {
      log::warn(kCodexCommandLog, "codex: MCP server {} has a name -c cannot address — skipped", server.name);
      continue;
    }
    std::string prefix = "mcp_servers." + server.name;
    std::map<std::string, std::string> env = server.env;
    for (const auto& [k, v] : launch.extra_env) env[k] = v;
    add_override(command, prefix + ".command=" + toml_string(server.command, ps), ps);
    add_override(command, prefix + ".args=" + toml_string_array(server.args, ps), ps);
    if (!env.empty()) {
      std::string table;
      for (const std::string& entry : mcp_env_entries(env, ps)) {
        if (!table.empty()) table += ",";
        table += entry;
      }
      add_override(command, prefix + ".env={" + table + "}", ps);
    }
    add_override(command, prefix + ".default_tools_approval_mode=" + toml_string("approve", ps), ps);
  }
  if (!launch.prompt.empty()) command += prompt_argument(launch.prompt, ps);
  return command;
}

std::string codex_exec_command(std::string_view program, std::string_view prompt, std::string_view sandbox,
                               bool powershell) {
  std::string command = program_word(program, powershell) + " exec --skip-git-repo-check -s " + std::string(sandbox);
  if (powershell) add_override(command, "windows.sandbox='unelevated'", powershell);
  command += prompt_argument(prompt, powershell);
  return powershell ? "$null | " + command : command + " </dev/null";
}

}  // namespace qm::agents
