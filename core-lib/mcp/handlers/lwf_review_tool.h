// The tool lwf_review: the pre-send review of a growth-map record, or with
// `send_check` the check at send time. Both run in the daemon of this vault
// (POST /lwf/review), out of the round's reach: the review fields a round
// could write into a record count only when the daemon's pass wrote them.
//
//   lwf_review(server, {.path = "Notes/lurewell/maps/shop/drafts/a.md"});   // the pass's reply
//   lwf_review(server, {.path = ..., .send_check = true});                  // {"ready": ...}
#pragma once

#include <chrono>
#include <string_view>

#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_maps.h"

namespace qm::mcp::handlers {

extern const std::string_view kLwfReviewDescription;

// The reviewer may take its whole time limit; the wait allows for it.
inline constexpr std::chrono::seconds kLwfReviewWait{960};

ToolAnswer lwf_review(const ToolServer& server, const models::LwfReviewParams& params);

}  // namespace qm::mcp::handlers
