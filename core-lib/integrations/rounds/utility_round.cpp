#include "core-lib/integrations/rounds/utility_round.h"

#include <ctime>
#include <system_error>

#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/rounds/round_prompts.h"
#include "core-lib/integrations/rounds/session_calls.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/consent/consent_gate.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "platform/child_process.h"

namespace qm::rounds {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtilityRoundLog = "quillmoor::workers::utility_claude_cron";

bool is_utility_session(std::string_view name) {
  return name.starts_with(std::string(agents::kSessionPrefix) + std::string(kUtilityKindPrefix)) ||
         name.starts_with(std::string(agents::kLegacySessionPrefix) + std::string(kUtilityKindPrefix));
}

}  // namespace

std::string utility_round_prompt(std::string_view now, std::string_view vault) {
  return fmt::format(
      "It is {}.\n\n"
      "You are running as the Quillmoor *utility* cron (hourly cadence).\n"
      "This is NOT the dreamer. Keep this run tight and boring: no narrative\n"
      "synthesis, no era detection, no relationship mapping, no rewriting of\n"
      "rollups. Just the hourly chore list below. If there is nothing to do in a\n"
      "section, skip it silently — do not invent work.\n\n"
      "Vault path: {}\n\n"
      "Use the app's tools (query_assets, list_recent_items, get_pending_items,\n"
      "list_open_questions) to discover what needs attention rather than scanning\n"
      "the filesystem by hand.\n\n"
      "{}\n\n"
      "## Per-run scope\n\n"
      "### 1. Batched triage + skill-relevance tagging\n"
      "Find voice memos and photos whose transcription or caption is present but\n"
      "whose `triage_status` is NULL or `pending` (`get_pending_items`,\n"
      "`query_assets`). Bound the batch at about 25 items per run; the next tick\n"
      "takes the rest. Consider a batch's items together (neighbouring memos are\n"
      "often one thread, photos of one hour one event) so that one task is not\n"
      "extracted twice.\n"
      "First list the installed skills by reading `.claude/skills/*/SKILL.md`,\n"
      "noting each skill's `name` and its `interested_in` front-matter text;\n"
      "skip skills without it. Per item set:\n"
      "- `relevant_to_skills`: the skill ids whose `interested_in` genuinely\n"
      "  matches (zero, one or many; the daemon mirrors the list to a\n"
      "  `relevant_to_skills` column of `registry_items`);\n"
      "- `triage_status: done` (or `failed` with `triage_error` only when the\n"
      "  content is unparseable);\n"
      "- `triage_is_task`: default false; true only for a specific,\n"
      "  self-directed, actionable intent. Casual mentions, conversations,\n"
      "  children's speech and AI-style instructions are not tasks;\n"
      "- for a task, `triage_urgency` (`now`, `soon` or `someday`) and\n"
      "  `triage_extracted_task` (a clean action phrase of at least three words).\n"
      "Never write the retired `life_domains` field.\n\n"
      "### 2. Task extraction → inbox\n"
      "Append each task found in this run to `Notes/todos/inbox.md` unless the\n"
      "inbox already holds it (a case-insensitive substring match is enough),\n"
      "one line each:\n\n"
      "    - [ ] {{task}}{{urgency_marker}} (from voice memo YYYY-MM-DD)\n\n"
      "where the marker is \" 🔴\" for `now`, \" 🟡\" for `soon`, and nothing\n"
      "otherwise. Create the file with `# Inbox` when it does not exist.\n\n"
      "### 3. Orientation-board refresh\n"
      "`Notes/orientation-board.md` gets small edits only when the latest items\n"
      "or tasks change what belongs on it (a new urgent task, a section stale for\n"
      "24 hours or more, a closed thread). Full rewrites belong to the dreamer.\n\n"
      "### 4. Current-context refresh\n"
      "`Notes/life/current-context.md`, a synthesis of 2 to 5 sentences, is\n"
      "updated only when the last hour shifted what is actively going on (a new\n"
      "or finished thread, injury or illness, travel).\n\n"
      "### 5. Open questions (both directions)\n"
      "Check `list_open_questions`. Apply answers given since the last run where\n"
      "they belong (entity notes, orientation board, rollup) and mark them\n"
      "answered with `answer_question`. File a genuine ambiguity found in triage\n"
      "(two people with the same first name, an unclear date, a conflicting\n"
      "claim) as a question with `ask_question` rather than guessing, frugally.\n\n"
      "## When you're done\n"
      "Write a single-line summary of what was touched to the session, for the\n"
      "log, then exit.",
      now, vault, app_tools_prompt_section());
}

UtilityRound::UtilityRound(UtilityRoundOptions options) : options_(std::move(options)) {
  log::info(kUtilityRoundLog, "Starting utility Claude cron (hourly batched utility pass)");
  log::info(kUtilityRoundLog, "Claude path: {}", options_.agent_program);
  log::info(kUtilityRoundLog, "Enabled: {}  Min interval: {}s", options_.enabled, options_.min_interval.count());
}

UtilityTick UtilityRound::tick() {
  const auto steady_now = options_.steady_clock ? options_.steady_clock() : std::chrono::steady_clock::now();
  const std::string vault = base::lossy_utf8(options_.vault.string());
  if (auto edition = base::detect_vault_edition(options_.vault); edition && *edition != base::Edition::Tallyfern) {
    log::debug(kUtilityRoundLog, "Utility cron: {} is {}'s folder; its own app runs the work there", vault,
               base::edition_display_name(*edition));
    return UtilityTick::other_edition;
  }
  if (!options_.enabled) {
    log::debug(kUtilityRoundLog, "Utility cron disabled, skipping");
    return UtilityTick::disabled;
  }
  if (last_run_ && steady_now - *last_run_ < options_.min_interval) return UtilityTick::too_soon;
  // Without the coding agent no session can start: the person is not asked
  // for consent to work that cannot run.
  const fs::path program(options_.agent_program);
  std::error_code ec;
  const bool installed = program.has_parent_path() ? fs::is_regular_file(program, ec)
                                                   : platform::find_on_search_path(options_.agent_program).has_value();
  if (!installed) {
    log::debug(kUtilityRoundLog, "Utility cron: no coding agent at {}, skipping", options_.agent_program);
    return UtilityTick::no_agent;
  }
  if (auto refused = services::consent_gate(options_.vault); !refused) {
    log::error(kUtilityRoundLog, "Utility cron run failed: {}", refused.error().display());
    return UtilityTick::refused;
  }
  const auto now = options_.system_clock ? options_.system_clock() : std::chrono::system_clock::now();
  const base::LocalReading local = base::local_reading_or_zero(base::unix_seconds(now));
  const std::string prompt = utility_round_prompt(base::format_rfc3339(base::UtcTime::from(now), "+00:00"), vault);
  auto emit = [&](std::string_view event, json::Value payload) {
    if (options_.emit)
      options_.emit(event, std::move(payload));
    else
      runtime::emit_event(event, std::move(payload));
  };
  Result<std::string> session = fail("not started");
  {
    std::lock_guard lock(round_start_lock());
    // A pass still at work keeps the next one waiting: two would triage the
    // same items.
    auto host = agents::tmux_session_host();
    if (auto names = host->list_round_sessions())
      for (const std::string& name : *names)
        if (is_utility_session(name)) {
          log::debug(kUtilityRoundLog, "Utility cron: {} is still running, skipping", name);
          return UtilityTick::live;
        }
    log::info(kUtilityRoundLog, "Utility cron: spawning Claude Code session (hour={:02})", local.hour);
    emit("utility-cron-started", json::Value::object());
    const std::string kind = std::string(kUtilityKindPrefix) + std::to_string(base::UtcTime::from(now).seconds);
    session = host->start_session(
        options_.agent_program,
        agents::RoundRequest{.kind = kind, .vault_folder = options_.vault.string(), .prompt = prompt});
  }
  if (!session) {
    log::error(kUtilityRoundLog, "Utility cron run failed: {}",
               session.error().context("Failed to spawn utility Claude session").display());
    return UtilityTick::failed;
  }
  log::info(kUtilityRoundLog, "Utility cron session spawned: {}", *session);
  emit("utility-cron-spawned", json::Value(*session));
  last_run_ = steady_now;
  return UtilityTick::started;
}

}  // namespace qm::rounds
