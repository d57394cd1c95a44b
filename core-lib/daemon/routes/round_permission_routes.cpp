#include "core-lib/daemon/routes/round_permission_routes.h"

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "base/text.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

namespace rp = services::round_permissions;

std::optional<std::filesystem::path> configured_vault_root() {
  auto config = config::load_config();
  if (!config || config->quillmoor_path.empty()) return std::nullopt;
  return std::filesystem::path(config->quillmoor_path);
}

}  // namespace

http::Reply handle_round_permissions() {
  const auto vault = configured_vault_root();
  if (!vault) return failure_reply("no vault");
  auto overview = rp::round_permissions_overview(*vault);
  if (!overview) return failure_reply(overview.error().display());
  // The overview is read as the reply's record, so a drift in its keys is a
  // failure here rather than a reply the desktop cannot read.
  auto view = codec::read_from_value<models::RoundPermissionsView>(std::move(*overview));
  if (!view) return failure_reply(view.error().display());
  return json_value_reply(codec::to_json_value(*view));
}

http::Reply handle_round_permissions_remove(const models::RoundPermissionRemoveBody& body) {
  const auto vault = configured_vault_root();
  if (!vault) return failure_reply("no vault");
  auto removed = rp::remove_round_permission(*vault, base::trim(body.card));
  if (!removed) return failure_reply(removed.error().display());
  return json_value_reply(codec::to_json_value(models::RoundPermissionRemoveReply{.removed = *removed}));
}

namespace {

http::Endpoint overview_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request&) { return handle_round_permissions(); }};
  e.blocking = true;
  return e;
}

http::Endpoint remove_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::RoundPermissionRemoveBody>(r);
                     if (!body) return std::move(body.error());
                     return handle_round_permissions_remove(*body);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

constexpr RouteRow kRoundPermissions[] = {
    {http::Method::get, models::routes::kRoundPermissionsView.path, overview_endpoint},
    {http::Method::post, models::routes::kRoundPermissionRemove.path, remove_endpoint},
};

}  // namespace

std::span<const RouteRow> round_permission_routes() { return kRoundPermissions; }

}  // namespace qm::daemon
