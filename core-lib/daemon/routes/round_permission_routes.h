// The permissions the person granted unattended rounds through cards: what
// is allowed and refused for good (GET /round-permissions), and withdrawing
// one (POST /round-permissions/remove, body {"card": "round-permission-..."}).
//
//   http::Reply r = handle_round_permissions();
//   // {"allowed":[...],"never":[...],"ok":true,"settings_file":"/v/.claude/settings.local.json"}
//
// Rules: blocking (files are read and written); status 200 always; without a
// vault {"error":"no vault","ok":false}; a failure {"error": "<text with its
// causes>", "ok": false}.
#pragma once

#include <span>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/round_bodies.h"

namespace qm::daemon {

http::Reply handle_round_permissions();
http::Reply handle_round_permissions_remove(const models::RoundPermissionRemoveBody& body);

// The rows of this family of routes.
std::span<const RouteRow> round_permission_routes();

}  // namespace qm::daemon
