// The data-leaving routes the tool server calls: a bug report
// (POST /leaving/bug-report, the body of submit_bug_report's parameters)
// and a favour (POST /leaving/favour, send_favour's parameters). Nothing is
// sent from here: the body is built and held, and a card shows the person
// exactly what would go (leaving_sends.h); their answer on it sends.
//
//   http::Reply r = handle_leaving_favour({.kind = "feedback", .text = "Love it"});
//   // {"card": "send-favour-…", "message": "…", "pending": true, "preview_sha256": "…"}
//
// Rules: blocking; status 200 for every answer, a refusal is
// {"error": text, "ok": false}; `user_approved` and `asked_by` change nothing.
#pragma once

#include <span>

#include "codec/json_value.h"
#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/tool_params_services.h"

namespace qm::daemon {

http::Reply handle_leaving_bug_report(const models::SubmitBugReportParams& body);
http::Reply handle_leaving_favour(const models::SendFavourParams& body);

// The pending answer the tools give: where the person will see it and the
// hash of the bytes that would be sent.
json::Value pending_reply(std::string_view card_slug, std::string_view sha256);

std::span<const RouteRow> leaving_routes();

}  // namespace qm::daemon
