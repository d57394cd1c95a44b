#include "core-lib/daemon/routes/troubleshoot_routes.h"

#include <fmt/core.h>

#include <chrono>
#include <exception>
#include <expected>
#include <variant>

#include "codec/json_writer.h"
#include "core-lib/daemon/support/agent_program_names.h"
#include "core-lib/daemon/support/diagnostic_bundle.h"
#include "core-lib/daemon/support/problem_summary.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/support/log_tails.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/rounds/round_prompts.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/transcription/app_recording.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/program_lookup.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/terminal_text.h"
#include "codec/codec.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kTroubleshootRoutesLog = "quillmoor::daemon::support";
constexpr std::uint64_t kPromptLogLines = 200;
constexpr std::string_view kNoProblemNote = "(user did not write a specific problem description)";
constexpr std::string_view kNoIndexSnapshot = "(couldn't read registry index)";
constexpr std::string_view kNoProblemDescription = "(the person did not describe the problem)";
constexpr std::string_view kReportsFolder = ".claude";
constexpr std::string_view kReferenceFile = ".tallyfern-reference.md";

json::Value failure(std::string error) {
  json::Object o;
  o["error"] = std::move(error);
  o["ok"] = false;
  return json::Value(std::move(o));
}

json::Value failure(std::string_view reason, std::string error) {
  json::Value o = failure(std::move(error));
  o["reason"] = std::string(reason);
  return o;
}

json::Value started(const std::string& name) {
  return codec::to_json_value(models::SessionStartedReply{.session_name = name});
}

// The text trimmed, or the fallback when it is absent or only white space.
std::string trimmed_or(const std::optional<std::string>& text, std::string_view fallback) {
  const std::string_view t = text ? base::trim(*text) : std::string_view();
  return std::string(t.empty() ? fallback : t);
}

// The session start runs where a failure of its own (a throw) must not take
// the daemon down: it becomes the "join error" reply.
json::Value start_session(const SessionLaunchSteps& steps, std::string_view program, std::string_view kind,
                          std::string_view prompt, const std::filesystem::path& vault, std::string* name) {
  Result<std::string> session = std::unexpected(Error("no session started"));
  try {
    session = steps.start(program, kind, prompt, vault);
  } catch (const std::exception& e) {
    return failure(fmt::format("join error: {}", e.what()));
  }
  if (!session) return failure(session.error().message());
  *name = *session;
  return started(*session);
}

std::string index_snapshot() {
  try {
    auto summary = summarize_registry_index();
    if (summary) return *summary;
  } catch (const std::exception&) {}
  return std::string(kNoIndexSnapshot);
}

std::string log_block(const std::filesystem::path& path) {
  return log_tail_text(read_log_tail(path, kPromptLogLines), path);
}

template <typename Body, json::Value (*Run)(const Body&, const SessionLaunchSteps&)>
http::Endpoint session_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<Body>(r);
                     if (!body) return std::move(body.error());
                     return http::Reply::json(json::to_text(Run(*body, default_session_launch_steps())));
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

http::Endpoint summarise_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::TroubleshootBody>(r);
                     if (!body) return std::move(body.error());
                     return http::Reply::json(json::to_text(summarise_problem_from_logs(*body)));
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

constexpr RouteRow kTroubleshoot[] = {
    {http::Method::post, "/troubleshoot/launch",
     session_endpoint<models::TroubleshootBody, launch_troubleshoot_session>},
    {http::Method::post, models::routes::kTroubleshootFollowUp.path,
     session_endpoint<models::FollowUpBody, start_follow_up_session>},
    {http::Method::post, "/troubleshoot/summarise", summarise_endpoint},
};

}  // namespace

// Blocks are parted by a blank line; the numbered lines of the job block each
// end in a line feed of their own before that blank line.
std::string troubleshoot_prompt(const TroubleshootPromptParts& p) {
  return fmt::format(
      "It is {}.\n\n"
      "You are launched as a **troubleshoot session** for {}. Something is wrong with the app and the user asked for "
      "help. Start by reading `CLAUDE.md` in the working directory \u2014 project context and conventions live there "
      "\u2014 and then investigate.\n\n"
      "## User's note\n{}\n\n"
      "## Most recent {} app log (last ~200 lines)\n```\n{}\n```\n\n"
      "## Most recent daemon log (last ~200 lines)\n```\n{}\n```\n\n"
      "## Registry index snapshot\n{}\n\n"
      "## Your job\n"
      "1. Read CLAUDE.md in `{}` if one exists (user's custom instructions), plus `{}` for the system reference.\n"
      "2. Identify the most likely failure from the logs + stats. Don't guess \u2014 quote specific log lines when you "
      "suggest a cause.\n"
      "3. If the fix is safe and obvious (e.g. toggle a config flag, restart the daemon, clear a stale lock file, "
      "retry "
      "failed assets), explain what you'd do and then do it. The app's tools do this: query_assets, get_stats, "
      "read_app_logs, get_config, update_config, etc.\n\n\n"
      "{}\n"
      "4. If the fix isn't safe or obvious, write a plain-English report to `{}` with what you found, what the user "
      "should try, and what data the engineering team should look at. Don't email anyone.\n\n"
      "Be terse. The user is sitting there watching.\n",
      p.now_rfc3339, p.app_name, p.note, p.app_name, p.app_log, p.daemon_log, p.index_snapshot, p.vault_root,
      kReferenceFile, p.tools_section, p.report_path);
}

std::string follow_up_prompt(std::string_view app_name, std::string_view screen, std::string_view description,
                             std::string_view report) {
  return fmt::format(
      "You are a **follow-up diagnosis session** for {}, started by the person themselves. A moment ago they sent us "
      "a problem report from {}, and they ticked the box on the report sheet asking for this: that Claude Code on "
      "this machine work out what went wrong and send us a second report of what it found. That tick is their "
      "consent to exactly ONE follow-up report, sent by you without them reading it first. Nobody is watching this "
      "session; do not ask questions.\n\n"
      "## What the person wrote\n{}\n\n"
      "## Your job\n"
      "1. Investigate, READ-ONLY. Use the app's tools (`read_app_logs`, `get_stats`, `get_config`) and the log files "
      "they point at: what failed, which component, and what the logs suggest caused it. Change nothing: no config "
      "updates, no restarts, no retries, no files written outside your own scratch notes. They asked for a "
      "diagnosis, not a repair.\n"
      "2. Write the follow-up as plain text, at most 200 words, for an engineer who cannot see this machine. Begin it "
      "with this exact line:\n"
      "   {}\n"
      "   If the logs do not show a cause, say that plainly \u2014 a confident guess is worse than `nothing in these "
      "logs explains it`.\n"
      "3. Call `preview_bug_report` with that description and check it reads as you meant.\n"
      "4. Call `submit_bug_report` ONCE with `description` = that text, `follows_report` = \"{}\", `asked_by` = "
      "\"report-follow-up\" and `user_approved` = true. If it fails, you may try once more; then stop.\n\n"
      "{}\n\n"
      "## What the description must NOT include\n"
      "The text is sent to us, and the logs it summarises are attached the same way the person's own report attaches "
      "them, so do not reproduce their content. Specifically: no file paths, no folder or vault names, no company or "
      "person names, no email addresses, no monetary amounts, no account or invoice numbers, no transaction "
      "descriptions and no verbatim log lines. Describe the SHAPE of what happened \u2014 \"a browser session timed "
      "out twice on a bank's sign-in page\" \u2014 never the data it happened to. Internal component names are fine.",
      app_name, screen, description, decisions::follow_up_heading(report), report, rounds::app_tools_prompt_section());
}

SessionLaunchSteps default_session_launch_steps() {
  SessionLaunchSteps steps;
  steps.start = [](std::string_view program, std::string_view kind, std::string_view prompt,
                   const std::filesystem::path& vault) {
    return agents::tmux_session_host()->start_session(
        program,
        agents::RoundRequest{.kind = std::string(kind), .vault_folder = vault.string(), .prompt = std::string(prompt)});
  };
  return steps;
}

json::Value launch_troubleshoot_session(const models::TroubleshootBody& body, const SessionLaunchSteps& steps) {
  auto config = config::load_config();
  if (!config) return failure(config.error().message());
  auto program = agents::find_agent_cli();
  if (!program) return failure(agents::agent_not_installed_message());

  TroubleshootPromptParts parts;
  parts.app_log = log_block(app_log_path());
  parts.daemon_log = log_block(daemon_log_path());
  parts.index_snapshot = index_snapshot();
  parts.note = trimmed_or(body.prompt_preamble, kNoProblemNote);
  const auto now = base::UtcTime::from(std::chrono::system_clock::now());
  parts.now_rfc3339 = base::format_rfc3339(now, "+00:00");
  const std::filesystem::path vault(config->quillmoor_path);
  const std::filesystem::path reports = vault / kReportsFolder;
  parts.app_name = base::app_display_name();
  parts.vault_root = base::lossy_utf8(vault.string());
  parts.report_path = base::lossy_utf8((reports / ("troubleshoot-" + services::recording_stamp(now) + ".md")).string());
  parts.tools_section = rounds::app_tools_prompt_section();

  std::string name;
  json::Value reply = start_session(steps, *program, "troubleshoot", troubleshoot_prompt(parts), vault, &name);
  if (name.empty()) return reply;
  json::Object payload;
  payload["name"] = name;
  runtime::emit_event("troubleshoot-spawned", json::Value(std::move(payload)));
  return reply;
}

json::Value start_follow_up_session(const models::FollowUpBody& body, const SessionLaunchSteps& steps) {
  const std::string_view report = body.follows_report ? base::trim(*body.follows_report) : std::string_view();
  if (report.empty()) return failure("invalid", "No report to follow up.");
  auto program = find_named_agent_program(agent_program_names());
  if (!program) return program.error();
  auto config = config::load_config();
  if (!config) return failure(config.error().message());

  const std::string prompt = follow_up_prompt(base::app_display_name(), trimmed_or(body.screen, "the app"),
                                              trimmed_or(body.prompt_preamble, kNoProblemDescription), report);
  std::string name;
  json::Value reply =
      start_session(steps, *program, "report-follow-up", prompt, std::filesystem::path(config->quillmoor_path), &name);
  if (name.empty()) return reply;
  log::info(kTroubleshootRoutesLog, "report follow-up for {} started: {}", report, name);
  json::Object payload;
  payload["follows_report"] = std::string(report);
  payload["name"] = name;
  runtime::emit_event("troubleshoot-spawned", json::Value(std::move(payload)));
  return reply;
}

std::span<const RouteRow> troubleshoot_routes() { return kTroubleshoot; }

}  // namespace qm::daemon
