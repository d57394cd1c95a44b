// POST /lwf/review: the pre-send review pass of a growth-map record, or with
// `send_check` true the send check, run by the daemon (the rounds' tool
// server asks it here). The body is the tool's parameters ({"path": ...,
// "send_check": ...}); the answer is 200 with {"ok": true, "result": <the
// pass's or the check's reply>} or {"ok": false, "error": <its text>}.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/services/maps/review_pass.h"
#include "core/models/tool_params_maps.h"

namespace qm::daemon {

// Review passes that may run at once; a further one is refused until one ends.
inline constexpr int kReviewPassesAtOnce = 2;

// The daemon's steps: the configured agent as the reviewer, the company
// register's notes and cached rows for the opt-out, today's clock.
services::ReviewPassSteps daemon_review_steps();

json::Value handle_lwf_review(const models::LwfReviewParams& params, const services::ReviewPassSteps& steps);
// {"ok": true, "result": ...} or {"ok": false, "error": ...}.
json::Value review_reply(Result<json::Value> result);

std::span<const RouteRow> lwf_review_routes();

}  // namespace qm::daemon
