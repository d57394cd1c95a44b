// The rule of each route for rounds: a request that came through a round's
// own socket (Request::round) is served only as its row's RoundReach says,
// and refused otherwise with kRoundOnlyOwnSession and status 403.
//
//   http::Endpoint e = fenced_for_rounds(row.make(context), row.rounds);
//
// own_session: the request must name the round's own session as "name" or
// "session", in the query or in the JSON body; a request that names none,
// or another, is refused. Requests of the TCP port pass unchanged.
#pragma once

#include <string_view>

#include "core-lib/daemon/http/router.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

inline constexpr std::string_view kRoundOnlyOwnSession = "a round may act only on its own session";

http::Endpoint fenced_for_rounds(http::Endpoint endpoint, RoundReach reach);

}  // namespace qm::daemon
