// Small shared operations of the terminal sessions and the settings folder:
// whether a named session of the system's multiplexer exists, in which
// folder a setup step's session may start, the per-vault working folder of
// agent sessions, and where the vault keeps its browser hand-over record.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "platform/error.h"

namespace qm::desktop {

// 1 to 199 characters, each a letter, a digit, "-", "." or "_".
qm::Result<void> check_session_name(std::string_view name);

// Whether the system's tmux server runs a session of exactly this name.
// A bad name runs nothing.
qm::Result<bool> psmux_has_session(std::string_view name);

// <app cache>/vaults/<vault key>/agent-cwd, made when missing (a failure to
// make it is ignored).
std::filesystem::path app_agent_cwd_dir(const std::filesystem::path& root);

// The folder a step session starts in: the vault, or for the kind
// "scratch" the vault's agent working folder; refused when there is none,
// when it is the home folder, or (for the vault) when it is missing or not
// a vault. The comparison with the home folder keeps letter case: two
// folders that differ only in case are two folders on this system.
qm::Result<std::string> session_folder_check(bool use_vault, std::string_view vault, std::string_view agent_cwd,
                                             std::string_view home, bool exists, bool is_vault);
// The rule applied to the open vault; a refusal is logged under "session".
qm::Result<std::string> step_session_folder(const std::optional<std::string>& kind);

// <vault>/.tallyfern/browser-handover.json.
std::filesystem::path browser_handover_path();

}  // namespace qm::desktop
