// quillmoor_daemon: the background service of one vault and the system's
// command-line tool. The command line is parsed first (help, version and
// parse errors end the program there), the agent is pointed at the vault's
// agent folder while the process still has one thread, and the subcommand
// runs; a failure becomes one error line and exit status 1. No program an
// agent round could have written is started by it. The shutdown
// signals are blocked first of all, while the process has one thread.
#include <cstdio>
#include <string>
#include <vector>

#include "daemon-program/cli/cli.h"
#include "daemon-program/cli/dispatch.h"
#include "daemon-program/cli/hook_commands.h"
#include "core-lib/integrations/fence/round_writable_guard.h"
#include "core-lib/integrations/agents/round_writable_settings.h"
#include "decisions/language.h"
#include "platform/sandbox.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  using namespace qm;
  // Before any thread exists, so that every thread inherits the blocked mask
  // and only the daemon's shutdown thread receives these signals.
  platform::block_shutdown_signals();
  auto parsed = cli::parse_cli(std::vector<std::string>(argv, argv + argc));
  if (auto* done = std::get_if<cli::Exit>(&parsed)) {
    std::fputs(done->out.c_str(), stdout);
    std::fputs(done->err.c_str(), stderr);
    return done->status;
  }
  // The agent's pre-tool hook runs before every tool call: it answers
  // before any start-up work.
  if (auto status = cli::run_hook_before_start_up(std::get<cli::Cli>(parsed))) return *status;
  // Texts of a vault whose person has chosen no language yet speak the
  // system's, as the window's page does.
  decisions::remember_system_language();
  cli::take_open_vault_settings();
  cli::point_agent_at_vault_folder();
  // Nothing an agent round can write is started from here, outside its fence.
  if (!platform::inside_sandbox()) agents::install_round_writable_guard(agents::configured_round_writable());
  cli::keep_program_log(std::get<cli::Cli>(parsed));
  auto result = cli::run_cli(std::move(std::get<cli::Cli>(parsed)));
  if (!result) {
    const std::string line = cli::error_line(result.error());
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return 1;
  }
  return 0;
}
