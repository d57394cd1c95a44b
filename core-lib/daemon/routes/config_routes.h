// Changes of the configuration asked for over the loopback port, as the
// agents' tool server makes them (it never writes config.json itself; the
// favour asks are switched by POST /fennick/asks/silence, favour_ask_routes.h):
//
//   POST /config/update {"updates": {...}}  -> {"ok":true}, or
//        {"ok":false,"error":<text>,"refused":"refused"|"invalid"|"failed"}
//
// The keys an agent may not set are refused here with status 403, as the
// tool refuses them and as POST /media-folders is; the person's own settings
// (media folders, sync push, the programs the system runs) change only
// through the person's channel (persons_channel.h). Every other answer,
// refusals of the request's form included, has status 200.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/bookkeeping_bodies.h"
#include "core/models/tool_params_settings.h"

namespace qm::daemon {

http::Reply handle_config_update(const models::UpdateConfigParams& body);

std::span<const RouteRow> config_routes();

}  // namespace qm::daemon
