#include "core-lib/mcp/handlers/support_tools.h"

#include <fmt/core.h>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/daemon/support/diagnostic_bundle.h"
#include "core-lib/daemon/state/status.h"
#include "core-lib/daemon/routes/support_routes.h"
#include "core-lib/mcp/handlers/configuration.h"
#include "core-lib/daemon/support/hosted_services.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/http_client.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/text.h"
#include "platform/processes.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;
using daemon::post_signed_json;

const std::string_view kPreviewBugReportDescription =
    "Show exactly what a bug report would send (description, masked configuration, log tails, system facts), "
    "sending nothing.";
const std::string_view kSubmitBugReportDescription =
    "Send a bug report to the makers. From a round, only with the person's approval (`user_approved: true`).";
const std::string_view kSendFavourDescription =
    "Send the makers a favour the person agreed to give (a testimonial, feedback, an introduction), in their own "
    "approved words.";

namespace {

constexpr std::string_view kSupportLog = "quillmoor::daemon::support";

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = utils::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

json::Value text_or_null(const std::optional<std::string>& value) { return value ? json::Value(*value) : json::Value(); }

std::string outcome_text(const json::Value& outcome) { return pretty_json(outcome); }

std::string app_version_or_default() {
  const std::string version = daemon::app_version();
  return version.empty() ? std::string("0.1.4") : version;
}

}  // namespace

daemon::BundleSources tool_bundle_sources(const ToolServer& server) {
  daemon::BundleSources sources{fail("no configuration"), server.log_path, {}, server.index_path};
  if (auto config = load_app_config(server.config_path)) sources.config = std::move(*config);
  else sources.config = fail(config.error().message);
  const fs::path logs = server.log_path.parent_path();
  sources.daemon_log = logs.empty() ? fs::path("daemon.log") : logs / "daemon.log";
  return sources;
}

Result<json::Value> bug_report_payload(const ToolServer& server, std::string_view description,
                                       const std::optional<std::string>& email) {
  return daemon::build_bug_report_payload(tool_bundle_sources(server), description, email, std::nullopt);
}

ToolAnswer preview_bug_report(const ToolServer& server, const models::PreviewBugReportParams& params) {
  const std::string description = trimmed_or_none(params.description).value_or(std::string(daemon::kPreviewDescription));
  auto payload = bug_report_payload(server, description, trimmed_or_none(params.reporter_email));
  if (!payload) return std::unexpected(internal_error(payload.error().message()));
  return reply(pretty_json(*payload));
}

ToolAnswer submit_bug_report(const ToolServer& server, const models::SubmitBugReportParams& params) {
  const std::string asked_by = params.asked_by.value_or("claude");
  const bool approved = params.user_approved.value_or(false);
  if ((asked_by.starts_with("dreamer:") || unattended_session()) && !approved)
    return reply(
        "Refused: submit_bug_report was called from dreamer context (asked_by=" + asked_by +
        ") without user_approved=true. Dreamer sessions must not autonomously submit bug reports — the payload "
        "includes log tails and sanitized config that may contain personal context from this pass. \n\nTo proceed: "
        "use ask_question to surface the issue to the user with a one-sentence summary of what would be sent, wait "
        "for answer_question='yes', then call submit_bug_report again with user_approved=true.");
  const std::string description(utils::trim(params.description));
  if (description.empty())
    return std::unexpected(RpcError{kInvalidParams, "description must be a non-empty string", {}});
  const auto follows = trimmed_or_none(params.follows_report);

  return reply(outcome_text(daemon::send_bug_report(tool_bundle_sources(server), description,
                                                    trimmed_or_none(params.reporter_email), std::nullopt,
                                                    std::nullopt, follows)));
}

ToolAnswer send_favour(const ToolServer&, const models::SendFavourParams& params) {
  // A favour is the person's own gift: a round that nobody watches never sends one.
  if (unattended_session())
    return tool_error("Refused: send_favour never runs in an unattended round. Ask the person with ask_question; "
                      "the favour is sent from a session they are in.");
  const std::string text(utils::trim(params.text));
  if (text.empty()) return tool_error("text cannot be empty");
  const std::string kind(utils::trim(params.kind));
  if (kind == "testimonial" && (!params.attribution || utils::trim(*params.attribution).empty()))
    return tool_error("A testimonial needs an attribution choice — ask them whether they want their full name and "
                      "business, first name only, or anonymous, then send it.");
  json::Value body = json::Value::object();
  body["app_version"] = app_version_or_default();
  body["attribution"] = text_or_null(params.attribution);
  body["brand"] = "tallyfern";
  body["kind"] = kind;
  body["reply_to"] = text_or_null(params.reply_to);
  body["sent_at"] = timestamp_now();
  body["text"] = text;
  json::Value outcome = json::Value::object();
  auto sent = post_signed_json("/api/user-messages", json::to_text(body));
  if (!sent) {
    outcome["error"] = sent.error().message();
    outcome["ok"] = false;
  } else if (sent->status < 200 || sent->status > 299) {
    const std::string status = utils::http_status_text(sent->status);
    log::error(kSupportLog, "Favour rejected by server ({}): {}", status, sent->body);
    outcome["error"] = "server returned " + status + ": " + sent->body;
    outcome["ok"] = false;
    outcome["status"] = std::int64_t{sent->status};
  } else {
    outcome["ok"] = true;
    outcome["status"] = std::int64_t{sent->status};
  }
  return reply(outcome_text(outcome));
}

}  // namespace qm::mcp::handlers
