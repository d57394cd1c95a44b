// Reading and replacing the agents' own files (Claude Code's ~/.claude.json,
// Codex's config.toml): the file is replaced atomically (a temporary file in
// the same folder, the file's mode kept) and only when it still holds what
// the editor read, so a write the agent made meanwhile is never lost. A
// link in the file's place is replaced itself, never written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::agents {

// The most an agent's file may hold when the daemon reads it.
inline constexpr std::uint64_t kAgentFileMostBytes = std::uint64_t{16} << 20;

// The file's text: an agent, fenced or not, can write these files, so a link
// there is not followed, and a FIFO, device or folder is refused without
// waiting, as is a file larger than kAgentFileMostBytes. A missing file is
// ENOENT.
Result<std::string> read_agent_file(const std::filesystem::path& path);

// The file parsed as JSON; none when it cannot be read or parsed.
std::optional<json::Value> read_json_file(const std::filesystem::path& path);

// Replaces the file with `text` when it still holds `seen` (none: the file
// did not exist). False, with nothing written, when it changed meanwhile.
Result<bool> replace_if_unchanged(const std::filesystem::path& path, const std::optional<std::string>& seen,
                                  std::string_view text);

}  // namespace qm::agents
