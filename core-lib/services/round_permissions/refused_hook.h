// What the unattended round's permission-request hook records before it
// prints its deny: one compact JSON line per refused request, appended to
// `round-permissions-refused.jsonl` in the vault's settings folder, which the
// card pass later takes whole.
//
//   auto recorded = round_refused_hook(stdin_text, getenv("CLAUDE_PROJECT_DIR"));
//   // {"at":"...","permission_suggestions":null,"session_id":"s1","tool_input":{...},"tool_name":"Bash"}
//
// Rules a caller must know:
// - The log is private (created 0600) and holds no credential in the clear:
//   every text of the tool input and of the suggestions is masked as a
//   card would mask it.
// - Each line is one write to a file opened for appending, so hooks that run
//   at the same moment never interleave their lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::services::round_permissions {

// Texts over 2000 characters cut to their first 2000, arrays to their first
// 50 elements, applied all the way down.
json::Value shorten_json_value(const json::Value& value);

// What marks a stored value as cut.
inline constexpr std::string_view kCutMark = "\u2026 (cut)";

// The bound of every field the log stores: texts over 4 KB cut to their
// first 4 KB and marked, arrays and objects to their first 50 elements or
// members and marked, applied all the way down.
json::Value bounded_json_value(const json::Value& value);

Result<void> round_refused_hook(std::string_view input, const std::optional<std::string>& project_folder);

// The subcommand's body: reads nothing itself and never fails; a failure is
// the one line for standard error ("round-refused-hook: not recorded: ...").
std::optional<std::string> run_round_refused_hook(const Result<std::string>& input,
                                                  const std::optional<std::string>& project_folder);

}  // namespace qm::services::round_permissions
