#include "core-lib/daemon/routes/support_routes.h"

#include <algorithm>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/support/hosted_services.h"
#include "core-lib/daemon/support/leaving_sends.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/support/log_tails.h"
#include "base/http_client.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/query_records.h"
#include "core/models/settings_bodies.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

json::Value log_view(const std::filesystem::path& path, std::uint64_t lines) {
  const LogTail tail = read_log_tail(path, lines);
  json::Object o;
  o["path"] = base::lossy_utf8(path.string());
  o["tail"] = log_tail_text(tail, path);
  o["total_lines"] = tail.outcome == LogTail::Outcome::lines ? json::Value(tail.total) : json::Value();
  return json::Value(std::move(o));
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view t = base::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

http::Endpoint logs_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
    auto query = http::read_query<models::LogsQuery>(r);
    if (!query) return std::move(query.error());
    return json_value_reply(logs_view(query->lines));
  }};
  e.blocking = true;
  return e;
}

http::Endpoint preview_endpoint(const HandlerContext&) {
  http::Endpoint e{
      [](http::Request&) -> http::Reply { return json_value_reply(bug_report_preview(daemon_bundle_sources())); }};
  e.blocking = true;
  return e;
}

http::Endpoint submit_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::BugReportBody>(r);
                     if (!body) return std::move(body.error());
                     const std::string description =
                         trimmed_or_none(body->description).value_or(std::string(kNoDescription));
                     return json_value_reply(send_bug_report(
                         daemon_bundle_sources(), description, trimmed_or_none(body->reporter_email),
                         body->screenshot_jpeg_base64, trimmed_or_none(body->report_ref), std::nullopt));
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

constexpr RouteRow kSupport[] = {
    {http::Method::get, "/logs", logs_endpoint},
    {http::Method::get, models::routes::kBugReportPreviewView.path, preview_endpoint},
    {http::Method::post, models::routes::kBugReportSubmit.path, submit_endpoint},
};

}  // namespace

json::Value logs_view(std::optional<std::uint64_t> lines) {
  const std::uint64_t n = models::log_tail_lines({lines});
  json::Object o;
  o["app_log"] = log_view(app_log_path(), n);
  o["daemon_log"] = log_view(daemon_log_path(), n);
  o["lines_requested"] = n;
  o["ok"] = true;
  return json::Value(std::move(o));
}

json::Value bug_report_preview(const BundleSources& sources) {
  auto payload = build_bug_report_payload(sources, kPreviewDescription, std::nullopt, std::nullopt);
  if (!payload) return api_failure(payload.error().message());
  return codec::to_json_value(models::BugReportPreviewReply{.preview = std::move(*payload)});
}

json::Value send_bug_report(const BundleSources& sources, std::string_view description,
                            const std::optional<std::string>& reporter_email,
                            const std::optional<std::string>& screenshot, const std::optional<std::string>& report_ref,
                            const std::optional<std::string>& follows_report) {
  auto payload = build_bug_report_payload(sources, description, reporter_email, screenshot);
  if (!payload) return api_failure(payload.error().message());
  std::string ref;
  if (report_ref) {
    ref = *report_ref;
  } else {
    auto fresh = new_report_ref();
    if (!fresh) return api_failure("report_ref: " + fresh.error().message());
    ref = std::move(*fresh);
  }
  add_report_links(*payload, ref, follows_report);
  return bug_report_outcome(post_signed_json("/api/bug-reports", json::to_text(*payload)), ref);
}

std::span<const RouteRow> support_routes() { return kSupport; }

}  // namespace qm::daemon
