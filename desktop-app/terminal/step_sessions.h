// Step sessions: one short-lived tmux session per setup step of the coding
// agent (install, sign-in, account or engine change). step_start makes the
// session in the step's folder with bash on a fixed prompt ("PS tallyfern> ",
// so that the prompt test below holds), waits for that prompt and types the
// page's step line followed by "; exit", so the session ends with its step;
// step_end kills it. Every session is addressed by its exact name.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include "platform/error.h"

namespace qm::desktop {

// The prompt bash shows in a step session.
inline constexpr std::string_view kStepPrompt = "PS tallyfern> ";

// Whether the pane text ends in a shell prompt: its last line that is not
// blank, trimmed at its end, holds "PS " and ends in ">".
bool pane_shows_prompt(std::string_view pane);

struct StepTiming {
  std::chrono::milliseconds prepare_gap{1500};
  std::chrono::milliseconds prompt_poll{500};
  int prompt_attempts = 90;
};

qm::Result<void> step_start(std::string_view name, std::string_view line,
                                            const std::optional<std::string>& workspace,
                                            const StepTiming& timing = {});
qm::Result<void> step_end(std::string_view name);

}  // namespace qm::desktop
