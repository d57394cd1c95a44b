// The body of every run of the program after parsing: logging set up once,
// the root help when no subcommand was named, otherwise the subcommand's
// runner. A failure comes back as a value; the entry prints it and exits 1.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/round_places.h"
#include "daemon-program/cli/cli.h"
#include "platform/error.h"

namespace qm::cli {

// The log filter a run starts from: warnings only for the commands whose
// standard error a person reads (`tool`, `app`, `listen`), info otherwise
// with the HTTP modules at warn.
std::string_view default_log_filter(const Cli& cli);

// With QM_CONFIG_DIR unset, points this run at the settings folder of the
// vault the desktop application has open, else of the primary vault when
// its settings lie in it (open_vault.h), by setting QM_CONFIG_DIR: the run,
// and any daemon it starts, then share the application's settings and
// never make a second settings folder for one vault. Inside a round's
// sandbox nothing changes. Call before any thread starts.
void take_open_vault_settings();

// Points the coding agent at the vault's own agent folder: only when
// CLAUDE_CONFIG_DIR is unset and QM_CONFIG_DIR is set, and only when the
// folder "claude" inside it exists. Call before any thread starts.
void point_agent_at_vault_folder();

// The program's log: "daemon.log" in the application's log folder, shared by
// every run of the program (the daemon's and the commands').
inline constexpr std::string_view kLogFileName = base::kProgramLogFileName;
std::filesystem::path program_log_file();

// Sends this run's log lines to the program's log file, and to standard error
// only from warnings up, unless --verbose or QM_LOG asks for more. Without a
// home folder to keep the file in, standard error keeps every line.
void keep_program_log(const Cli& cli);

// The line a failed command ends with: "Error: " and the message with its
// causes, then a line end.
std::string error_line(const Error& error);

Result<void> run_cli(Cli cli);

}  // namespace qm::cli
