#include "core-lib/mcp/handlers/registration.h"

#include "core-lib/mcp/handlers/ask_question.h"
#include "core-lib/mcp/handlers/areas_tools.h"
#include "core-lib/mcp/handlers/book_set_tools.h"
#include "core-lib/mcp/handlers/configuration.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/desktop_app_tools.h"
#include "core-lib/mcp/handlers/entities.h"
#include "core-lib/mcp/handlers/film_tool.h"
#include "core-lib/mcp/handlers/identities.h"
#include "core-lib/mcp/handlers/index_queries.h"
#include "core-lib/mcp/handlers/local_llm_tools.h"
#include "core-lib/mcp/handlers/question_tools.h"
#include "core-lib/mcp/handlers/review_sync_tools.h"
#include "core-lib/mcp/handlers/round_tools.h"
#include "core-lib/mcp/handlers/run_completion.h"
#include "core-lib/mcp/handlers/support_tools.h"
#include "core-lib/mcp/handlers/wakeup_tool.h"
#include "core-lib/mcp/handlers/life_tools.h"
#include "core-lib/mcp/handlers/map_tools.h"
#include "core-lib/mcp/handlers/period_close_tools.h"
#include "core-lib/mcp/handlers/searches.h"
#include "core-lib/mcp/handlers/statistics.h"
#include "core-lib/mcp/handlers/reveal_photo_tool.h"
#include "core-lib/mcp/handlers/studio_tools.h"
#include "core-lib/mcp/handlers/workstream_tools.h"
#include "core-lib/mcp/handlers/time_log_tool.h"
#include "core-lib/mcp/handlers/vault_files.h"
#include "core-lib/mcp/handlers/week_ahead_tool.h"

namespace qm::mcp::handlers {

void register_index_and_settings_tools(ToolTable& table) {
  using namespace models;
  add_tool<QueryAssetsParams>(table, "query_assets", kQueryAssetsDescription, query_assets);
  add_tool<RenderFilmParams>(table, "render_film", kRenderFilmDescription, render_film);
  add_tool<GetAssetParams>(table, "get_asset", kGetAssetDescription, get_asset);
  add_plain_tool(table, "get_stats", kGetStatsDescription, get_stats);
  add_tool<SearchTranscriptionsParams>(table, "search_transcriptions", kSearchTranscriptionsDescription,
                                       search_transcriptions);
  add_tool<ListRecentItemsParams>(table, "list_recent_items", kListRecentItemsDescription, list_recent_items);
  add_plain_tool(table, "get_pending_items", kGetPendingItemsDescription, get_pending_items);
  add_tool<LocalLlmStatusParams>(table, "local_llm_status", kLocalLlmStatusDescription, local_llm_status);
  add_tool<LocalLlmUnloadParams>(table, "local_llm_unload", kLocalLlmUnloadDescription, local_llm_unload);
  add_tool<ReadAppLogsParams>(table, "read_app_logs", kReadAppLogsDescription, read_app_logs);
  add_tool<SearchByPersonParams>(table, "search_by_person", kSearchByPersonDescription, search_by_person);
  add_tool<SearchByLocationParams>(table, "search_by_location", kSearchByLocationDescription, search_by_location);
  add_plain_tool(table, "get_people_stats", kGetPeopleStatsDescription, get_people_stats);
  add_plain_tool(table, "get_location_stats", kGetLocationStatsDescription, get_location_stats);
  add_tool<SearchOcrParams>(table, "search_ocr", kSearchOcrDescription, search_ocr);
  add_tool<SearchCaptionsParams>(table, "search_captions", kSearchCaptionsDescription, search_captions);
  add_plain_tool(table, "list_identities", kListIdentitiesDescription, list_identities);
  add_tool<CreateIdentityParams>(table, "create_identity", kCreateIdentityDescription, create_identity);
  add_tool<AddCloudSourceParams>(table, "add_cloud_source", kAddCloudSourceDescription, add_cloud_source);
  add_tool<AddDeviceSourceParams>(table, "add_device_source", kAddDeviceSourceDescription, add_device_source);
  add_plain_tool(table, "detect_volumes", kDetectVolumesDescription, detect_volumes);
  add_tool<RemoveSourceParams>(table, "remove_cloud_source", kRemoveCloudSourceDescription, remove_cloud_source);
  add_tool<RemoveSourceParams>(table, "remove_device_source", kRemoveDeviceSourceDescription, remove_device_source);
  add_tool<SetActiveIdentityParams>(table, "set_active_identity", kSetActiveIdentityDescription, set_active_identity);
  add_tool<UpdateConfigParams>(table, "update_config", kUpdateConfigDescription, update_config);
  add_tool<ExplorePathParams>(table, "explore_path", kExplorePathDescription, explore_path);
  add_tool<FindVaultFilesParams>(table, "find_vault_files", kFindVaultFilesDescription, find_vault_files);
  add_plain_tool(table, "list_people_entities", kListPeopleEntitiesDescription, list_people_entities);
  add_plain_tool(table, "list_places_entities", kListPlacesEntitiesDescription, list_places_entities);
  add_plain_tool(table, "list_group_entities", kListGroupEntitiesDescription, list_group_entities);
  add_tool<GetEntityParams>(table, "get_entity", kGetEntityDescription, get_entity);
  add_tool<UpdateEntityFieldParams>(table, "update_entity", kUpdateEntityDescription, update_entity);
  add_tool<UpdateEntityNotesParams>(table, "update_entity_notes", kUpdateEntityNotesDescription, update_entity_notes);
  add_plain_tool(table, "get_config", kGetConfigDescription, get_config);
  add_tool<SetLanguageParams>(table, "set_language", kSetLanguageDescription, set_language);
  add_tool<CreateSetParams>(table, "create_set", kCreateSetDescription, create_set);
  add_tool<ListAreasParams>(table, "list_areas", kListAreasDescription, list_areas);
}

}  // namespace qm::mcp::handlers
