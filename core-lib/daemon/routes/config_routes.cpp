#include "core-lib/daemon/routes/config_routes.h"

#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/services/config/config_changes.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/studios/favour_ask_switch.h"
#include "core-lib/utils/text.h"

namespace qm::daemon {

json::Value handle_config_update(const models::UpdateConfigParams& body) {
  return config::config_change_reply(config::change_config(body.updates, config::ConfigWriter::agent));
}

json::Value handle_fennick_asks_silence(const models::AsksSilenceBody& body) {
  auto config = config::load_config();
  if (!config) return json_failure(config.error().display());
  if (config->quillmoor_path.empty()) return json_failure("no vault");
  std::string reason = body.reason ? std::string(utils::trim(*body.reason)) : std::string();
  if (reason.empty()) reason = "user";
  if (auto done = services::silence_favour_asks(config->quillmoor_path, body.silenced, reason); !done)
    return json_failure(done.error().display());
  json::Value out = json_ok();
  out["silenced"] = body.silenced;
  return out;
}

namespace {

constexpr RouteRow kConfigRoutes[] = {
    {http::Method::post, "/config/update", json_body_endpoint<models::UpdateConfigParams, handle_config_update>},
    {http::Method::post, "/fennick/asks/silence",
     json_body_endpoint<models::AsksSilenceBody, handle_fennick_asks_silence>},
};

}  // namespace

std::span<const RouteRow> config_routes() { return kConfigRoutes; }

}  // namespace qm::daemon
