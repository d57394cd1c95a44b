// Entities (people, places, groups) for the agent: lists of one kind from
// the index, one entity's file by its slug, and changes to an entity file's
// editable fields and notes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/mcp/tool_table.h"
#include "core-lib/services/registry_index/db.h"
#include "core/models/tool_params_services.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

// One line per entity of the kind, most photographed first; the database's
// message when the query cannot start.
Result<std::vector<std::string>> list_entity_lines(index::Connection& db, std::string_view kind);

ToolAnswer list_people_entities(const ToolServer& server);
ToolAnswer list_places_entities(const ToolServer& server);
ToolAnswer list_group_entities(const ToolServer& server);
ToolAnswer get_entity(const ToolServer& server, const models::GetEntityParams& p);
ToolAnswer update_entity(const ToolServer& server, const models::UpdateEntityFieldParams& p);
ToolAnswer update_entity_notes(const ToolServer& server, const models::UpdateEntityNotesParams& p);

extern const std::string_view kListPeopleEntitiesDescription;
extern const std::string_view kListPlacesEntitiesDescription;
extern const std::string_view kListGroupEntitiesDescription;
extern const std::string_view kGetEntityDescription;
extern const std::string_view kUpdateEntityDescription;
extern const std::string_view kUpdateEntityNotesDescription;

}  // namespace qm::mcp::handlers
