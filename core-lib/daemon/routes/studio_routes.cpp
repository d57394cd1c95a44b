#include "core-lib/daemon/routes/studio_routes.h"

#include <ctime>

#include <fmt/format.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/round_trigger_reply.h"
#include "core-lib/integrations/rounds/note_delivery.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/studios/studio_briefs.h"
#include "base/text.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {}  // namespace

json::Value handle_studios_message(const models::StudiosMessageBody& body) {
  const auto config = config::load_config();
  if (!config) return api_failure(config.error().display());
  const std::filesystem::path vault(config->quillmoor_path);
  const std::string studio(base::trim(body.studio));
  const std::string from =
      body.from && !base::trim(*body.from).empty() ? std::string(base::trim(*body.from)) : std::string("app");
  auto saved = services::write_studio_message_brief(
      vault, studio, body.text, body.map, from, index::local_date_text(static_cast<std::int64_t>(std::time(nullptr))));
  if (!saved) return api_failure(saved.error().message());
  const std::string note = fmt::format(
      "The person sent you a message directly; it is a new brief in your queue: `{}`. Work it as your charter says.",
      *saved);
  const agents::TriggerOutcome session = agents::trigger_round({.cadence = "studio", .map = studio, .note = note});
  const bool started = session.ok();
  return codec::to_json_value(models::StudiosMessageReply{
      .path = *saved,
      .said = started ? fmt::format("Saved as {} and handed to the studio.", *saved)
                      : fmt::format("Saved as {}; the studio picks it up when its session next starts.", *saved),
      .session = round_trigger_reply(session),
      .started = started});
}

namespace {

http::Endpoint message_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::StudiosMessageBody>(r);
                     if (!body) return std::move(body.error());
                     return http::Reply::json(json::to_text(handle_studios_message(*body)));
                   },
                   http::BodyUse::json};
  // It types into tmux or starts a round: seconds of blocking work.
  e.blocking = true;
  return e;
}

constexpr RouteRow kStudios[] = {
    {http::Method::post, models::routes::kStudiosMessage.path, message_endpoint},
};

}  // namespace

std::span<const RouteRow> studio_routes() { return kStudios; }

}  // namespace qm::daemon
