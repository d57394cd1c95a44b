#include "core-lib/daemon/routes/leaving_routes.h"

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/support/leaving_sends.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kLeavingRoutesLog = "quillmoor::daemon::support";

http::Reply hold(const Result<Outgoing>& outgoing) {
  if (!outgoing) return failure_reply(outgoing.error().message());
  auto config = config::load_config();
  if (!config || config->quillmoor_path.empty()) return failure_reply("no vault");
  const auto questions = vault::active_questions_dir(*config);
  if (!questions) return failure_reply("no active identity, so no card to ask the person on");
  auto held =
      hold_for_the_person({config->quillmoor_path, *questions, services::VaultFence::from_config(*config)}, *outgoing);
  if (!held) {
    log::warn(kLeavingRoutesLog, "Held send: {}", held.error().display());
    return failure_reply(held.error().display());
  }
  return json_value_reply(pending_reply(held->slug, held->sha256));
}

http::Endpoint bug_report_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::SubmitBugReportParams>(r);
                     if (!body) return std::move(body.error());
                     return handle_leaving_bug_report(*body);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

http::Endpoint favour_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::SendFavourParams>(r);
                     if (!body) return std::move(body.error());
                     return handle_leaving_favour(*body);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

constexpr RouteRow kLeaving[] = {
    {http::Method::post, "/leaving/bug-report", bug_report_endpoint, http::kDefaultBodyLimit, RoundReach::served},
    {http::Method::post, "/leaving/favour", favour_endpoint, http::kDefaultBodyLimit, RoundReach::served},
};

}  // namespace

json::Value pending_reply(std::string_view card_slug, std::string_view sha256) {
  json::Object o;
  o["card"] = std::string(card_slug);
  o["message"] = "Nothing has been sent. The person sees exactly what would be sent on the card " +
                 std::string(card_slug) +
                 " and sends it by answering Send there. Do not ask again or pass user_approved: it counts for "
                 "nothing.";
  o["pending"] = true;
  o["preview_sha256"] = std::string(sha256);
  return json::Value(std::move(o));
}

http::Reply handle_leaving_bug_report(const models::SubmitBugReportParams& body) {
  const std::string description(base::trim(body.description));
  if (description.empty()) return failure_reply("description must be a non-empty string");
  return hold(bug_report_to_send(daemon_bundle_sources(), description, body.reporter_email, body.follows_report));
}

http::Reply handle_leaving_favour(const models::SendFavourParams& body) {
  return hold(favour_to_send({body.kind, body.text, body.attribution, body.reply_to}));
}

std::span<const RouteRow> leaving_routes() { return kLeaving; }

}  // namespace qm::daemon
