// The `signal_run_complete` tool: the last call of an unattended round. It
// refuses to end a run that may not have seen an answer the person just
// gave, or a growth round that leaves a map's first scan unfinished with no
// card asking what comes next; otherwise it creates the round's completion
// file (named by QM_COMPLETION_SENTINEL) and tells the daemon.
//
// Rules a caller must know:
// - The completion file is created, never truncated, and never through a
//   symbolic link: the variable may name a file that holds something.
// - The daemon is told only of a name that reads as a round session's.
#pragma once

#include <string_view>

#include "core-lib/mcp/handlers/support.h"

namespace qm::mcp::handlers {

extern const std::string_view kSignalRunCompleteDescription;

ToolAnswer signal_run_complete(const ToolServer& server);

}  // namespace qm::mcp::handlers
