#include "core-lib/daemon/routes/config_routes.h"

#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/services/config/config_changes.h"
#include "core-lib/services/config/config_service.h"

namespace qm::daemon {

http::Reply handle_config_update(const models::UpdateConfigParams& body) {
  const config::ConfigChange change = config::change_config(body.updates, config::ConfigWriter::agent);
  return json_value_reply(config::config_change_reply(change),
                          change.outcome == config::ConfigChangeOutcome::forbidden ? 403 : 200);
}

namespace {

constexpr RouteRow kConfigRoutes[] = {
    {http::Method::post, "/config/update", reply_body_endpoint<models::UpdateConfigParams, handle_config_update>,
     http::kDefaultBodyLimit, RoundReach::served},
};

}  // namespace

std::span<const RouteRow> config_routes() { return kConfigRoutes; }

}  // namespace qm::daemon
