// Test support: the system's tmux server of a test's own tmux folder, ended
// however the test ends. A test killed mid-way (ctest's time-out) runs no
// TearDown, so a guard process ends the server when the test's process
// dies; a test that ends normally ends it itself and then lets the guard go.
//
//   std::optional<platform::Child> guard = guard_tmux_server(tmux, tmux_dir);   // in SetUp
//   end_tmux_server(tmux, tmux_dir);  guard.reset();                            // in TearDown
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core-lib/integrations/agents/multiplexer.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace qm::agents::testing {

// `tmux_program` asked to end the system's server whose socket lies in
// `tmux_dir` (TMUX_TMPDIR), or in this process's TMUX_TMPDIR without one.
inline platform::SpawnOptions tmux_kill_server(const std::string& tmux_program,
                                               const std::optional<std::filesystem::path>& tmux_dir) {
  platform::SpawnOptions opts;
  opts.program = tmux_program;
  opts.args = {"-L", std::string(kTmuxServerName), "kill-server"};
  if (tmux_dir) opts.env = {{"TMUX_TMPDIR", tmux_dir->string()}};
  opts.out = opts.err = platform::Stdio::null;
  return opts;
}

// The guard that ends that server when this process dies; none when it
// could not be started.
inline std::optional<platform::Child> guard_tmux_server(
    const std::string& tmux_program, const std::optional<std::filesystem::path>& tmux_dir = std::nullopt) {
  platform::SpawnOptions stop = tmux_kill_server(tmux_program, tmux_dir);
  stop.args.insert(stop.args.begin(), {"--when-parent-ends", tmux_program});
  stop.program = qm::build_paths::group_guard();
  auto guard = platform::Child::spawn(stop);
  if (!guard) return std::nullopt;
  return std::move(*guard);
}

// Ends that server now (nothing happens when none runs).
inline void end_tmux_server(const std::string& tmux_program,
                            const std::optional<std::filesystem::path>& tmux_dir = std::nullopt) {
  (void)platform::run_captured(tmux_kill_server(tmux_program, tmux_dir), std::chrono::seconds(20));
}

}  // namespace qm::agents::testing
