// What nearly every tool handler shares: its answers (a reply, the tool's
// own error, a protocol error), the configuration file read and written
// for one call, the vault root, the path guard's view of this process, and
// time stamps as the configuration records them.
//
//   auto config = load_app_config(server.config_path);
//   if (!config) return std::unexpected(config.error());      // -32603
//   if (bad) return tool_error("Identity 'x' not found");
//   return reply("done");
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/mcp/tool_table.h"
#include "core-lib/services/config/config_update.h"
#include "core/models/config_record.h"
#include "decisions/vault_path_guard.h"

namespace qm::mcp::handlers {

template <class T>
using RpcResult = std::expected<T, RpcError>;

// A successful answer of one text item.
inline ToolAnswer reply(std::string text) { return text_result(std::move(text)); }
// The tool's own failure: one text item with isError set.
inline ToolAnswer tool_error(std::string text) { return text_result(std::move(text), true); }
// A failure of the environment: the call fails with -32603.
inline RpcError internal_error(std::string message) { return RpcError{kInternalError, std::move(message), {}}; }

// Two-space pretty JSON.
std::string pretty_json(const json::Value& value);

// Reads the configuration file as it stands (no cache, no defaults):
// "Failed to read config: ..." or "Failed to parse config: ...".
RpcResult<models::AppConfig> load_app_config(const std::filesystem::path& path);
// Writes the whole record through a temporary file and a rename, taking
// turns with the other processes that save it: "Failed to serialize
// config: ..." or "Failed to write config: ..."; the file is unchanged then.
RpcResult<void> save_app_config(const std::filesystem::path& path, const models::AppConfig& config);
// The settings folder's turn for a handler that changes the configuration:
// taken before its load_app_config and held until its save_app_config is
// done, so that a save another program makes in between is never
// overwritten: "Failed to write config: ...".
RpcResult<config::SettingsTurn> take_config_turn(const std::filesystem::path& path);

// The configured vault root: "No data folder configured (quillmoor_path is
// empty)" when unset. A call that looks at the vault more than once reads
// the configuration once and hands the record on, so that its checks and
// its write see one vault.
RpcResult<std::filesystem::path> configured_vault_root(const models::AppConfig& config);
RpcResult<std::filesystem::path> configured_vault_root(const ToolServer& server);

// The same vault for a tool that works without a configuration: where none
// reads or names a vault, the registry folder's parent (the folder itself
// when it has none).
std::filesystem::path server_vault_root(const ToolServer& server);

// True when this process runs in a session nobody watches
// (QM_UNATTENDED_SESSION set and not empty).
bool unattended_session();

// The path guard's context for this process: the vault and the places the
// configuration sets up, the app's own folders, the home folder and whether
// anyone watches. A configuration that cannot be read leaves out the roots
// it would give, never the vault root this server was built with.
decisions::PathGuardContext path_guard_context(const ToolServer& server);

// Now in UTC as RFC 3339 with "+00:00" and the fewest fraction digits.
std::string timestamp_now();

// A text parameter trimmed, or none where it was absent or blank.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value);

}  // namespace qm::mcp::handlers
