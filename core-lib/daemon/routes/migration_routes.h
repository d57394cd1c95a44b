// The routes of the data migrations: GET /migrations/status (the ledger and
// what is pending), GET /migrations/v4/preview, POST /migrations/v4/run (the
// layout migration, started in the background), POST /media-folders (refused
// with 403: the person's channel carries that change, through
// handle_media_folders_post), and the
// on-demand data jobs under /migrations/cloud-id/ and /migrations/voice-memo/.
// A background job runs once at a time: a second start while it runs is
// answered 409 with {"error": "<job> is already running", "ok": false}.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/settings_bodies.h"

namespace qm::daemon {

json::Value handle_migrations_status();
json::Value handle_migrations_v4_preview();
json::Value handle_media_folders_post(const models::Choice& body);

std::span<const RouteRow> migration_routes();

}  // namespace qm::daemon
