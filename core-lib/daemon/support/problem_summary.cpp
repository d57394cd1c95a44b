#include "core-lib/daemon/support/problem_summary.h"

#include <fmt/core.h>

#include "core-lib/daemon/support/agent_program_names.h"
#include "core-lib/daemon/support/log_tails.h"
#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/system.h"

namespace qm::daemon {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProblemSummaryLog = "quillmoor::daemon::support";
constexpr std::uint64_t kSummaryLogLines = 200;
constexpr std::string_view kNoSummaryDescription = "(the user did not describe the problem)";

json::Value summary_failure(std::string_view reason, std::string error) {
  json::Object o;
  o["error"] = std::move(error);
  o["ok"] = false;
  o["reason"] = std::string(reason);
  return json::Value(std::move(o));
}

std::string remove_all(std::string text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

std::string plain_line(std::string_view line) {
  line = base::trim_end(line);
  const std::string_view content = base::trim_start(line);
  std::string out;
  if (content.starts_with('#')) {
    std::string_view rest = content;
    while (rest.starts_with('#')) rest.remove_prefix(1);
    line = base::trim_start(rest);
  }
  const std::string_view lead = base::trim_start(line);
  if (lead.starts_with("- ") || lead.starts_with("* ") || lead.starts_with("+ ")) {
    out = "\u2022 " + std::string(lead.substr(2));
  } else {
    out = std::string(line);
  }
  out = remove_all(std::move(out), "**");
  out = remove_all(std::move(out), "__");
  return remove_all(std::move(out), "`");
}

}  // namespace

std::string plain_text_summary(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty()) return {};
  std::string out;
  for (std::size_t from = 0;;) {
    const std::size_t nl = text.find('\n', from);
    std::string_view line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (from > 0) out += '\n';
    out += plain_line(line);
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

std::string problem_summary_prompt(std::string_view app_name, std::string_view person_text,
                                   std::string_view app_log_tail, std::string_view daemon_log_tail) {
  return fmt::format(
      "You are diagnosing a fault in {} from its own logs, so that a person does not have to send us the logs "
      "themselves.\n\n"
      "## What the person said went wrong\n{}\n\n"
      "## App log (last ~200 lines)\n```\n{}\n```\n\n"
      "## Daemon log (last ~200 lines)\n```\n{}\n```\n\n"
      "## What to write\n\n"
      "At most 200 words, for an engineer who cannot see this machine.\n\n"
      "**Write it as plain text with no Markdown at all** \u2014 no `**bold**`, no `##`\n"
      "headings, no backticks, no bullet characters. It is rendered in a plain box\n"
      "that a person can edit before sending, so any syntax you use arrives as\n"
      "literal asterisks in front of them.\n\n"
      "Say what failed, which component, and what the logs suggest caused it. If the logs do not show a cause, say "
      "that plainly \u2014 a confident guess is worse than `nothing in these logs explains it`.\n\n"
      "## What you must NOT include\n\n"
      "**This text is going to be sent to us, and the whole point is that the logs are not.** So do not reproduce "
      "log content. Specifically: no file paths, no folder or vault names, no company or person names, no email "
      "addresses, no monetary amounts, no account or invoice numbers, and no verbatim log lines. Describe the SHAPE "
      "of what happened \u2014 \"a photo-import worker retried four times and gave up\" \u2014 never the data it "
      "happened to. If naming a component requires an internal identifier, that is fine; a customer's own words and "
      "figures are not.",
      app_name, person_text, app_log_tail, daemon_log_tail);
}

SummarySteps default_summary_steps() {
  SummarySteps steps;
  // The logs hold text that rounds wrote: the agent that reads them runs in
  // the same fence as every round, with a home of its own, in the daemon's
  // working folder and not the vault, which it does not see.
  steps.run = [](const platform::SpawnOptions& options, std::chrono::milliseconds limit) {
    const std::string name = fmt::format("problem-summary-{}", platform::current_process_id());
    const bool codex = agents::agent_harness() == models::AgentHarnessKind::codex;
    std::vector<std::string> command = {options.program};
    command.insert(command.end(), options.args.begin(), options.args.end());
    const std::filesystem::path folder = *options.working_folder;
    return agents::run_fenced_command(name, folder, codex ? agents::AgentHome::codex : agents::AgentHome::claude,
                                      command, folder, limit, agents::agents_fence_host());
  };
  return steps;
}

json::Value summarise_problem_from_logs(const models::TroubleshootBody& body, const SummarySteps& steps) {
  const AgentProgramNames names = agent_program_names();
  const bool codex = names.program == "codex";
  const std::string& label = names.display;
  auto found = find_named_agent_program(names);
  if (!found) return std::move(found.error());
  const std::string program = std::move(*found);

  std::string person(body.prompt_preamble ? base::trim(*body.prompt_preamble) : std::string_view());
  if (person.empty()) person = std::string(kNoSummaryDescription);
  const auto app_log = app_log_path(), daemon_log = daemon_log_path();
  const std::string prompt = problem_summary_prompt(
      base::app_display_name(), person, log_tail_text(read_log_tail(app_log, kSummaryLogLines), app_log),
      log_tail_text(read_log_tail(daemon_log, kSummaryLogLines), daemon_log));

  platform::SpawnOptions options;
  options.program = program;
  if (codex) {
    options.args = {"exec", "--skip-git-repo-check", "-s", "read-only", "-c", "windows.sandbox=\"unelevated\"", prompt};
  } else {
    options.args = {"--print", "--permission-mode", "plan", prompt};
  }
  options.working_folder = base::agent_cwd_dir();
  std::error_code ec;
  std::filesystem::create_directories(*options.working_folder, ec);
  options.in = platform::Stdio::null;
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::pipe;

  const auto start = Clock::now();
  auto run = steps.run(options, steps.limit);
  if (!run) return summary_failure("failed", run.error().message());
  if (run->timed_out) return summary_failure("timeout", label + " did not answer within 90 seconds.");
  if (!run->status.success()) {
    const std::string err(base::trim(base::lossy_utf8(run->err)));
    log::warn(kProblemSummaryLog, "troubleshoot summarise failed: {}", err);
    return summary_failure("failed", err.empty() ? label + " exited with an error." : err);
  }
  const std::string summary = plain_text_summary(base::trim(base::lossy_utf8(run->out)));
  if (summary.empty()) return summary_failure("empty", label + " returned nothing.");
  json::Object o;
  o["ok"] = true;
  o["summary"] = summary;
  o["took_ms"] =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  return json::Value(std::move(o));
}

}  // namespace qm::daemon
