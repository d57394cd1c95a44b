// Starting the person's own agent session on a vault, and every Codex
// session. Both run on the caller's thread and block for the launch and the
// first-run watch (about 3 + 20 seconds at most).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::agents {

// "tf-yours-<tag>-<now>" with the configured agent started and waiting.
Result<std::string> start_interactive_session(std::string_view agent_program, const std::filesystem::path& vault);

// A Codex session named `name` in `folder`; the prompt may be empty (a
// session the person opens), the sentinel is the round's done file.
Result<std::string> start_codex_session(std::string_view name, std::string_view prompt,
                                        const std::filesystem::path& folder,
                                        const std::optional<std::filesystem::path>& sentinel, bool unattended);

}  // namespace qm::agents
