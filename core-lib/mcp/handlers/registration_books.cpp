// The period close, map, timeline and media tools (see registration_rounds.cpp).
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
#include "core-lib/mcp/handlers/lwf_review_tool.h"
#include "core-lib/mcp/handlers/map_tools.h"
#include "core-lib/mcp/handlers/period_close_tools.h"
#include "core-lib/mcp/handlers/photo_file_tools.h"
#include "core-lib/mcp/handlers/searches.h"
#include "core-lib/mcp/handlers/statistics.h"
#include "core-lib/mcp/handlers/reveal_photo_tool.h"
#include "core-lib/mcp/handlers/studio_tools.h"
#include "core-lib/mcp/handlers/workstream_tools.h"
#include "core-lib/mcp/handlers/time_log_tool.h"
#include "core-lib/mcp/handlers/vault_files.h"
#include "core-lib/mcp/handlers/week_ahead_tool.h"

namespace qm::mcp::handlers {

void register_books_maps_and_media_tools(ToolTable& table) {
  using namespace models;
  add_tool<PeriodCloseSetPhaseParams>(table, "period_close_set_phase", kPeriodCloseSetPhaseDescription,
                                      period_close_set_phase);
  add_tool<PeriodCloseMarkSentParams>(table, "period_close_mark_sent", kPeriodCloseMarkSentDescription,
                                      period_close_mark_sent);
  add_plain_tool(table, "period_close_round_scope", kPeriodCloseRoundScopeDescription, period_close_round_scope);
  add_tool<PeriodCloseRoundParams>(table, "period_close_write_round", kPeriodCloseWriteRoundDescription,
                                   period_close_write_round);
  add_plain_tool(table, "period_close_list_books", kPeriodCloseListBooksDescription, period_close_list_books);
  add_tool<PeriodCloseCreateBooksParams>(table, "period_close_create_books", kPeriodCloseCreateBooksDescription,
                                         period_close_create_books);
  add_plain_tool(table, "list_sets", kListSetsDescription, list_sets);
  add_tool<PeriodCloseRecordParams>(table, "period_close_record", kPeriodCloseRecordDescription, period_close_record);
  add_tool<PeriodCloseUpsertMaterialParams>(table, "period_close_upsert_material",
                                            kPeriodCloseUpsertMaterialDescription, period_close_upsert_material);
  add_tool<PeriodCloseUpsertDeliverableParams>(table, "period_close_upsert_deliverable",
                                               kPeriodCloseUpsertDeliverableDescription,
                                               period_close_upsert_deliverable);
  add_tool<RequestCaptionsParams>(table, "request_captions", kRequestCaptionsDescription, request_captions);
  add_tool<LwfMapParams>(table, "lwf_map", kLwfMapDescription, lwf_map);
  add_tool<CreateMapParams>(table, "create_map", kCreateMapDescription, create_map);
  add_tool<ArchiveMapParams>(table, "archive_map", kArchiveMapDescription, archive_map);
  add_tool<LwfReviewParams>(table, "lwf_review", kLwfReviewDescription, lwf_review);
  add_tool<LwfCompaniesParams>(table, "lwf_companies", kLwfCompaniesDescription, lwf_companies);
  add_tool<MonthTimelineParams>(table, "month_timeline", kMonthTimelineDescription, month_timeline);
  add_plain_tool(table, "screenshot_frontend", kScreenshotFrontendDescription, screenshot_frontend);
  add_tool<AttachPhotoParams>(table, "attach_photo", kAttachPhotoDescription, attach_photo);
  add_tool<AttachPhotosParams>(table, "attach_photos", kAttachPhotosDescription, attach_photos);
  add_tool<ExportAssetParams>(table, "export_asset", kExportAssetDescription, export_asset);
  add_tool<RevealInPhotosParams>(table, "reveal_in_photos", kRevealInPhotosDescription, reveal_in_photos);
  add_plain_tool(table, "rescan_photos", kRescanPhotosDescription, rescan_photos);
  add_tool<ParseTslogParams>(table, "parse_tslog", kParseTslogDescription, parse_tslog);
  add_tool<EvalFrontendParams>(table, "eval_frontend", kEvalFrontendDescription, eval_frontend);
  add_tool<OpenTranscriptionParams>(table, "open_transcription", kOpenTranscriptionDescription, open_transcription);
}

}  // namespace qm::mcp::handlers
