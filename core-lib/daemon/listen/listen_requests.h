// The listen requests, as plain functions over the decoded path, query and
// body, which the listen routes answer with: POST /listen, GET
// /listen/pending, GET /listen/:id (a long poll), POST /listen/:id/started
// and POST /listen/:id/cancel. Every reply is a JSON object with `ok`;
// failures are {"ok": false, "error": text} with status 200.
//
//   auto reply = handle_listen(body);                       // {"ok":true,"request":{...}}
//   auto polled = handle_listen_status(id, {.wait = 30});   // blocks up to 30 s
//
// handle_listen_status blocks its thread; the HTTP route waits with
// ListenStatusPoll instead, holding none. The cap (60 s) is a parameter so
// tests can shorten it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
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

// The long poll of one request, one look at a time, so that whoever waits
// between the looks chooses how:
//
//   ListenStatusPoll poll(id, query);
//   while (!(answer = poll.look())) wait on poll.changed() until poll.deadline();
class ListenStatusPoll {
 public:
  ListenStatusPoll(std::string id, const models::listen::WaitQuery& query,
                   std::chrono::steady_clock::duration cap = kListenPollCap);
  // The answer when it is due (the id is unknown, the request has ended, the
  // deadline has come, or `now` asks for it at once); otherwise none, and
  // changed() is notified by the next change to any request.
  std::optional<json::Value> look(bool now = false);
  // Subscribed before the last look, so a change made after it still counts.
  runtime::Notify& changed() { return *waiter_; }
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }

 private:
  std::string id_;
  std::chrono::steady_clock::time_point deadline_;
  std::shared_ptr<runtime::Notify> waiter_;
};
json::Value handle_listen_started(std::string_view id);
json::Value handle_listen_cancel(std::string_view id, const models::listen::CancelQuery& query);

// {"ok": true, "request": ...} or {"ok": false, "error": ...}.
json::Value listen_reply(const Result<models::ListenRequest>& result);

}  // namespace qm::daemon
