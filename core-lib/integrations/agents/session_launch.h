// Creating an agent session and launching the agent in it. Every agent
// starts fenced: a detached tmux session whose pane's own command is the
// agent's launch script run inside the agents' sandbox (agent_sandbox.h),
// pinned to the configuration folder through its environment; then for a
// short while the pane is watched for the agent's first-run screens (theme
// picker, folder trust, the project's MCP servers), each answered once so an
// unattended session does not stop on it.
//
//   auto tmux = tmux_binary();
//   start_fenced_agent_session(*tmux, name, vault, search_path, line, AgentHome::claude);  // ~3 s + watch
//
// No line is ever typed into a shell to start an agent: the launch line goes
// into a launch script in the private sessions folder, which only the
// sandbox's own /bin/sh runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/integrations/fence/agent_sandbox.h"
#include "platform/error.h"

namespace qm::agents {

class ReadyTmuxClient;

struct LaunchTiming {
  std::chrono::milliseconds after_typing{3000};
  std::chrono::milliseconds watch{20000};
  std::chrono::milliseconds poll{1200};
  std::chrono::milliseconds after_key{120};
  int quiet_polls_to_end = 6;
};

// The timing of a launch whose caller names none: the one above unless the
// process was given another (a test, or a program told so by its test);
// `std::nullopt` puts the default back.
LaunchTiming launch_timing();
void set_launch_timing(std::optional<LaunchTiming> timing);

// The pane runs `pane_command` (a bare /bin/sh unless told otherwise) as
// its own command, not through a shell. `ready`, when given, is a client
// started beforehand that makes the session (one client's start less before
// the pane starts); the session and every outcome are the same.
// `pane_process`, when given, is set to the process id tmux gave the pane's
// command (none where it did not say).
Result<void> create_tmux_session(std::string_view program, std::string_view name, const std::filesystem::path& folder,
                                 const std::vector<std::string>& pane_command = {"/bin/sh"},
                                 ReadyTmuxClient* ready = nullptr, std::optional<std::int64_t>* pane_process = nullptr);

// Starts an agent the way every agent session starts: the search path and
// the launch line go into the session's launch script, the session is made
// with that script run inside the agents' sandbox as its pane's own command
// (no shell outside the sandbox stays in the terminal, so nothing the agent
// does can type into one), and the first-run screens are watched. Fails with
// kRoundsPausedText where the sandbox cannot run.
Result<void> start_fenced_agent_session(std::string_view program, std::string_view name,
                                        const std::filesystem::path& folder, std::string_view search_path,
                                        std::string_view launch_line, AgentHome agent,
                                        const LaunchTiming& timing = launch_timing(), ReadyTmuxClient* ready = nullptr);

// Waits `after_typing`, then watches the pane for the agent's first-run
// screens and answers each once.
void watch_first_run_screens(std::string_view program, std::string_view name,
                             const LaunchTiming& timing = launch_timing());

}  // namespace qm::agents
