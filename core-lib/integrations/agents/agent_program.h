// Which coding-agent program the system runs (Claude Code or Codex, chosen by
// the configuration's agent_harness), where it is, and what to tell the
// person when it is missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/models/config_settings.h"

namespace qm::agents {

inline constexpr std::string_view kCodexNotInstalled =
    "Codex CLI is not installed. Install it with `npm i -g @openai/codex`, then sign in with `codex login`.";
inline constexpr std::string_view kClaudeNotInstalled =
    "Claude Code is not installed. Install it with `npm install -g @anthropic-ai/claude-code`, or see "
    "https://docs.anthropic.com/en/docs/claude-code/quickstart";

// A runnable program of that name, found by the one program lookup
// (services/program_lookup.h); none when nothing is found.
std::optional<std::string> resolve_program(std::string_view name);

// The configured agent; Claude Code when the configuration cannot be read.
models::AgentHarnessKind agent_harness();
std::optional<std::string> find_claude_cli();
std::optional<std::string> find_agent_cli();
std::string agent_not_installed_message();
// The given program when it is still a file; else a fresh lookup; else the
// given text unchanged.
std::string resolve_claude_at_spawn(std::string_view program_at_start);
// The folder of the running executable; none when unknown.
std::optional<std::string> executable_folder();

}  // namespace qm::agents
