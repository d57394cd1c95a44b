// Registers the handlers of this folder in the tool server's table, in the
// order the tool list shows them.
#pragma once

#include "core-lib/mcp/tool_table.h"

namespace qm::mcp::handlers {

// Index queries, searches, statistics, vault files, configuration,
// entities, identities and sources.
void register_index_and_settings_tools(ToolTable& table);

// Question cards, rounds, run completion, wake-ups, review and sync, bug
// reports, favours, studios and workstreams.
void register_question_and_round_tools(ToolTable& table);

// Period close and sets, captions, maps and companies, the month timeline,
// photos, time logs, the front end and transcriptions; after the above.
void register_books_maps_and_media_tools(ToolTable& table);

}  // namespace qm::mcp::handlers
