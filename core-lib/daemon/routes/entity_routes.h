// The entity routes: GET /entity/:entity_type/:slug reads one entity file
// (front matter as JSON, body, path); POST .../field sets or clears one
// editable field and POST .../notes replaces the notes, each announcing
// "entity-updated" on the event stream. Every reply is 200 with `ok`.
#pragma once

#include <span>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/asset_bodies.h"

namespace qm::daemon {

json::Value handle_entity(std::string_view entity_type, std::string_view slug);
json::Value handle_entity_field(DaemonState& state, std::string_view entity_type, std::string_view slug,
                                const models::EntityFieldBody& body);
json::Value handle_entity_notes(DaemonState& state, std::string_view entity_type, std::string_view slug,
                                const models::EntityNotesBody& body);

std::span<const RouteRow> entity_routes();

}  // namespace qm::daemon
