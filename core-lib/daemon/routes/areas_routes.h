// The area and workspace routes of the desktop application's home screens:
// GET /areas, POST /areas/run and POST /workspaces. The areas and workspaces
// belong to the Hearthly edition: under the edition this build serves they
// answer with the refusal that names it (HTTP 200, `ok` false).
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/round_bodies.h"
#include "base/edition.h"

namespace qm::daemon {

json::Value handle_workspaces(const models::AddWorkspaceBody& body, base::Edition edition);
json::Value handle_areas(base::Edition edition);
// Starts one workstream round after the other for the area's workstreams.
json::Value handle_areas_run(const models::AreaRunBody& body, base::Edition edition);

std::span<const RouteRow> areas_routes();

}  // namespace qm::daemon
