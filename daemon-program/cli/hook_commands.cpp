#include "daemon-program/cli/hook_commands.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core-lib/utils/text.h"
#include "daemon-program/cli/helper_commands.h"

namespace qm::cli {
namespace {

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

services::home_guard::HookLinks round_permission_links() {
  // Without the ledger's allow rules a command that asks for a secret counts
  // as not allowed by a card, and no card is asked for it.
  return {};
}

std::optional<std::string> never_read_answer(std::string_view input, std::optional<std::string_view> project) {
  return services::home_guard::never_read_hook(input, project, round_permission_links());
}

int run_never_read_hook() {
  try {
    const auto input = read_stdin_text();
    if (!input) {
      print_line(services::home_guard::deny_reply(services::home_guard::kUnreadableReason));
      return 0;
    }
    // A value that is not valid text counts as not set.
    std::optional<std::string_view> project;
    if (const char* dir = std::getenv("CLAUDE_PROJECT_DIR"); dir && utils::is_valid_utf8(dir)) project = dir;
    if (auto reply = never_read_answer(*input, project)) print_line(*reply);
  } catch (...) {
    print_line(services::home_guard::deny_reply(services::home_guard::kUnreadableReason));
  }
  return 0;
}

std::optional<int> run_hook_before_start_up(const Cli& cli) {
  if (cli.command && std::holds_alternative<NeverReadHook>(*cli.command)) return run_never_read_hook();
  return std::nullopt;
}

}  // namespace qm::cli
