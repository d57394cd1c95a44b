// Small checks that other subsystems ask of agent sessions and model
// servers, and the runner of the pre-send review command.
//
//   auto run = run_review_command("make check", folder, false);   // status and outputs
//   auto refusing = find_no_option_lines(screen_lines);           // {{1, "no, and say what to do instead"}}
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace qm::services {

struct ReviewRun {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the command through PowerShell (`powershell`) or the login shell
// (/bin/zsh -lc), in `folder`, with no input. A time limit ends a hung command.
Result<ReviewRun> run_review_command(std::string_view command, const std::filesystem::path& folder, bool powershell,
                                     std::chrono::milliseconds limit = std::chrono::minutes(30));

// The refusing options of a prompt on a session's screen: position and text.
std::vector<std::pair<std::size_t, std::string>> find_no_option_lines(std::span<const std::string> lines);

struct SessionVerdict {
  std::string session;
  std::string verdict;
};
bool has_finished_verdict(std::string_view session, std::span<const SessionVerdict> verdicts);

bool installed_model_present(std::span<const std::string> installed, std::string_view configured_without_latest,
                             std::string_view configured);

}  // namespace qm::services
