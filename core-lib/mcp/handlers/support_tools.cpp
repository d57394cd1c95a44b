#include "core-lib/mcp/handlers/support_tools.h"

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/support/diagnostic_bundle.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/daemon/routes/support_routes.h"
#include "core-lib/mcp/handlers/configuration.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/daemon_requests.h"
#include "core-lib/daemon/support/leaving_sends.h"
#include "base/bounded_read.h"
#include "base/http_client.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/processes.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

const std::string_view kPreviewBugReportDescription =
    "Preview the bug report payload before submitting. Returns the exact JSON that submit_bug_report "
    "would build \u2014 sanitized config, daemon + app log tails, registry stats, OS / device / brand "
    "metadata, and the description text. Use this to show the user what would leave their machine and "
    "obtain explicit consent before calling submit_bug_report. Read-only; nothing is sent.";
const std::string_view kSubmitBugReportDescription =
    "Build the diagnostic payload (description, sanitised config, daemon + app log tails, registry stats, OS / "
    "device / brand metadata), sign it (HMAC) and post it to the maker's bug-report endpoint. \n\n"
    "DATA-LEAVING-DEVICE WARNING: this is the only Quillmoor / Tonewell MCP tool that transmits content off the "
    "user's machine. Always preview_bug_report first, summarize what's in the payload for the user, and obtain "
    "explicit consent in this turn before calling. \n\n"
    "Approval rule: the person approves on a card, never through this call. The tool answers `pending` and puts a "
    "card on the person's queue showing exactly what would be sent; only the person's Send on that card sends it, "
    "once. `user_approved` counts for nothing, whoever sets it; do not ask_question for approval or call again to "
    "push it through.\n\n"
    "Description hygiene: keep the description a short technical summary. Do NOT paste personal/journal/dream "
    "content \u2014 log tails and config already provide system context.";
const std::string_view kSendFavourDescription =
    "Send a favour the user has agreed to give \u2014 a testimonial, feedback, interview answers \u2014 to the "
    "people who build this. ONLY call this with words the user has read and approved, and never with anything they "
    "did not write themselves. Nothing else is sent: no logs, no config, no vault contents. The tool answers "
    "`pending` and puts a card on the person's queue showing exactly what would be sent; only the person's Send on "
    "that card sends it.";

namespace {

std::string outcome_text(const json::Value& outcome) { return pretty_json(outcome); }

}  // namespace

daemon::BundleSources tool_bundle_sources(const ToolServer& server) {
  daemon::BundleSources sources{fail("no configuration"), server.log_path, {}, server.index_path};
  if (auto config = load_app_config(server.config_path))
    sources.config = std::move(*config);
  else
    sources.config = fail(config.error().message);
  sources.daemon_log = tool_server_daemon_log(server);
  return sources;
}

Result<json::Value> bug_report_payload(const ToolServer& server, std::string_view description,
                                       const std::optional<std::string>& email) {
  return daemon::build_bug_report_payload(tool_bundle_sources(server), description, email, std::nullopt);
}

ToolAnswer preview_bug_report(const ToolServer& server, const models::PreviewBugReportParams& params) {
  const std::string description =
      trimmed_or_none(params.description).value_or(std::string(daemon::kPreviewDescription));
  auto payload = bug_report_payload(server, description, trimmed_or_none(params.reporter_email));
  if (!payload) return std::unexpected(internal_error(payload.error().message()));
  return reply(pretty_json(*payload));
}

namespace {

// The daemon's answer to a held send: pending with its card, or its refusal.
RpcResult<json::Value> hold_in_the_daemon(std::string_view path, const json::Value& body) {
  auto text = post_to_vault_daemon(path, body, kDaemonRequestTimeout);
  if (!text) return std::unexpected(text.error());
  auto answer = json::parse(*text);
  if (!answer || !answer->is_object()) return std::unexpected(internal_error("the app answered " + *text));
  return std::move(*answer);
}

}  // namespace

ToolAnswer submit_bug_report(const ToolServer&, const models::SubmitBugReportParams& params) {
  // Who asks and `user_approved` decide nothing: every report waits for the
  // person's answer on its card, and the daemon sends it.
  const std::string description(base::trim(params.description));
  if (description.empty())
    return std::unexpected(RpcError{kInvalidParams, "description must be a non-empty string", {}});
  json::Value body = json::Value::object();
  body["description"] = description;
  if (const auto email = trimmed_or_none(params.reporter_email)) body["reporter_email"] = *email;
  if (const auto follows = trimmed_or_none(params.follows_report)) body["follows_report"] = *follows;
  auto held = hold_in_the_daemon("/leaving/bug-report", body);
  if (!held) return std::unexpected(held.error());
  return reply(outcome_text(*held));
}

ToolAnswer send_favour(const ToolServer&, const models::SendFavourParams& params) {
  // The daemon checks the words again; refusing here spares it the call.
  if (auto refused = daemon::favour_to_send({params.kind, params.text, params.attribution, params.reply_to}); !refused)
    return tool_error(refused.error().message());
  json::Value body = json::Value::object();
  body["kind"] = params.kind;
  body["text"] = params.text;
  if (params.attribution) body["attribution"] = *params.attribution;
  if (params.reply_to) body["reply_to"] = *params.reply_to;
  auto held = hold_in_the_daemon("/leaving/favour", body);
  if (!held) return std::unexpected(held.error());
  const json::Value* error = held->find("error");
  if (error && error->is_string()) return tool_error(error->as_string());
  return reply(outcome_text(*held));
}

}  // namespace qm::mcp::handlers
