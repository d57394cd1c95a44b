#include "daemon-program/cli/hook_commands.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/round_permissions/refused_hook.h"
#include "base/text.h"
#include "daemon-program/cli/helper_commands.h"

namespace qm::cli {
namespace {

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

// The project folder the agent names for its hooks: CLAUDE_PROJECT_DIR when
// set and valid text.
std::optional<std::string> hook_project_folder() {
  const char* dir = std::getenv("CLAUDE_PROJECT_DIR");
  if (dir == nullptr || !base::is_valid_utf8(dir)) return std::nullopt;
  return std::string(dir);
}

services::home_guard::HookLinks round_permission_links() {
  namespace rp = services::round_permissions;
  return {
      // The rules the person allowed on cards, from the project's ledger.
      .allowed_rules = [](std::string_view project) -> Result<std::vector<std::string>> {
        auto ledger = rp::load_round_permission_ledger(std::filesystem::path(project));
        if (!ledger) return std::unexpected(std::move(ledger.error()));
        std::vector<std::string> rules;
        for (const auto& entry : ledger->allowed) rules.insert(rules.end(), entry.rules.begin(), entry.rules.end());
        return rules;
      },
      .record_refusal = [](std::string_view input, std::optional<std::string_view> project) -> Result<void> {
        return rp::round_refused_hook(input,
                                      project ? std::optional<std::string>(std::string(*project)) : std::nullopt);
      },
  };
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
    if (const char* dir = std::getenv("CLAUDE_PROJECT_DIR"); dir && base::is_valid_utf8(dir)) project = dir;
    if (auto reply = never_read_answer(*input, project)) print_line(*reply);
  } catch (...) {
    print_line(services::home_guard::deny_reply(services::home_guard::kUnreadableReason));
  }
  return 0;
}

// Records what an unattended round was refused, before the agent's own deny;
// it never answers and always ends well, so that deny follows whatever
// happens here.
int run_round_refused_hook() {
  try {
    const auto input = read_stdin_text();
    if (auto line = services::round_permissions::run_round_refused_hook(input, hook_project_folder())) {
      std::fputs(line->c_str(), stderr);
      std::fflush(stderr);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "round-refused-hook: not recorded: %s\n", e.what());
  } catch (...) {}
  return 0;
}

std::optional<int> run_hook_before_start_up(const Cli& cli) {
  if (cli.command && std::holds_alternative<NeverReadHook>(*cli.command)) return run_never_read_hook();
  if (cli.command && std::holds_alternative<RoundRefusedHook>(*cli.command)) return run_round_refused_hook();
  return std::nullopt;
}

}  // namespace qm::cli
