// Small helpers of the command line and the daemon's start-up: each is a pure
// function of its inputs or reads one piece of process state, and none fails:
// a missing value turns into its fallback.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::base {

// The model name with every ":latest" removed, wherever it stands.
std::string strip_latest_tag(std::string_view model);

// A value of the environment: absent when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// The agent's project folder: the given value unchanged when present (an
// empty value too), otherwise the working folder as text; absent when even
// that cannot be read.
std::optional<std::string> agent_project_dir(const std::optional<std::string>& claude_project_dir);

// USER when it has a value, else LOGNAME's lookup.
std::optional<std::string> user_or_logname();
// The looked-up value, else "user".
std::string env_var_or_user(const std::optional<std::string>& value);

// The working folder, else "?".
std::filesystem::path current_dir_or_unknown();

// Nothing on success; "staging: " and the failure's message otherwise.
std::optional<std::string> staging_error_text(const Result<void>& made);

}  // namespace qm::base
