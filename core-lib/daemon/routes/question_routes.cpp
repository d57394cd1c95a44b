#include "core-lib/daemon/routes/question_routes.h"

#include <ctime>

#include "codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/services/card_attachments.h"
#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/question_cards.h"
#include "decisions/text_tables.h"
#include "decisions/language.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kQuestionRoutesLog = "quillmoor::daemon::questions";

http::Reply refused(std::string text) {
  json::Value o = json::Value::object();
  o["ok"] = false;
  o["error"] = std::move(text);
  return json_value_reply(o);
}

std::string local_stamp() { return base::local_file_stamp(base::unix_now()); }

}  // namespace

http::Reply handle_questions_attachment(const AttachmentQuery& query, std::string_view bytes, std::string_view stamp) {
  auto config = config::load_config();
  if (!config) return refused("could not read the config");
  const auto questions = vault::active_questions_dir(*config);
  if (!questions) return refused("no active identity, so no cards to attach to");
  const auto locale = decisions::text_locale_of_setting(config->locale);
  auto saved =
      services::save_card_attachment(config->quillmoor_path, *questions, services::VaultFence::from_config(*config),
                                     query.card, query.name.value_or(""), bytes, stamp, locale);
  if (!saved) {
    log::warn(kQuestionRoutesLog, "Attachment for card {}: refused: {}", query.card, saved.error().message());
    return refused(saved.error().message());
  }
  log::info(kQuestionRoutesLog, "Attachment for card {}: saved {} ({} bytes)", query.card, saved->relative_path,
            bytes.size());
  json::Value o = json::Value::object();
  o["ok"] = true;
  o["path"] = saved->relative_path;
  o["file"] = saved->absolute_path.string();
  return json_value_reply(o);
}

namespace {

http::Endpoint attachment_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     if (r.body_failure)
                       return http::Reply::text(std::string(http::kBufferBodyFailed) + *r.body_failure,
                                                r.body_over_limit ? 413 : 400);
                     auto query = http::read_query<AttachmentQuery>(r);
                     if (!query) return std::move(query.error());
                     auto body = http::body_text(r);
                     if (!body) return std::move(body.error());
                     return handle_questions_attachment(*query, *body, local_stamp());
                   },
                   http::BodyUse::raw};
  e.blocking = true;
  return e;
}

constexpr RouteRow kQuestions[] = {
    {http::Method::post, models::routes::kQuestionAttachment.path, attachment_endpoint, 34603008},
};

}  // namespace

std::span<const RouteRow> question_routes() { return kQuestions; }

}  // namespace qm::daemon
