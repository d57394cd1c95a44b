#include "core-lib/daemon/listen/listen_requests.h"

#include "core-lib/daemon/state/api_failure.h"

#include <algorithm>

#include "codec/codec.h"
#include "core/models/spoken_replies.h"
#include "decisions/listen_rules.h"

namespace qm::daemon {

namespace {
json::Value ok_with(std::string_view key, json::Value value) {
  json::Object o;
  o["ok"] = true;
  o[std::string(key)] = std::move(value);
  return json::Value(std::move(o));
}
}  // namespace

json::Value listen_reply(const Result<models::ListenRequest>& result) {
  if (!result) return api_failure(result.error().message());
  return ok_with("request", codec::to_json_value(*result));
}

json::Value handle_listen(const models::listen::CreateBody& body) {
  return ok_with("request", codec::to_json_value(services::create_listen_request(body)));
}

json::Value handle_listen_pending() {
  return codec::to_json_value(models::ListenPendingView{.pending = services::pending_listen_requests()});
}

ListenStatusPoll::ListenStatusPoll(std::string id, const models::listen::WaitQuery& query,
                                   std::chrono::steady_clock::duration cap)
    : id_(std::move(id)) {
  using clock = std::chrono::steady_clock;
  auto wait = query.wait ? std::chrono::duration_cast<clock::duration>(
                               std::chrono::seconds(std::min<std::uint64_t>(*query.wait, 3600)))
                         : clock::duration::zero();
  deadline_ = clock::now() + std::min(wait, cap);
}

std::optional<json::Value> ListenStatusPoll::look(bool now) {
  // Subscribe before looking, so a change between the look and the wait
  // still wakes this poll.
  waiter_ = services::listen_notifier().subscribe();
  auto found = services::look_up_listen_request(id_);
  if (!found) return api_failure(services::kNoSuchListenRequest);
  if (decisions::is_listen_end_state(found->request.state) || std::chrono::steady_clock::now() >= deadline_ || now) {
    auto reply = ok_with("request", codec::to_json_value(found->request));
    reply.as_object()["ahead"] = found->ahead;
    return reply;
  }
  return std::nullopt;
}

json::Value handle_listen_status(std::string_view id, const models::listen::WaitQuery& query,
                                 std::chrono::steady_clock::duration cap, std::stop_token stop) {
  ListenStatusPoll poll(std::string(id), query, cap);
  for (;;) {
    if (auto answer = poll.look(stop.stop_requested())) return std::move(*answer);
    poll.changed().wait(stop, std::max(poll.deadline() - std::chrono::steady_clock::now(),
                                       std::chrono::steady_clock::duration::zero()));
  }
}

json::Value handle_listen_started(std::string_view id) {
  return listen_reply(services::set_listen_state(id, models::ListenState::recording, services::ListenUpdate::none()));
}

json::Value handle_listen_cancel(std::string_view id, const models::listen::CancelQuery& query) {
  std::string reason = query.reason && !query.reason->empty() ? *query.reason : std::string("cancelled");
  return listen_reply(services::set_listen_state(id, models::ListenState::cancelled,
                                                 services::ListenUpdate::with_reason(std::move(reason))));
}

}  // namespace qm::daemon
