#include "core-lib/daemon/routes/config_routes.h"

#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/services/config/config_changes.h"
#include "core-lib/services/config/config_service.h"

namespace qm::daemon {

json::Value handle_config_update(const models::UpdateConfigParams& body) {
  return config::config_change_reply(config::change_config(body.updates, config::ConfigWriter::agent));
}

namespace {

constexpr RouteRow kConfigRoutes[] = {
    {http::Method::post, "/config/update", json_body_endpoint<models::UpdateConfigParams, handle_config_update>,
     http::kDefaultBodyLimit, RoundReach::served},
};

}  // namespace

std::span<const RouteRow> config_routes() { return kConfigRoutes; }

}  // namespace qm::daemon
