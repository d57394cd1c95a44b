#include "desktop-app/sessions/sessions_overview.h"

#include <fmt/core.h>

#include <algorithm>

#include "codec/json_reader.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/period_close/book_sets.h"
#include "core/models/daemon_status.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/engine_setting.h"
#include "desktop-app/account/problem_report.h"
#include "desktop-app/books/period_labels.h"
#include "desktop-app/terminal/running_sessions.h"
#include "desktop-app/terminal/step_sessions.h"
#include "desktop-app/daemon_link/session_folders.h"
#include "desktop-app/setup/setup_screen.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kGroup = "sessions";

std::optional<json::Value> parsed(const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  auto value = json::parse(*body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

std::string trimmed_text(const json::Value* v) { return v && v->is_string() ? trimmed(v->as_string()) : std::string(); }

struct StalledRun {
  std::string period;
  std::optional<std::string> books;
  std::vector<std::pair<std::string, std::string>> attempts;
};

std::vector<StalledRun> stalled_runs(const std::optional<std::string>& body) {
  std::vector<StalledRun> out;
  auto value = parsed(body);
  if (!value || !value->is_object()) return out;
  const json::Value* runs = value->find("runs");
  if (!runs || !runs->is_array()) return out;
  for (const json::Value& run : runs->as_array()) {
    if (!run.is_object()) continue;
    StalledRun kept;
    kept.period = trimmed_text(run.find("period"));
    if (kept.period.empty() || trimmed_text(run.find("status")) != "running") continue;
    if (std::string books = trimmed_text(run.find("books")); !books.empty()) kept.books = books;
    if (const json::Value* stops = run.find("interruptions"); stops && stops->is_array()) {
      for (const json::Value& stop : stops->as_array()) {
        if (kept.attempts.size() == 2) break;
        const json::Value* started = stop.is_object() ? stop.find("started") : nullptr;
        const json::Value* stopped = stop.is_object() ? stop.find("stopped") : nullptr;
        if (started && started->is_string() && stopped && stopped->is_string())
          kept.attempts.emplace_back(std::string(started->as_string()), std::string(stopped->as_string()));
      }
    }
    out.push_back(std::move(kept));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const StalledRun& a, const StalledRun& b) { return a.period > b.period; });
  return out;
}

}  // namespace

std::optional<std::string> step_title_key(std::string_view name) {
  // A step's session carries its vault's tag after its name ("-v1a2b3c4d").
  if (const auto cut = name.rfind('-'); cut != std::string_view::npos && agents::is_vault_tag(name.substr(cut + 1)))
    name = name.substr(0, cut);
  if (name.find("engine-install") != std::string_view::npos || name.ends_with("-install"))
    return "setup_title_engine_install";
  if (name.find("browser-verify") != std::string_view::npos) return "setup_title_browser_verify";
  if (name.find("signin") != std::string_view::npos || name.find("sign-in") != std::string_view::npos)
    return "setup_title_signin";
  if (name.find("claude-firstrun") != std::string_view::npos) return "setup_title_claude_firstrun";
  return std::nullopt;
}

std::optional<bool> signed_in_of(std::string_view reply) {
  auto value = json::parse(reply);
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* done = value->find("onboarding_complete");
  if (!done || !done->is_bool()) return std::nullopt;
  if (!done->as_bool()) return false;
  const json::Value* oauth = value->find("oauth_present");
  if (!oauth || !oauth->is_bool()) return std::nullopt;
  return oauth->as_bool();
}

std::optional<BlockedRoundsFacts> rounds_blocked_of(std::string_view reply) {
  auto value = json::parse(reply);
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* folder = value->find("rounds_blocked");
  if (!folder || !folder->is_string() || folder->as_string().view().empty()) return std::nullopt;
  const json::Value* why = value->find("rounds_blocked_why");
  return BlockedRoundsFacts{
      .folder = std::string(folder->as_string().view()),
      .too_deep = why && why->is_string() && why->as_string().view() == models::kRoundsBlockedTooDeep};
}

std::optional<std::pair<std::string, std::uint64_t>> memory_ended_of(std::string_view reply) {
  auto value = json::parse(reply);
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* session = value->find("own_session_memory_ended");
  const json::Value* ceiling = value->find("own_session_memory_ceiling");
  if (!session || !session->is_string() || session->as_string().view().empty() || !ceiling ||
      ceiling->kind() != json::Kind::u64 || ceiling->as_u64() == 0)
    return std::nullopt;
  return std::pair{std::string(session->as_string().view()), ceiling->as_u64()};
}

namespace {

// A memory ceiling as the person reads it: whole MiB below a GiB, else GiB
// with one decimal.
std::string memory_amount(std::uint64_t bytes) {
  constexpr std::uint64_t kMib = 1ull << 20, kGib = 1ull << 30;
  if (bytes < kGib) return fmt::format("{} MiB", (bytes + kMib / 2) / kMib);
  return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / static_cast<double>(kGib));
}

enum class Engine { ready, missing, not_signed_in, unknown };

// Whether the coding agent can run, from the tools and the sign-in.
struct EngineFacts {
  Engine engine = Engine::unknown;
  const ToolRecord* blocking = nullptr;
  std::optional<std::string> install_line;
};

EngineFacts engine_facts(const OverviewFacts& facts) {
  EngineFacts out;
  if (!facts.tools) return out;
  std::string hints;
  bool unknown = false;
  for (const ToolRecord& tool : *facts.tools) {
    if (tool.status == "missing") {
      if (!out.blocking) out.blocking = &tool;
      const std::string hint = trimmed(tool.install_hint);
      if (!hint.empty()) hints += (hints.empty() ? "" : "; ") + hint;
    }
    if (tool.status == "unknown") unknown = true;
  }
  if (!hints.empty()) out.install_line = hints;
  if (out.blocking)
    out.engine = Engine::missing;
  else if (unknown || !facts.signed_in)
    out.engine = Engine::unknown;
  else
    out.engine = *facts.signed_in ? Engine::ready : Engine::not_signed_in;
  return out;
}

// A text of the engine block in the words of the agent in use.
std::optional<std::string> in_engine_words(std::optional<std::string> text, bool codex) {
  if (!text || !codex) return text;
  json::Value value(*text);
  adapt_engine_words(value, std::nullopt, codex);
  return std::string(value.as_string());
}

// The engine block of the screen: its state, and what blocks it.
EngineHealth engine_health(const OverviewFacts& facts, const EngineFacts& e, const decisions::TextLocale& locale) {
  EngineHealth health;
  switch (e.engine) {
    case Engine::ready:
      health.status = "ready";
      break;
    case Engine::unknown:
      health.status = "unknown";
      break;
    case Engine::not_signed_in:
      health.status = "not_signed_in";
      health.title = ui_text(kGroup, "engine_blocked_not_signed_in", locale);
      health.line = facts.codex ? "codex login" : "claude auth login";
      health.run_line = facts.sign_in_line;
      health.step = decisions::setup_session_name(decisions::SetupSessionStep::sign_in);
      break;
    case Engine::missing:
      health.status = "missing";
      health.title = ui_text(kGroup, "engine_blocked_missing", locale, {{"tool", e.blocking->label}});
      health.line = health.run_line = e.install_line;
      health.step = decisions::setup_session_name(decisions::SetupSessionStep::install);
      break;
  }
  health.can_run = e.engine == Engine::ready;
  health.status = *in_engine_words(health.status, facts.codex);
  for (std::optional<std::string>* text : {&health.line, &health.run_line, &health.step, &health.title})
    *text = in_engine_words(std::move(*text), facts.codex);
  return health;
}

}  // namespace

std::optional<std::string> engine_blocked_title(const OverviewFacts& facts, const decisions::TextLocale& locale) {
  const EngineFacts e = engine_facts(facts);
  if (e.engine != Engine::missing && e.engine != Engine::not_signed_in) return std::nullopt;
  return engine_health(facts, e, locale).title;
}

SessionsOverviewReply sessions_overview_model(const OverviewFacts& facts, const decisions::TextLocale& locale) {
  const EngineFacts e = engine_facts(facts);
  const bool ready = e.engine == Engine::ready;

  SessionsOverviewReply out{.empty = facts.running.empty, .now = facts.running.now, .ok = facts.running.ok};
  static const std::vector<RunningRow> kNoRows;
  const std::vector<RunningRow>& listed = facts.running.rows ? *facts.running.rows : kNoRows;

  std::vector<StepRow> step_rows;
  for (const std::string& name : facts.live_steps) {
    auto key = step_title_key(name);
    if (!key) continue;
    step_rows.push_back(
        {.detail = "", .kind = "step", .name = name, .state = "setup", .title = ui_text(kGroup, *key, locale)});
  }
  const bool live_step = !step_rows.empty();
  // A session listed as ended runs nothing.
  const bool live_session =
      std::any_of(listed.begin(), listed.end(), [](const RunningRow& row) { return row.state != "ended"; });

  std::vector<StalledRun> stalled;
  if (ready && !live_session && !live_step && facts.runs) stalled = stalled_runs(facts.runs());

  for (const RunningRow& row : listed) {
    if (ready || step_title_key(row.name)) out.rows.emplace_back(row);
  }
  for (StepRow& row : step_rows) out.rows.emplace_back(std::move(row));

  if (ready)
    out.what = (live_session || live_step) ? "running" : !stalled.empty() ? "stopped" : "nothing";
  else
    out.what = out.rows.empty() ? "cannot" : "running";

  out.engine = engine_health(facts, e, locale);
  if (facts.rounds_blocked)
    out.blocked = RoundsBlocked{
        .fix = ui_text(kGroup, facts.rounds_blocked->too_deep ? "rounds_blocked_deep_fix" : "rounds_blocked_fix",
                       locale, {{"folder", facts.rounds_blocked->folder}}),
        .folder = facts.rounds_blocked->folder,
        .title = ui_text(kGroup, "rounds_blocked_title", locale)};
  if (!facts.own_moves.empty()) {
    OwnSessionMoves moved{.entries = std::vector<OwnMoveEntry>{},
                          .hint = ui_text(kGroup, "own_moves_hint", locale),
                          .lines = {},
                          .title = ui_text(kGroup, "own_moves_title", locale)};
    for (const agents::QuarantinedEntry& m : facts.own_moves) {
      std::string line = ui_text(kGroup, "own_moves_line", locale, {{"path", m.path}, {"moved_to", m.moved_to}});
      // Only what lay below the vault goes back (the put-back refuses the rest).
      moved.entries->push_back({.can_put_back = !std::filesystem::path(m.path).is_absolute(),
                                .line = line,
                                .moved_to = m.moved_to,
                                .path = m.path});
      moved.lines.push_back(std::move(line));
    }
    out.moved = std::move(moved);
  }

  if (facts.memory_ended)
    out.memory_ended = OwnSessionMoves{.hint = ui_text(kGroup, "memory_ended_hint", locale),
                                       .lines = {ui_text(kGroup, "memory_ended_line", locale,
                                                         {{"session", facts.memory_ended->first},
                                                          {"ceiling", memory_amount(facts.memory_ended->second)}})},
                                       .title = ui_text(kGroup, "memory_ended_title", locale)};

  for (const StalledRun& run : stalled) {
    const std::string label = short_period_label(run.period, locale);
    std::string run_label = label;
    if (run.books && facts.books_name) {
      if (auto name = facts.books_name(*run.books)) run_label += " \u00b7 " + *name;
    }
    StalledRunRow entry{.books = run.books,
                        .open_label = ui_text(kGroup, "stalled_open", locale, {{"period", label}}),
                        .period = run.period,
                        .title = ui_text(kGroup, "stalled_title", locale, {{"title", run_label}})};
    for (const auto& [started, ended] : run.attempts) entry.attempts.push_back({started, ended});
    out.stopped.push_back(std::move(entry));
  }
  return out;
}

std::vector<agents::QuarantinedEntry> own_session_moves(const std::filesystem::path& vault) {
  constexpr std::size_t kListed = 10, kShown = 3;
  std::vector<agents::QuarantinedEntry> out;
  for (agents::QuarantinedEntry& m : agents::recent_quarantined_entries(vault, kListed, agents::agents_fence_host()))
    if (!m.session.empty() && out.size() < kShown && !agents::was_put_back(m.moved_to)) out.push_back(std::move(m));
  // Shown now, as the Processing screen notes what it shows: the quarantine
  // keeps each until the person saw it.
  agents::note_quarantined_entries_shown(vault, out, agents::agents_fence_host());
  return out;
}

namespace {

template <class Reply>
std::optional<std::string> daemon_body(const models::GetRoute<Reply>& route) {
  auto got = get_from_daemon(route);
  if (!got) return std::nullopt;
  return std::move(*got);
}

// What the daemon says of the agent: its tools, its sign-in, its harness.
OverviewFacts engine_facts_now() {
  OverviewFacts facts;
  if (auto tools = daemon_body(models::routes::kPrerequisitesView)) facts.tools = read_tools(*tools);
  if (auto state = daemon_body(models::routes::kAgentSetupStateView)) facts.signed_in = signed_in_of(*state);
  const auto vault = vault_root_dir();
  facts.codex = read_agent_harness_setting(vault);
  facts.sign_in_line = agent_sign_in_command(vault);
  return facts;
}

}  // namespace

std::optional<std::string> engine_blocked_now(const std::optional<std::string>& locale) {
  return engine_blocked_title(engine_facts_now(), load_ui_words(locale));
}

SessionsOverviewReply sessions_overview(const std::optional<std::string>& locale) {
  const decisions::TextLocale words = load_ui_words(locale);
  OverviewFacts facts = engine_facts_now();
  facts.running = running_sessions_list();
  for (auto step : {decisions::SetupSessionStep::install, decisions::SetupSessionStep::sign_in}) {
    const std::string name = vault_step_session(decisions::setup_session_name(step));
    auto alive = psmux_has_session(name);
    if (alive && *alive) facts.live_steps.push_back(name);
  }
  const auto vault = vault_root_dir();
  facts.runs = [] { return daemon_body(models::routes::kPeriodCloseRunsView); };
  if (auto status = daemon_body(models::routes::kStatusView)) {
    facts.rounds_blocked = rounds_blocked_of(*status);
    facts.memory_ended = memory_ended_of(*status);
  }
  facts.own_moves = own_session_moves(vault);
  facts.books_name = [vault](std::string_view key) -> std::optional<std::string> {
    for (const services::BookSet& set : services::list_bookkeeping_sets(vault))
      if (set.slug == key) return set.name;
    return std::nullopt;
  };
  return sessions_overview_model(facts, words);
}

}  // namespace qm::desktop
