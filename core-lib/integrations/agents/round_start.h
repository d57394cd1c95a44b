// Starting a round: one unattended run of the coding agent on the vault, in
// a detached tmux session named "tf-<kind>-<vault tag>-<seconds>". The agent
// gets the round's prompt with two closing blocks (how to look around the
// vault, how to say it is done), the home-folder guard, and, unless somebody
// watches the session, the hook that refuses every permission request.
//
//   auto name = start_round_session(claude_at_start, "dreamer-nightly", prompt, vault);
//
// Blocks for the launch and the first-run watch (about 3 + 20 seconds).
// After it, the session belongs to the sweeper; the done file ends it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::agents {

class ReadyTmuxClient;

extern const std::string_view kVaultInspectionBlock;

// "tf-" kind "-" vault tag "-" seconds.
std::string round_session_name(std::string_view kind, std::string_view vault_folder, std::int64_t now_seconds);

// The closing block that tells the agent how to signal the end of its run.
std::string completion_block(const std::filesystem::path& done_file);

// The prompt as typed: the caller's text, the inspection block, the
// completion block, separated by blank lines.
std::string round_prompt(std::string_view prompt, const std::filesystem::path& done_file);

// "troubleshoot" is watched by the person; every other kind is unattended.
bool round_kind_unattended(std::string_view kind);

// `hooks` names the program the agent's hooks run (the home guard, the
// refused-request record); when absent, the home guard's own program and
// the running executable.
// `ready` is a tmux client connected beforehand that makes the session;
// when none is given the start begins one itself.
Result<std::string> start_round_session(std::string_view claude_at_start, std::string_view kind,
                                        std::string_view prompt, const std::filesystem::path& vault,
                                        std::optional<std::filesystem::path> hooks = std::nullopt,
                                        ReadyTmuxClient* ready = nullptr);

}  // namespace qm::agents
