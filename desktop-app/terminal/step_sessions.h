// Step sessions: one short-lived tmux session per setup step of the coding
// agent (install, sign-in, account or engine change). step_start makes the
// session in the step's folder with bash on a fixed prompt ("PS tallyfern> ",
// so that the prompt test below holds), waits for that prompt and types the
// page's step line followed by "; exit", so the session ends with its step;
// step_end kills it. Every session is addressed by its exact name.
//
// The steps of every vault's window run on the one tmux server of the
// person, so a step's session carries the vault's tag in its name
// ("tallyfern-signin-v1a2b3c4d") and the vault's folder in a session option:
// a window never replaces, nor ends, a session that another vault's window
// (or the person) made under the same name.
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

// The session of the step `name` for the open vault; a name that already
// ends in this vault's tag is that session's name.
std::string vault_step_session(std::string_view name);

// Answers the name of the session it started (vault_step_session).
qm::Result<std::string> step_start(std::string_view name, std::string_view line,
                                   const std::optional<std::string>& workspace, const StepTiming& timing = {});
// Ends the vault's session of the step, when this vault made it.
qm::Result<void> step_end(std::string_view name);
// Whether the vault's session of the step exists.
qm::Result<bool> step_alive(std::string_view name);

}  // namespace qm::desktop
