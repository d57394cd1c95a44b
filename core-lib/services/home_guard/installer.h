// Puts the home-folder guard into the vault's agent project settings
// (".claude/settings.json"): deny rules that keep the agent's own file tools
// out of every closed home folder, and the pre-tool hook that runs this
// program's `never-read-hook` before every shell, file and search tool. The
// person's own members and rules stay; the rules a run added are recorded in
// ".claude/never-read-applied.json" so that a later run takes back the ones
// that no longer apply.
//
//   auto closed = apply_home_guard(vault);   // number of closed folders
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "platform/error.h"

namespace qm::services::home_guard {

inline constexpr std::string_view kHookMatcher = "Bash|PowerShell|Glob|Grep|Read|Edit|MultiEdit|Write|NotebookEdit";
inline constexpr std::string_view kHookSubcommand = "never-read-hook";

// The hook command for a program path: the path in single quotes, a space
// and the subcommand, as a POSIX shell runs it. Fails for a path holding a
// single quote, which cannot be written so.
Result<std::string> home_guard_hook_command(std::string_view program);

// The tool-use hook groups less those an earlier run of the guard added (a
// group with a hook whose command ends in the guard's subcommand); the other
// elements keep their order.
json::Array drop_home_guard_hook_groups(json::Array groups);

// The program the agents' hooks run: the small guard program beside the
// running executable, which starts fastest, else the running executable.
std::optional<std::filesystem::path> hook_program();

// `program` names the program the hook runs; `hook_program()` when absent.
Result<std::size_t> apply_home_guard(const std::filesystem::path& vault,
                                     std::optional<std::filesystem::path> program = std::nullopt);

// Replaces the target with `text` in one step (a temporary file beside it,
// then a rename); "cannot replace {target}" with the reason beneath.
Result<void> write_json_file_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace qm::services::home_guard
