// The `ask_question` tool: checks and normalises a question an agent puts
// to the person, refuses cards the person should not see, and writes the
// card into the active identity's questions folder, where the desktop
// application and the daemon's questions watcher pick it up.
//
//   ask_question(server, {.question = "Was the €29.99 charge business?", .period = "2026-03"});
//   // "Created question q-20260304-was-the-29-99-charge-business.\n  file: ...\n  urgency: medium\n  asked_by: claude"
//
// Rules a caller must know:
// - Every value that is written bare onto its own front-matter line (who
//   asks, urgency, period, books, kind and the related lists) is refused when
//   it holds a line break, as the question is: no value can add a key such
//   as `answered_by` or make the card unreadable. Long texts go quoted.
// - A new card is created only where no file stands (two calls never write
//   one file); a chores card is updated through the card writer.
#pragma once

#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_questions.h"

namespace qm::mcp::handlers {

extern const std::string_view kAskQuestionDescription;

ToolAnswer ask_question(const ToolServer& server, const models::AskQuestionParams& params);

}  // namespace qm::mcp::handlers
