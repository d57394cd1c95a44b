// The period-close tools an agent round uses to close a period's books with
// the person's accountant: the thread, the run and round headers, the sets of
// books, the materials and deliverables rows, and marking a period sent.
//
//   period_close_record(server, {.period = "2026-05", .kind = "Decision", .text = "..."});
//   // "recorded 'Decision' in period '2026-05' (<vault>/Notes/bookkeeping/2026-05/accountant-correspondence.md)"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_books.h"

namespace qm::mcp::handlers {

extern const std::string_view kPeriodCloseRecordDescription;
extern const std::string_view kPeriodCloseMarkSentDescription;
extern const std::string_view kPeriodCloseSetPhaseDescription;
extern const std::string_view kPeriodCloseListBooksDescription;
extern const std::string_view kPeriodCloseRoundScopeDescription;
extern const std::string_view kPeriodCloseWriteRoundDescription;
extern const std::string_view kPeriodCloseCreateBooksDescription;
extern const std::string_view kPeriodCloseUpsertMaterialDescription;
extern const std::string_view kPeriodCloseUpsertDeliverableDescription;
extern const std::string_view kListSetsDescription;

ToolAnswer period_close_record(const ToolServer& server, const models::PeriodCloseRecordParams& params);
ToolAnswer period_close_mark_sent(const ToolServer& server, const models::PeriodCloseMarkSentParams& params);
ToolAnswer period_close_set_phase(const ToolServer& server, const models::PeriodCloseSetPhaseParams& params);
ToolAnswer period_close_list_books(const ToolServer& server);
ToolAnswer period_close_round_scope(const ToolServer& server);
ToolAnswer period_close_write_round(const ToolServer& server, const models::PeriodCloseRoundParams& params);
ToolAnswer period_close_create_books(const ToolServer& server, const models::PeriodCloseCreateBooksParams& params);
ToolAnswer period_close_upsert_material(const ToolServer& server,
                                        const models::PeriodCloseUpsertMaterialParams& params);
ToolAnswer period_close_upsert_deliverable(const ToolServer& server,
                                           const models::PeriodCloseUpsertDeliverableParams& params);
ToolAnswer list_sets(const ToolServer& server);

}  // namespace qm::mcp::handlers
