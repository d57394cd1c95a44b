#include "core-lib/mcp/tool_groups.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qm::mcp {
namespace {

using Entry = std::pair<std::string_view, ToolGroup>;
using G = ToolGroup;

// Sorted by name for a binary search.
constexpr auto kGroups = [] {
  std::array<Entry, 83> table{{
      {"add_cloud_source", G::sources},
      {"add_device_source", G::sources},
      {"answer_question", G::core},
      {"archive_map", G::growth_maps},
      {"ask_question", G::core},
      {"attach_photo", G::life_archive},
      {"attach_photos", G::life_archive},
      {"create_identity", G::sources},
      {"create_map", G::growth_maps},
      {"create_set", G::bookkeeping},
      {"create_studio", G::studios},
      {"create_workstream", G::areas},
      {"detect_volumes", G::sources},
      {"dismiss_question", G::core},
      {"eval_frontend", G::frontend},
      {"explore_path", G::core},
      {"export_asset", G::life_archive},
      {"find_vault_files", G::core},
      {"get_asset", G::core},
      {"get_config", G::core},
      {"get_entity", G::life_archive},
      {"get_location_stats", G::life_archive},
      {"get_pending_items", G::core},
      {"get_people_stats", G::life_archive},
      {"get_stats", G::core},
      {"list_areas", G::areas},
      {"list_group_entities", G::life_archive},
      {"list_identities", G::sources},
      {"list_open_questions", G::core},
      {"list_people_entities", G::life_archive},
      {"list_places_entities", G::life_archive},
      {"list_recent_items", G::core},
      {"list_sets", G::bookkeeping},
      {"local_llm_status", G::life_archive},
      {"local_llm_unload", G::life_archive},
      {"lwf_companies", G::growth_maps},
      {"lwf_map", G::growth_maps},
      {"lwf_review", G::growth_maps},
      {"month_timeline", G::life_archive},
      {"open_review", G::core},
      {"open_transcription", G::transcriptions},
      {"parse_tslog", G::time_logs},
      {"period_close_create_books", G::bookkeeping},
      {"period_close_list_books", G::bookkeeping},
      {"period_close_mark_sent", G::bookkeeping},
      {"period_close_record", G::bookkeeping},
      {"period_close_round_scope", G::bookkeeping},
      {"period_close_set_phase", G::bookkeeping},
      {"period_close_upsert_deliverable", G::bookkeeping},
      {"period_close_upsert_material", G::bookkeeping},
      {"period_close_write_round", G::bookkeeping},
      {"preview_bug_report", G::core},
      {"query_assets", G::core},
      {"read_app_logs", G::core},
      {"remove_cloud_source", G::sources},
      {"remove_device_source", G::sources},
      {"render_film", G::life_archive},
      {"request_captions", G::life_archive},
      {"rescan_photos", G::life_archive},
      {"reveal_in_photos", G::life_archive},
      {"round_status", G::core},
      {"schedule_round", G::core},
      {"screenshot_frontend", G::frontend},
      {"search_by_location", G::life_archive},
      {"search_by_person", G::life_archive},
      {"search_captions", G::life_archive},
      {"search_ocr", G::life_archive},
      {"search_transcriptions", G::transcriptions},
      {"send_dreamer_message", G::core},
      {"send_favour", G::core},
      {"set_active_identity", G::sources},
      {"set_favour_asks", G::core},
      {"set_language", G::core},
      {"signal_run_complete", G::core},
      {"studio_brief", G::studios},
      {"submit_bug_report", G::core},
      {"trigger_dreamer", G::core},
      {"update_config", G::core},
      {"update_entity", G::life_archive},
      {"update_entity_notes", G::life_archive},
      {"vault_sync", G::core},
      {"week_ahead_calendar", G::areas},
      {"workstream_job", G::areas},
  }};
  return table;
}();
static_assert(std::ranges::is_sorted(kGroups, {}, &Entry::first));

}  // namespace

ToolGroup tool_group(std::string_view name) {
  auto it = std::ranges::lower_bound(kGroups, name, {}, &Entry::first);
  return it != kGroups.end() && it->first == name ? it->second : ToolGroup::other;
}

bool group_offered(ToolGroup group) { return ((kLeftOutGroups >> static_cast<unsigned>(group)) & 1U) == 0; }

}  // namespace qm::mcp
