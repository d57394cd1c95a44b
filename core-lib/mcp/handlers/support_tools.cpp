#include "core-lib/mcp/handlers/support_tools.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fmt/core.h>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/daemon/status.h"
#include "core-lib/mcp/handlers/configuration.h"
#include "core-lib/mcp/handlers/hosted_services.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/http_client.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/text.h"
#include "platform/processes.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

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
constexpr std::string_view kPreviewPlaceholder = "(preview — fill in your description before submitting)";
constexpr std::uint32_t kLogLines = 200;

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = utils::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

json::Value text_or_null(const std::optional<std::string>& value) { return value ? json::Value(*value) : json::Value(); }

std::uint64_t line_count(const fs::path& path) {
  auto text = utils::read_bounded(path, utils::FileKind::data);
  if (!text) return 0;
  return static_cast<std::uint64_t>(std::count(text->begin(), text->end(), '\n'));
}

std::string outcome_text(const json::Value& outcome) { return pretty_json(outcome); }

std::string app_version_or_default() {
  const std::string version = daemon::app_version();
  return version.empty() ? std::string("0.1.4") : version;
}

}  // namespace

std::expected<json::Value, std::string> bug_report_payload(const ToolServer& server, std::string_view description,
                                                           const std::optional<std::string>& email) {
  auto config_text = utils::read_bounded(server.config_path, utils::FileKind::configuration);
  if (!config_text) return std::unexpected("load config: " + config_text.error().display());
  bool was_json = false;
  const std::string masked = masked_config_text(*config_text, was_json);
  utsname names{};
  ::uname(&names);
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  const std::int64_t ram_mb = pages > 0 && page_size > 0 ? static_cast<std::int64_t>(pages) * page_size / (1024 * 1024) : 0;
  const fs::path logs = server.log_path.parent_path();
  const fs::path daemon_log = logs.empty() ? fs::path("daemon.log") : logs / "daemon.log";

  json::Value metadata = json::Value::object();
  metadata["arch"] = std::string(names.machine);
  metadata["machine_arch"] = std::string(names.machine);
  metadata["git_commit"] = json::Value();
  metadata["git_branch"] = json::Value();
  metadata["daemon_crate_version"] = app_version_or_default();
  metadata["system_ram_mb"] = ram_mb;
  metadata["daemon_log_tail"] = log_tail_section("Daemon log", daemon_log, kLogLines).text;
  metadata["daemon_log_total_lines"] = static_cast<std::int64_t>(line_count(daemon_log));
  metadata["app_log_total_lines"] = static_cast<std::int64_t>(line_count(server.log_path));
  metadata["registry_stats_markdown"] = json::Value();
  metadata["rounds_progress"] = json::Value();
  if (auto parsed = json::parse(masked); was_json && parsed) {
    metadata["sanitized_config"] = std::move(*parsed);
  } else {
    metadata["sanitized_config"] = masked;
  }
  metadata["screenshot_jpeg_base64"] = json::Value();
  metadata["screenshot_dropped_bytes"] = std::int64_t{0};

  json::Value payload = json::Value::object();
  payload["app_version"] = app_version_or_default();
  payload["app_brand"] = "tallyfern";
  payload["git_commit"] = json::Value();
  payload["arch"] = std::string(names.machine);
  payload["os_version"] = fmt::format("{} {}", names.sysname, names.release);
  payload["device_model"] = json::Value();
  payload["system_ram_mb"] = ram_mb;
  payload["vram_mb"] = std::int64_t{0};
  payload["description"] = std::string(description);
  payload["log_excerpt"] = log_tail_section("App log", server.log_path, kLogLines).text;
  payload["install_id"] = json::Value();
  payload["reporter_email"] = text_or_null(email);
  payload["metadata"] = std::move(metadata);
  return payload;
}

ToolAnswer preview_bug_report(const ToolServer& server, const models::PreviewBugReportParams& params) {
  const std::string description = trimmed_or_none(params.description).value_or(std::string(kPreviewPlaceholder));
  auto payload = bug_report_payload(server, description, trimmed_or_none(params.reporter_email));
  if (!payload) return std::unexpected(internal_error(payload.error()));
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

  json::Value outcome = json::Value::object();
  auto payload = bug_report_payload(server, description, trimmed_or_none(params.reporter_email));
  if (!payload) {
    outcome["error"] = payload.error();
    outcome["ok"] = false;
    return reply(outcome_text(outcome));
  }
  auto random = platform::random_bytes(16);
  if (!random) return std::unexpected(internal_error("report_ref: " + random.error().display()));
  std::string report_ref;
  for (unsigned char c : *random) report_ref += fmt::format("{:02x}", c);
  if (json::Value* metadata = payload->find("metadata"); metadata && metadata->is_object()) {
    (*metadata)["report_ref"] = report_ref;
    if (follows) (*metadata)["follows_report"] = *follows;
  }
  const std::string body = json::to_text(*payload);
  auto sent = post_signed_json("/api/bug-reports", body);
  if (!sent) {
    log::error(kSupportLog, "Bug report transport error: {}", sent.error());
    outcome["error"] = "could not reach bug-report endpoint: " + sent.error();
    outcome["ok"] = false;
  } else if (sent->status < 200 || sent->status > 299) {
    const std::string status = utils::http_status_text(sent->status);
    log::error(kSupportLog, "Bug report rejected by server ({}): {}", status, sent->body);
    outcome["error"] = "server returned " + status + ": " + sent->body;
    outcome["ok"] = false;
    outcome["status"] = std::int64_t{sent->status};
  } else {
    outcome["ok"] = true;
    outcome["reference"] = report_ref.substr(0, 8);
    outcome["report_ref"] = report_ref;
    outcome["response"] = sent->body;
    outcome["status"] = std::int64_t{sent->status};
  }
  return reply(outcome_text(outcome));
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
    outcome["error"] = sent.error();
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
