// Finding items in the registry index: full-text search over captions,
// transcriptions and recognised text, voice-memo transcriptions, people,
// places, and one asset by path or transcription.
#pragma once

#include <string_view>

#include "core-lib/mcp/tool_table.h"
#include "core/models/tool_params_assets.h"

namespace qm::mcp::handlers {

ToolAnswer search_captions(const ToolServer& server, const models::SearchCaptionsParams& p);
ToolAnswer search_transcriptions(const ToolServer& server, const models::SearchTranscriptionsParams& p);
ToolAnswer search_by_person(const ToolServer& server, const models::SearchByPersonParams& p);
ToolAnswer search_by_location(const ToolServer& server, const models::SearchByLocationParams& p);
ToolAnswer get_asset(const ToolServer& server, const models::GetAssetParams& p);

extern const std::string_view kSearchCaptionsDescription;
extern const std::string_view kSearchTranscriptionsDescription;
extern const std::string_view kSearchByPersonDescription;
extern const std::string_view kSearchByLocationDescription;
extern const std::string_view kGetAssetDescription;

}  // namespace qm::mcp::handlers
