// Which coding agent and model back-end the open vault is set up for, and
// the line the person runs in a terminal to sign the agent in. Both read the
// vault's config.json; an unreadable file reads as no setting.
#pragma once

#include <filesystem>
#include <string>

namespace qm::desktop {

// True when the vault's `agent_harness` is exactly "codex".
bool read_agent_harness_setting(const std::filesystem::path& vault);

// The same for the open vault (vault_root_dir).
bool codex_configured();

// "codex" for the Codex agent, else the `claude_backend` when it is exactly
// "anthropic", "ollama_local" or "ollama_cloud"; "anthropic" otherwise.
std::string agent_harness_state(const std::filesystem::path& vault);

// A shell line: the agent (Claude Code, or Codex when the vault runs it)
// pointed at the rounds' own folder for it in the vault's settings folder,
// made private when missing, the user's ~/.local/bin first on the search
// path, and the agent's interactive sign-in.
std::string agent_sign_in_command(const std::filesystem::path& vault);

}  // namespace qm::desktop
