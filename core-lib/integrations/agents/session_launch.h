// Creating an agent session and launching the agent in it: a detached tmux
// session running /bin/sh in the working folder, pinned to the configuration
// folder through its environment; then the launch line is typed, and for a
// short while the pane is watched for the agent's first-run screens (theme
// picker, folder trust, the project's MCP servers), each answered once so an
// unattended session does not stop on it.
//
//   auto tmux = tmux_binary();
//   create_tmux_session(*tmux, name, vault);
//   launch_agent_in_session(*tmux, name, search_path, line);   // blocks ~3 s + watch
//
// A launch line too long to type into a shell goes into a launch script in
// the private sessions folder, and the pane is typed ". '<script>'".
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::agents {

// Lines longer than this are run from a launch script: a terminal reads at
// most 4095 bytes of one input line.
inline constexpr std::size_t kMaxTypedLaunchLine = 1024;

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

Result<void> create_tmux_session(std::string_view program, std::string_view name, const std::filesystem::path& folder);

Result<void> launch_agent_in_session(std::string_view program, std::string_view name, std::string_view search_path,
                                     std::string_view launch_line, const LaunchTiming& timing = launch_timing());

// The line typed into the pane for a launch line: the search path put in
// front, or, for a long line, ". '<launch script>'" with the script written.
Result<std::string> typed_launch_line(std::string_view name, std::string_view search_path,
                                      std::string_view launch_line);

}  // namespace qm::agents
