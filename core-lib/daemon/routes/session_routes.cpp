#include "core-lib/daemon/routes/session_routes.h"

#include <algorithm>
#include <ctime>

#include "core-lib/integrations/agents/agents_fence_host.h"
#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/round_trigger_reply.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/choice_menu.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/harness.h"
#include "core-lib/integrations/agents/held_rounds.h"
#include "core-lib/integrations/rounds/note_delivery.h"
#include "core-lib/integrations/agents/queued_notes.h"
#include "core-lib/integrations/agents/round_progress.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/sweeper.h"
#include "core-lib/integrations/agents/transcripts.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/integrations/rounds/round_target.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/consent/consent_gate.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/workers/questions/run_end.h"
#include "core/models/dreamer_cadence.h"
#include "core/models/vault_layout.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

struct PaneQuery {
  std::string name;
};

json::Value optional_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

http::Reply refused_name(std::string_view name) {
  return http::Reply::text(fmt::format("{:?} is not the name of one of this system's sessions", name), 400);
}

bool starts_with_pointer(std::string_view line) {
  return line.starts_with("❯") || line.starts_with("▶") || line.starts_with(">");
}

// The question above a menu: from the line above the pointer, past numbered
// option lines, the nearest line ending in "?", else the first such line.
std::optional<std::string> menu_question(std::string_view screen) {
  auto lines = agents::screen_lines(screen);
  std::size_t pointed = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (starts_with_pointer(base::trim(lines[i]))) {
      pointed = i;
      break;
    }
  if (pointed == lines.size() || pointed == 0) return std::nullopt;
  std::size_t i = pointed;
  while (i > 0) {
    std::string_view t = base::trim(lines[i - 1]);
    if (t.empty() || !(t[0] >= '0' && t[0] <= '9')) break;
    --i;
  }
  if (i == 0) return std::nullopt;
  const std::size_t first = i - 1;
  for (std::size_t j = first + 1; j-- > 0;) {
    std::string_view t = base::trim(lines[j]);
    if (t.ends_with("?")) return std::string(t);
  }
  return std::string(base::trim(lines[first]));
}

}  // namespace

}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::PaneQuery> = record<daemon::PaneQuery>("PaneQuery",
                                                                              field(&daemon::PaneQuery::name, "name"));
}  // namespace qm::codec

namespace qm::daemon {

namespace {

models::ParsedSession parsed_session(const std::string& name) {
  models::ParsedSession p{.session = name};
  if (auto parsed = agents::parse_round_session(name)) {
    p.cadence = parsed->cadence;
    p.period = parsed->period;
    p.map = parsed->slug;
    p.spawned_at = static_cast<std::int64_t>(parsed->stamp);
  } else {
    // The person's own session, started by the app, carries its start too.
    p.spawned_at = agents::interactive_session_started_at(name);
  }
  return p;
}

json::Value dreamer_sessions(const std::optional<std::string_view>& only) {
  auto host = agents::tmux_session_host();
  auto listed = host->list_round_sessions();
  if (!listed) return api_failure(listed.error().message());
  std::vector<std::string> names = *listed;
  if (only) std::erase_if(names, [&](const std::string& name) { return name != *only; });

  models::SessionsView view;
  for (const std::string& name : names) {
    view.sessions.push_back(json::Value(name));
    view.parsed.push_back(parsed_session(name));

    std::optional<std::string> screen;
    if (std::string text = agents::session_pane_text(name); !text.empty()) screen = std::move(text);
    if (screen) {
      if (auto menu = agents::parse_choice_menu(*screen)) {
        view.waiting.push_back({.cursor = static_cast<std::uint64_t>(menu->selected),
                                .options = menu->options,
                                .question = menu_question(*screen),
                                .session = name});
      }
    }
    view.progress.push_back(agents::session_progress_entry(name, screen));
  }
  if (only) {
    // A round sees the notes queued for its own cadence and map alone.
    const auto parsed = agents::parse_round_session(std::string(*only));
    for (auto& note : agents::queued_notes_snapshot())
      if (parsed && note.cadence == parsed->cadence && note.map == parsed->slug)
        view.queued_notes.push_back(std::move(note));
    return codec::to_json_value(view);
  }
  view.limits = agents::usage_parked_sessions_snapshot();
  for (auto& [session, message] : agents::swept_sessions_snapshot())
    view.signed_out.push_back({.message = std::move(message), .session = std::move(session)});
  view.held = agents::held_rounds_snapshot();
  view.queued_notes = agents::queued_notes_snapshot();
  for (auto& [session, since] : agents::session_sweeper().seen_sessions_snapshot())
    view.waiting_on_system.push_back({.session = std::move(session), .since = std::move(since)});
  view.completed = agents::ended_sessions_snapshot();
  // A stopped supervisor holds its session's writes as a stopped keeper's do.
  const agents::FenceHost& fence = agents::agents_fence_host();
  std::vector<std::string> paused = agents::sessions_of_stopped_keepers(fence);
  for (std::string& session : agents::sessions_of_stopped_supervisors()) paused.push_back(std::move(session));
  if (!paused.empty()) {
    const std::string words = agents::keeper_stopped_words(fence.locale());
    for (const std::string& session : paused) view.keeper_stopped.push_back({.message = words, .session = session});
  }
  return codec::to_json_value(view);
}

}  // namespace

json::Value handle_dreamer_sessions() { return dreamer_sessions(std::nullopt); }

json::Value handle_dreamer_sessions_of(std::string_view round) { return dreamer_sessions(round); }

json::Value handle_dreamer_message(const models::DreamerMessageBody& body) {
  const std::string text(base::trim(body.text));
  if (text.empty()) return api_failure("empty message");
  if (auto config = config::load_config())
    if (auto refused = services::consent_gate_response(config->quillmoor_path)) return *refused;
  const std::optional<std::string> cadence =
      body.cadence && !body.cadence->empty() ? body.cadence : std::optional<std::string>();
  const std::optional<std::string> map = body.map ? agents::parse_slug(*body.map) : std::nullopt;
  // A studio note goes only to a studio the vault has: its map names it.
  if (cadence && *cadence == "studio") {
    if (auto config = config::load_config()) {
      auto studio =
          rounds::resolve_studio_map(config->quillmoor_path, models::DreamerCadence::Studio, map, std::nullopt);
      if (!studio) return api_failure(studio.error().message());
    }
  }
  std::vector<std::string> prefixes =
      cadence ? agents::round_session_prefixes(*cadence) : std::vector<std::string>{"tf-dreamer-", "qm-dreamer-"};

  auto host = agents::tmux_session_host();
  std::vector<std::string> kept;
  for (const std::string& n : host->list_round_sessions().value_or(std::vector<std::string>{})) {
    const bool prefixed =
        std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return n.starts_with(p); });
    if (prefixed && !agents::session_is_done(n)) kept.push_back(n);
  }
  if (cadence && *cadence == "studio" && !map) return api_failure("a studio message names its studio's map");
  const std::vector<std::string> candidates = agents::sessions_of_cadence(kept, map);

  std::lock_guard lock(agents::live_session_note_lock());
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  if (candidates.empty()) {
    std::string round = cadence ? *cadence : map ? std::string("growth-round") : std::string();
    if (round.empty()) {
      json::Value o = api_failure("No active session to message, and no `cadence` (or `map`) to start one for.");
      o["no_session"] = true;
      return o;
    }
    // A note for a cadence no round has would wait in the queue for good,
    // while the reply promised a round that never starts.
    if (!models::parse_cadence(round)) return api_failure("unknown dreamer cadence " + round);
    agents::enqueue_note({.cadence = round,
                          .note = text,
                          .from = std::string(agents::kRoundNoteSource),
                          .map = map,
                          .last_error = "no session was running"},
                         now);
    return codec::to_json_value(models::MessageReply{
        .outcome = "queued",
        .cadence = round,
        .map = optional_text(map),
        .message = "No session was running, so one is started with your note as its instruction within a few "
                   "seconds. `round_status` shows it."});
  }
  const std::string chosen = *std::max_element(candidates.begin(), candidates.end());
  // Only rounds and other programs reach this route, never the person
  // through a channel of their own: what it types is a round's note.
  auto sent = agents::type_into_session(chosen, std::string(agents::kRoundNotePrefix) + text);
  if (sent) {
    agents::note_typed_into_session(chosen, now);
    return codec::to_json_value(models::MessageReply{.session = chosen});
  }
  auto parsed = agents::parse_round_session_name(chosen);
  if (!parsed) return api_failure(sent.error().message());
  auto queued = agents::enqueue_note({.cadence = parsed->cadence,
                                      .note = text,
                                      .from = std::string(agents::kRoundNoteSource),
                                      .period = parsed->period,
                                      .map = parsed->slug,
                                      .last_error = sent.error().display()},
                                     now);
  return codec::to_json_value(models::MessageReply{
      .session = chosen,
      .outcome = "queued",
      .ahead = static_cast<std::uint64_t>(queued.ahead),
      .message = chosen +
                 " is busy, so your note is queued: it is typed in as soon as it can take it, or opens its next "
                 "session if this one ends first. `round_status` shows it."});
}

json::Value handle_dreamer_trigger(const models::DreamerTriggerBody& body) {
  // The trigger itself asks the consent gate, and a body without a cadence
  // asks for the narrative round.
  return round_trigger_reply(
      agents::trigger_round({.cadence = body.cadence ? std::string(base::trim(*body.cadence)) : std::string(),
                             .period = body.period,
                             .map = body.map,
                             .books = body.books,
                             .note = body.note,
                             .from_queue = body.from_queue,
                             .about = body.about,
                             .selected_era = body.selected_era,
                             .after_captions = body.after_captions}));
}

namespace {

http::Endpoint sessions_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) {
    return json_value_reply(r.round ? handle_dreamer_sessions_of(*r.round) : handle_dreamer_sessions());
  }};
  e.blocking = true;
  return e;
}

http::Endpoint pane_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
    auto query = http::read_query<PaneQuery>(r);
    if (!query) return std::move(query.error());
    json::Value o = json::Value::object();
    o["session"] = query->name;
    auto pane = agents::tmux_session_host()->capture_pane(query->name);
    o["ok"] = pane.has_value();
    if (pane)
      o["pane"] = *pane;
    else
      o["error"] = pane.error().message();
    return json_value_reply(o);
  }};
  e.blocking = true;
  return e;
}

http::Endpoint kill_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::DreamerKillBody>(r);
                     if (!body) return std::move(body.error());
                     if (!agents::is_own_session_name(body->name)) return refused_name(body->name);
                     auto names = agents::tmux_session_host()->list_sessions();
                     if (!names) return json_value_reply(api_failure(names.error().message()));
                     if (std::find(names->begin(), names->end(), body->name) == names->end())
                       return json_value_reply(api_failure(fmt::format("no session named {}", body->name)));
                     if (auto killed = agents::tmux_session_host()->kill_session(body->name); !killed)
                       return json_value_reply(api_failure(killed.error().message()));
                     // The answers the run took are finished with it.
                     if (auto config = config::load_config())
                       workers::questions::mark_run_ended_on_cards(models::registry_dir(*config), body->name,
                                                                   std::chrono::system_clock::now());
                     json::Value payload = json::Value::object();
                     payload["name"] = body->name;
                     runtime::emit_event("dreamer-session-killed", std::move(payload));
                     return json_value_reply(codec::to_json_value(models::DoneReply{}));
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

http::Endpoint start_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     std::optional<std::string> note;
                     if (auto body = http::read_optional_json_body<models::OwnSessionBody>(r); body && body->note)
                       if (auto t = base::trim(*body->note); !t.empty()) note = std::string(t);
                     if (note)
                       if (auto config = config::load_config())
                         if (auto refused = services::consent_gate_response(config->quillmoor_path))
                           return json_value_reply(*refused);
                     auto config = config::load_config();
                     if (!config) return json_value_reply(api_failure("could not read the config"));
                     auto program = agents::find_agent_cli();
                     if (!program) return json_value_reply(api_failure(agents::agent_not_installed_message()));
                     const std::filesystem::path vault(config->quillmoor_path);
                     auto started = note ? agents::reuse_interactive_session(*program, vault, *note)
                                         : agents::tmux_session_host()->start_session(
                                               *program, agents::InteractiveRequest{config->quillmoor_path});
                     // The cause is the person's to mend (a folder another
                     // user made first, a full disk): said with the step.
                     if (!started) return json_value_reply(api_failure(started.error().display()));
                     json::Value payload = json::Value::object();
                     payload["name"] = *started;
                     runtime::emit_event("own-session-started", std::move(payload));
                     return json_value_reply(codec::to_json_value(models::OwnSessionReply{.session = *started}));
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

http::Endpoint complete_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<json::Value>(r);
                     if (!body) return std::move(body.error());
                     const json::Value* session = body->is_object() ? body->find("session") : nullptr;
                     if (!session || !session->is_string() || session->as_string().empty())
                       return json_value_reply(api_failure("missing 'session'"));
                     if (!agents::is_own_session_name(session->as_string())) return refused_name(session->as_string());
                     agents::reap_signalled_run(session->as_string());
                     // The answers the run took are finished with it.
                     if (auto config = config::load_config())
                       workers::questions::mark_run_ended_on_cards(models::registry_dir(*config), session->as_string(),
                                                                   std::chrono::system_clock::now());
                     json::Value o = json::Value::object();
                     o["ok"] = true;
                     o["session"] = session->as_string();
                     o["recorded"] = true;
                     o["reap"] = "scheduled";
                     return json_value_reply(o);
                   },
                   http::BodyUse::json};
  // Marking the run's cards reads and writes files.
  e.blocking = true;
  return e;
}

constexpr RouteRow kSessions[] = {
    {http::Method::get, models::routes::kDreamerSessionsView.path, sessions_endpoint, http::kDefaultBodyLimit,
     RoundReach::served},
    {http::Method::get, "/dreamer/sessions/pane", pane_endpoint, http::kDefaultBodyLimit, RoundReach::own_session},
    {http::Method::post, models::routes::kDreamerKill.path, kill_endpoint, http::kDefaultBodyLimit,
     RoundReach::own_session},
    {http::Method::post, models::routes::kOwnSessionStart.path, start_endpoint},
    {http::Method::post, "/dreamer/complete", complete_endpoint, http::kDefaultBodyLimit, RoundReach::own_session},
    {http::Method::post, models::routes::kDreamerMessage.path,
     json_body_endpoint<models::DreamerMessageBody, handle_dreamer_message>},
    {http::Method::post, models::routes::kDreamerTrigger.path,
     json_body_endpoint<models::DreamerTriggerBody, handle_dreamer_trigger>},
};

}  // namespace

std::span<const RouteRow> session_routes() { return kSessions; }

}  // namespace qm::daemon
