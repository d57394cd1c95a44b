// The agents' hooks as commands: `never-read-hook` runs before every shell,
// file and search tool call of an agent, and `round-refused-hook` before an
// unattended round's deny, so both start before any of the program's
// start-up work (no log file, no runtime, no configuration read unless a
// call needs it) and answer in a few milliseconds.
#pragma once

#include <optional>
#include <string_view>

#include "core-lib/services/home_guard/hook.h"
#include "daemon-program/cli/cli.h"

namespace qm::cli {

// Reads the call from standard input and CLAUDE_PROJECT_DIR, prints the
// refusal (if any) and a line end. Always status 0: input it cannot read,
// or any failure of its own, is answered with a refusal, since a pre-tool
// hook that fails lets the tool run.
int run_never_read_hook();

// Records the refused request read from standard input in the project's
// refused log; a failure is one line on standard error. Always status 0.
int run_round_refused_hook();

// The hook's answer to `input`; the same as the command prints, less the
// line end.
std::optional<std::string> never_read_answer(std::string_view input, std::optional<std::string_view> project);

// What the hook asks of the round-permission services.
services::home_guard::HookLinks round_permission_links();

// The command's status when `cli` names an agent hook that runs before
// start-up; nothing for every other command.
std::optional<int> run_hook_before_start_up(const Cli& cli);

}  // namespace qm::cli
