#include "core-lib/mcp/handlers/round_tools.h"

#include <fmt/core.h>
#include <fmt/format.h>

#include <ctime>
#include <vector>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/queued_notes.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/daemon_requests.h"
#include "base/http_client.h"
#include "base/rfc3339.h"
#include "base/text.h"

namespace qm::mcp::handlers {

const std::string_view kRoundStatusDescription =
    "The app's rounds running in this vault right now: for each, its cadence, the map or period it is "
    "working (a map round is named for its map; a round with no map works every map), and when it "
    "started. Use it to see whether your map's round is running before you trigger one, and which round "
    "a note went to.";
const std::string_view kTriggerDreamerDescription =
    "Start a background round exactly as a button of the app does (for example Fennick.AI's \"Collect "
    "this period's books\", cadence `period-close`). It goes through the daemon's `/dreamer/trigger` "
    "endpoint, which starts the coding agent in a terminal-multiplexer session in the person's "
    "configured autonomy mode and emits the same progress events the app shows; the call returns as soon "
    "as the session is launched. `note` carries the person's request in their words: it is delivered "
    "into the matching round when one is running, otherwise the new round opens with it. Cadences: "
    "`period-close` (Fennick.AI), `money-round` (Pennyrook), `growth-round` (Lurewell, Tallyfern), "
    "`narrative`, `detective`, `weekly` and `monthly`; `narrative` is the default. Requires the app's "
    "daemon to be running.";
const std::string_view kSendDreamerMessageDescription =
    "Send a free-form note into a running dreamer session \u2014 the SAME effect as typing in the app "
    "run panel's note field. Use it to tell the session something it did not ask about, without waiting "
    "for a decision card: a refund from a payment service it should ignore, a payout that is a client's "
    "deposit. Injected as a new user turn so the session continues with it. Targets the newest matching "
    "session. A session that is busy gets it as soon as it can take it (the daemon queues it; "
    "`round_status` shows the queue), and with no session running a note naming `cadence` (or `map`) "
    "starts one with it. Prefer this, or `studio_brief`, over messaging another session directly.";
const std::string_view kSetFavourAsksDescription =
    "Turn Fennick.AI's after-close favour ask off (or back on). Call this the MOMENT a user says they "
    "don't want to be asked for favours \u2014 don't point them at Settings first, and don't wait to be "
    "told twice. Their word is final in both directions. Writes both stores that hold the switch, so it "
    "actually takes effect.";

namespace {

constexpr std::chrono::seconds kSessionsTimeout{5};
constexpr std::chrono::seconds kRoundRequestTimeout{30};

const json::Value* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.is_object() ? object.find(key) : nullptr;
  return v && v->is_string() ? v : nullptr;
}

bool ok_is_true(const json::Value& object) {
  const json::Value* ok = object.is_object() ? object.find("ok") : nullptr;
  return ok && ok->is_bool() && ok->as_bool();
}

std::string local_minute(std::int64_t stamp) { return base::local_minute_text(stamp); }

// A POST of a round tool: an internal error unless the daemon answered 2xx.
std::expected<json::Value, RpcError> post_round_request(std::string_view path, const json::Value& body) {
  auto exchange = exchange_with_daemon("POST", path, body, kRoundRequestTimeout);
  if (!exchange) return std::unexpected(internal_error(exchange.error().message()));
  if (!exchange->reply)
    return std::unexpected(internal_error(fmt::format("Daemon not reachable at {}: {} — is the app running?",
                                                      exchange->url, exchange->reply.error().message())));
  const DaemonReply& r = *exchange->reply;
  if (r.status < 200 || r.status > 299)
    return std::unexpected(
        internal_error(fmt::format("Daemon returned {} for {}: {}", base::http_status_text(r.status), path, r.body)));
  json::Value out = json::Value::object();
  out["body"] = r.body;
  out["json"] = parsed_or_null(r.body);
  return out;
}

}  // namespace

json::Value parsed_or_null(std::string_view body) {
  auto value = json::parse(body);
  return value ? std::move(*value) : json::Value();
}

Result<DaemonExchange> exchange_with_daemon(std::string_view method, std::string_view path,
                                            const std::optional<json::Value>& body, std::chrono::milliseconds timeout) {
  auto port = locate_vault_daemon();
  if (!port) return std::unexpected(port.error());
  DaemonExchange exchange{fmt::format("http://127.0.0.1:{}{}", *port, path), {}};
  base::HttpClient client({.connect_timeout = std::nullopt, .timeout = timeout});
  const base::HttpRequest request = method == "GET"
                                        ? base::HttpRequest::get(exchange.url)
                                        : base::HttpRequest::json(std::string(method), exchange.url,
                                                                  json::to_text(body.value_or(json::Value::object())));
  auto sent = client.send(request);
  if (!sent) {
    exchange.reply = fail(sent.error().display());
  } else {
    exchange.reply = DaemonReply{sent->status(), sent->text().value_or(std::string())};
  }
  return exchange;
}

std::optional<std::string> round_session_line(std::string_view session) {
  auto name = agents::parse_round_session_name(session);
  if (!name) return std::nullopt;
  std::string works_on;
  if (name->slug) {
    works_on = "map `" + *name->slug + "`";
  } else if (name->period) {
    works_on = "period " + *name->period;
  } else if (name->cadence == "growth-round") {
    works_on = "every map";
  } else {
    works_on = "no map or period";
  }
  const std::string finishing = agents::session_is_done(session) ? ", finishing" : "";
  return fmt::format("- {} · {} · started {}{} ({})", name->cadence, works_on, local_minute(name->stamp), finishing,
                     session);
}

ToolAnswer round_status(const ToolServer&, const models::RoundStatusParams&) {
  auto sessions = agents::tmux_session_host()->list_round_sessions();
  if (!sessions)
    return std::unexpected(internal_error("Could not list the app's rounds: " + sessions.error().display()));
  std::vector<std::string> lines;
  for (const std::string& session : *sessions)
    if (auto line = round_session_line(session)) lines.push_back(std::move(*line));
  std::string text = lines.empty() ? std::string("No rounds are running in this vault.")
                                   : fmt::format("{} round(s) running:\n{}", lines.size(), fmt::join(lines, "\n"));
  std::vector<std::string> notes;
  if (auto exchange = exchange_with_daemon("GET", "/dreamer/sessions", std::nullopt, kSessionsTimeout);
      exchange && exchange->reply) {
    const json::Value body = parsed_or_null(exchange->reply->body);
    const json::Value* queued = body.is_object() ? body.find("queued_notes") : nullptr;
    if (queued && queued->is_array())
      for (const json::Value& item : queued->as_array())
        if (auto note = codec::read_from_value<models::QueuedNote>(item))
          notes.push_back(agents::describe_queued_note(*note));
  }
  if (!notes.empty())
    text += fmt::format("\n\n{} note(s) queued, typed in when their session can take them:\n{}", notes.size(),
                        fmt::join(notes, "\n"));
  return reply(text);
}

// The app's own round trigger, shared with the tools that start a session
// after filing its work.
ToolAnswer trigger_dreamer(const ToolServer&, const models::TriggerDreamerParams& params) {
  return request_round_start(params);
}

ToolAnswer send_dreamer_message(const ToolServer&, const models::SendDreamerMessageParams& params) {
  json::Value body = json::Value::object();
  body["text"] = params.text;
  if (params.cadence) body["cadence"] = *params.cadence;
  if (params.map)
    if (auto map = base::trim(*params.map); !map.empty()) body["map"] = std::string(map);
  auto answered = post_round_request("/dreamer/message", body);
  if (!answered) return std::unexpected(answered.error());
  const json::Value& reply_json = (*answered)["json"];
  const std::string& text = (*answered)["body"].as_string();
  if (ok_is_true(reply_json)) {
    if (const json::Value* message = string_member(reply_json, "message")) return reply(message->as_string());
    const json::Value* session = string_member(reply_json, "session");
    return reply(
        fmt::format("Typed into {}. Daemon: {}", session ? session->as_string() : "the running session", text));
  }
  if (const json::Value* error = string_member(reply_json, "error"))
    return tool_error("Not delivered: " + error->as_string());
  return tool_error("Not delivered: " + text);
}

// The daemon switches the asks (the configuration and the vault's ledger);
// the tool server never writes config.json itself.
ToolAnswer set_favour_asks(const ToolServer&, const models::SetFavourAsksParams& params) {
  std::string reason = params.reason ? std::string(base::trim(*params.reason)) : std::string();
  if (reason.empty()) reason = "user";
  json::Value body = json::Value::object();
  body["silenced"] = !params.enabled;
  body["reason"] = reason;
  auto sent = post_to_vault_daemon("/fennick/asks/silence", body, kDaemonRequestTimeout);
  if (!sent) return std::unexpected(std::move(sent.error()));
  auto answered = json::parse(*sent);
  const json::Value* ok = answered && answered->is_object() ? answered->find("ok") : nullptr;
  if (ok == nullptr || !ok->is_bool() || !ok->as_bool()) {
    const json::Value* error = answered && answered->is_object() ? answered->find("error") : nullptr;
    return std::unexpected(
        internal_error(error != nullptr && error->is_string() ? std::string(error->as_string().view()) : *sent));
  }
  return reply(params.enabled ? "Favour asks are back on."
                              : "Favour asks are off, permanently, unless the user turns them back on.");
}

}  // namespace qm::mcp::handlers
