// The settings one agent session starts with, stored where only this user can
// read them, and the command-line options that point Claude Code at them.
//
//   auto options = write_session_settings(name, settings_text);
//   // {"--setting-sources", "project,local", "--settings", "<file>"}
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

// The settings file of one session, in the private sessions folder.
std::filesystem::path session_settings_path(std::string_view session_name);

// The person's own agent settings: settings.json in CLAUDE_CONFIG_DIR, else
// in ~/.claude.
std::filesystem::path agent_user_settings_path();

// The session settings with the person's sign-in settings (env, apiKeyHelper,
// awsAuthRefresh, awsCredentialExport) filling the keys the session does not
// set, as compact JSON; nothing when the person has none of them.
std::optional<std::string> merge_user_settings(std::string_view settings_text, std::string_view user_settings_text);

// Writes the settings, merged with the person's sign-in settings (through a temporary file and a rename) and answers
// the options that make the session use that file; when it cannot be
// written, the options carry the settings text itself. Never fails.
std::vector<std::string> write_session_settings(std::string_view session_name, std::string_view settings_text);

}  // namespace qm::agents
