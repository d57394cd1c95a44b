// The growth maps' routes: POST /lwf/maps lists, creates, scans, archives,
// restores, pauses and resumes maps (the body names an `action`); GET and
// POST /lwf/data-session report, store and forget the person's session with
// the hosted company register; POST /lwf/companies looks companies up in
// the register and the vault's company notes (find, changes, sources).
// Every answer is 200 with a JSON value.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

json::Value run_map_action(const json::Value& request);
json::Value handle_lwf_data_session_get();
json::Value handle_lwf_data_session_post(const json::Value& body);

std::span<const RouteRow> growth_map_routes();

}  // namespace qm::daemon
