// The reviewer of the pre-send review pass: a one-shot run of the configured
// coding agent that may read and search but change nothing, started in the
// vault folder with a time limit; its standard output is the answer the pass
// reads.
//
//   auto line = reviewer_command_line(prompt);        // or why it cannot run
//   auto answer = run_reviewer(*line, vault);          // the reviewer's output
//
// Every agent program the daemon starts is started the same way (one shell
// line, run through the launch step below), so whatever fences a round's
// agent fences the reviewer too.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::rounds {

inline constexpr std::chrono::seconds kReviewerTimeLimit{900};
inline constexpr std::string_view kReviewerSessionName = "lwf-review";
inline constexpr std::string_view kCodexReviewerMissing = "Codex is not installed, so the review cannot run";
inline constexpr std::string_view kClaudeReviewerMissing = "Claude Code is not installed, so the review cannot run";

// {"permissions":{"deny":[...]}}: every way to write a file or reach the
// system's own tools closed, nothing allowed beyond the permission mode.
std::string reviewer_permission_settings();

// The Claude Code one-shot line of a reviewer with these settings in force.
Result<std::string> claude_review_command(std::string_view prompt);
// Codex (read-only sandbox) when the configuration chooses it, else Claude Code.
Result<std::string> reviewer_command_line(std::string_view prompt);

// Runs one shell line in `folder` and collects its output, killing it when
// `limit` passes; a failure only when it cannot start.
using ReviewerLaunch = std::function<Result<platform::CapturedRun>(
    const std::string& line, const std::filesystem::path& folder, std::chrono::milliseconds limit)>;
Result<platform::CapturedRun> launch_reviewer_line(const std::string& line, const std::filesystem::path& folder,
                                                   std::chrono::milliseconds limit);

// The reviewer's answer text: its standard output (invalid UTF-8 replaced),
// also after a non-zero exit; a failure when it could not start ("the
// review pass could not start: …"), stopped ("the review pass stopped: …"),
// ran out of time ("the review pass took more than 15 minutes") or ended
// non-zero with nothing on standard output ("the review pass failed: …").
Result<std::string> run_reviewer(const std::string& line, const std::filesystem::path& vault_root,
                                 std::chrono::milliseconds limit = kReviewerTimeLimit,
                                 const ReviewerLaunch& launch = launch_reviewer_line);

}  // namespace qm::rounds
