// The launch lines typed into an agent session's shell: environment
// assignments, the search path put in front, and every value quoted.
//
// Two dialects. The POSIX dialect is the one in force: sessions run /bin/sh.
// The PowerShell dialect is the form the Windows build types; it is kept pure
// and tested so both stay one implementation.
//
//   std::string line = env_assignment(Shell::posix, "QM_UNATTENDED_SESSION", "1")
//                    + program_word(Shell::posix, "/opt/claude/bin/claude") + " --permission-mode auto";
//   // export QM_UNATTENDED_SESSION='1'; '/opt/claude/bin/claude' --permission-mode auto
//
// Rules a caller must know: every value that comes from outside (a path, a
// model name, a prompt, a configuration value) goes through single_quoted or
// shell_quote; nothing else here makes text safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::agents {

enum class Shell { posix, powershell };
inline constexpr Shell kSessionShell = Shell::posix;

// The inside of a double-quoted Windows argument: a run of backslashes before
// a double quote is doubled plus one, trailing backslashes are doubled.
std::string quote_windows_arg(std::string_view text);

// `text` made safe inside single quotes of the shell, without the quotes:
// PowerShell doubles every single quote and then applies quote_windows_arg;
// POSIX writes every single quote as '\''.
std::string shell_quote(std::string_view text, bool powershell);

// `text` between single quotes, quoted for the shell.
std::string single_quoted(Shell shell, std::string_view text);

// One assignment and its separator: PowerShell "$env:NAME = 'value'; ",
// POSIX "export NAME='value'; ". A name that is not a shell identifier gives
// the empty text.
std::string env_assignment(Shell shell, std::string_view name, std::string_view value);

// The search path put in front: PowerShell "$env:PATH = \"<entries>;$env:PATH\"; ",
// POSIX "export PATH='<entries>':\"$PATH\"; "; empty for empty entries.
std::string path_prefix(Shell shell, std::string_view entries);

// The present, non-empty folders in order, followed on a POSIX system by
// "/opt/homebrew/bin" and "/usr/local/bin"; joined by ";" (Windows) or ":".
std::string tool_search_path(const std::vector<std::optional<std::string>>& folders, bool windows);

// `folder`, the separator and `path` (the folder alone for an empty path);
// `path` unchanged without a folder.
std::string prepend_path_entry(std::string_view path, const std::optional<std::string>& folder, bool windows);

// The agent's settings option, ready to append to its command line:
// " --settings '<path quoted for the shell>'"; empty for an empty path.
std::string settings_arg(std::string_view path, bool windows);

// True for a name made of ASCII letters, digits and "_" that does not begin
// with a digit.
bool is_env_name(std::string_view name);

}  // namespace qm::agents
