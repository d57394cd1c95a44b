// The question, round and workstream tools. The tools are registered from
// three files (registration.cpp, this one and registration_books.cpp): each
// registration compiles every tool's parameter reader, and the three files
// compile side by side.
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

void register_question_and_round_tools(ToolTable& table) {
  using namespace models;
  add_tool<AskQuestionParams>(table, "ask_question", kAskQuestionDescription, ask_question);
  add_tool<AnswerQuestionParams>(table, "answer_question", kAnswerQuestionDescription, answer_question);
  add_tool<DismissQuestionParams>(table, "dismiss_question", kDismissQuestionDescription, dismiss_question);
  add_tool<ListQuestionsParams>(table, "list_open_questions", kListOpenQuestionsDescription, list_open_questions);
  add_tool<RoundStatusParams>(table, "round_status", kRoundStatusDescription, round_status);
  add_tool<TriggerDreamerParams>(table, "trigger_dreamer", kTriggerDreamerDescription, trigger_dreamer);
  add_tool<SendDreamerMessageParams>(table, "send_dreamer_message", kSendDreamerMessageDescription,
                                     send_dreamer_message);
  add_tool<SetFavourAsksParams>(table, "set_favour_asks", kSetFavourAsksDescription, set_favour_asks);
  add_plain_tool(table, "signal_run_complete", kSignalRunCompleteDescription, signal_run_complete);
  add_tool<ScheduleRoundParams>(table, "schedule_round", kScheduleRoundDescription, schedule_round);
  add_tool<OpenReviewParams>(table, "open_review", kOpenReviewDescription, open_review);
  add_tool<VaultSyncParams>(table, "vault_sync", kVaultSyncDescription, vault_sync);
  add_tool<PreviewBugReportParams>(table, "preview_bug_report", kPreviewBugReportDescription, preview_bug_report);
  add_tool<SubmitBugReportParams>(table, "submit_bug_report", kSubmitBugReportDescription, submit_bug_report);
  add_tool<SendFavourParams>(table, "send_favour", kSendFavourDescription, send_favour);
  add_tool<WeekAheadCalendarParams>(table, "week_ahead_calendar", kWeekAheadCalendarDescription, week_ahead_calendar);
  add_tool<CreateStudioParams>(table, "create_studio", kCreateStudioDescription, create_studio);
  add_tool<StudioBriefParams>(table, "studio_brief", kStudioBriefDescription, studio_brief);
  add_tool<CreateWorkstreamParams>(table, "create_workstream", kCreateWorkstreamDescription, create_workstream);
  add_tool<WorkstreamJobParams>(table, "workstream_job", kWorkstreamJobDescription, workstream_job);
}

}  // namespace qm::mcp::handlers
