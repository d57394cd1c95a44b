// The vault's agent project files that concern the system: ".mcp.json" loses
// the system's own tool-server entry (agents reach the system through the
// daemon's `tool` subcommand instead), and ".claude/settings.json" allows that
// subcommand, the browser-automation program and the folders its skills read.
//
//   if (auto r = clean_mcp_json(vault); !r) return r;
//   if (auto r = update_agent_settings(vault); !r) return r;
//
// Both files are rewritten atomically and only as JSON objects: a file that
// is not a readable JSON object is the person's to mend and is left alone
// with a warning.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::string_view kToolServerName = "tallyfern";

// Removes the named entries of the top-level "mcpServers" object. 0: nothing
// removed; 2: removed, and nothing is left but an empty "mcpServers"; 1:
// removed with something else left.
int remove_mcp_server_entry(json::Value& mcp, const std::vector<std::string>& names);

// "Bash(<cli> tool:*)" and "PowerShell(<cli> tool:*)".
std::vector<std::string> tool_allow_rules(std::string_view cli);

// The browser-automation downloads folder below `home`, and the log folder.
std::vector<std::string> browser_download_dirs(std::string_view home, std::string_view separator,
                                               std::string_view log_folder);

// Adds each folder that is not yet a text entry of
// permissions.additionalDirectories.
void add_additional_directories(json::Value& settings, const std::vector<std::string>& folders);

// Takes back the Downloads folder grant and the "Read(~/Downloads/**)" rule.
void drop_downloads_grants(json::Value& settings, std::string_view downloads_folder);

// The upkeep of the settings value itself; `home` none skips the folder
// grants. Exposed for tests; update_agent_settings reads and writes the file.
void apply_agent_settings(json::Value& settings, const std::optional<std::string>& home, std::string_view log_folder);

// The ".mcp.json" clean-up at the vault's root.
Result<void> clean_mcp_json(const std::filesystem::path& data_folder);

// The ".claude/settings.json" upkeep, written on every run.
Result<void> update_agent_settings(const std::filesystem::path& data_folder);

}  // namespace qm::services
