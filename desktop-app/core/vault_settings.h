// What the screens read of the vault's own configuration
// (<vault>/.tallyfern/config.json): the coding agent in use and the
// language of the interface texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "decisions/text_tables.h"

namespace qm::desktop {

// <vault_root_dir>/.tallyfern/config.json.
std::filesystem::path config_json_path();

enum class AgentHarness { claude_code, codex };

// The configuration's "agent_harness": "codex" is Codex, anything else
// (missing, unreadable) Claude Code.
AgentHarness read_agent_harness_setting();

// The texts' locale: the configuration's `locale` when it is a usable
// language tag, else `locale`, else English.
decisions::TextLocale load_ui_words(const std::optional<std::string>& locale);

}  // namespace qm::desktop
