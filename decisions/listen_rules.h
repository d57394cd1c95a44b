// The rules of listen requests that need no state: which state changes are
// allowed, the request id, building a request from its create body, pruning
// and ordering the registry list, and the text that tells a caller what came
// of a finished request.
//
//   if (auto refusal = check_listen_transition(req.state, ListenState::done)) return *refusal;
//   auto req = build_listen_request(body, base::UtcTime::from(now), new_listen_id());
//   prune_listen_registry(list, req.created_at);
//   std::puts(format_listen_outcome(finished).c_str());
//
// Rules: waiting, recording and transcribing are open; done, cancelled and
// failed are final. Nothing may change to waiting or to itself; only
// transcribing may become done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/listen_records.h"

namespace qm::decisions {

using models::ListenRequest;
using models::ListenState;

// "Waiting", "Recording", ... as the refusal texts name the states.
std::string_view listen_state_display_name(ListenState state);
bool is_listen_end_state(ListenState state);

// None when the change is allowed, otherwise the refusal text: "the request
// is already Done", "cannot go from Waiting to Done".
std::optional<std::string> check_listen_transition(ListenState from, ListenState to);

// "l" + the nanoseconds since 1970 in lower-case hex + the low 16 bits of the
// process id as four hex digits. `nanos` is 0 for a clock before 1970.
std::string format_listen_id(unsigned __int128 nanos, std::uint32_t pid);
std::string new_listen_id();

// The request POST /listen makes: prompt, session and language kept as they
// came when they hold anything but white space (language "auto" dropped),
// `max_secs` = minutes x 60 when above 0, state waiting.
ListenRequest build_listen_request(const models::listen::CreateBody& body, base::UtcTime created_at, std::string id);

// The first request with this id (byte for byte).
ListenRequest* find_listen_request(std::vector<ListenRequest>& list, std::string_view id);
const ListenRequest* find_listen_request(const std::vector<ListenRequest>& list, std::string_view id);

// Removes ended requests created 3600 s or more before `now`; open requests
// stay however old. The order of the rest is kept.
void prune_listen_registry(std::vector<ListenRequest>& list, base::UtcTime now);

// Copies of the open requests, oldest first (equal times in list order).
std::vector<ListenRequest> open_listen_requests(const std::vector<ListenRequest>& list);

// The other open requests created no later than `request`.
std::uint64_t count_listen_requests_ahead(const std::vector<ListenRequest>& list, const ListenRequest& request);

// What came of a finished request: "Voice answer, 42 s:\n\n<text>",
// "Cancelled: <reason>, so nothing was said.", "Not transcribed: <reason>.".
std::string format_listen_outcome(const ListenRequest& request);

}  // namespace qm::decisions
