// The routes of the vault's git sync: POST /vault-sync/now (a sync by the
// worker, waited for), POST /vault-sync/pull (a pull asked for, not waited
// for) and POST /vault-sync/plan (what a pull would do, computed here).
#pragma once

#include <span>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

http::Reply handle_vault_sync_now();
http::Reply handle_vault_sync_pull();
http::Reply handle_vault_sync_plan();

std::span<const RouteRow> vault_sync_routes();

}  // namespace qm::daemon
