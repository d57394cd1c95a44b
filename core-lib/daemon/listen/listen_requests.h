// The listen requests, as plain functions over the decoded path, query and
// body, which the listen routes answer with: POST /listen, GET
// /listen/pending, GET /listen/:id (a long poll), POST /listen/:id/started
// and POST /listen/:id/cancel. Every reply is a JSON object with `ok`;
// failures are {"ok": false, "error": text} with status 200.
//
//   auto reply = handle_listen(body);                       // {"ok":true,"request":{...}}
//   auto polled = handle_listen_status(id, {.wait = 30});   // blocks up to 30 s
//
// The long poll blocks its thread: it runs where blocking work runs. Its cap
// (60 s) is a parameter so tests can shorten it.
#pragma once

#include <chrono>
#include <stop_token>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/services/transcription/listen_registry.h"
#include "core/models/listen_records.h"

namespace qm::daemon {

inline constexpr std::chrono::seconds kListenPollCap{60};

json::Value handle_listen(const models::listen::CreateBody& body);
json::Value handle_listen_pending();
// Answers at once without `wait`; otherwise when the request ends or after
// min(wait, cap) seconds, whichever comes first. A stop ends the wait early.
json::Value handle_listen_status(std::string_view id, const models::listen::WaitQuery& query,
                                 std::chrono::steady_clock::duration cap = kListenPollCap, std::stop_token stop = {});
json::Value handle_listen_started(std::string_view id);
json::Value handle_listen_cancel(std::string_view id, const models::listen::CancelQuery& query);

// {"ok": true, "request": ...} or {"ok": false, "error": ...}.
json::Value listen_reply(const Result<models::ListenRequest>& result);

}  // namespace qm::daemon
