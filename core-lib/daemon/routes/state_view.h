// The endpoint of a route whose whole work is one call on the daemon's shared
// state: a JSON reply with status 200, made on the blocking pool (the calls
// wait for the state's locks, which a rebuild may hold for long, or touch
// files); 503 without a state.
//
//   {http::Method::get, "/retry-counts", state_view_endpoint<retry_counts_view>},
#pragma once

#include "codec/json_writer.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

template <json::Value (*View)(DaemonState&)>
http::Endpoint state_view_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request&) -> http::Reply {
    if (!state) return http::Reply::empty(503);
    return http::Reply::json(json::to_text(View(*state)));
  }};
  e.blocking = true;
  return e;
}

// The same for a long list written as its rows are read, straight into the
// reply (http::BodyWriter): neither a value tree nor the whole text of the
// reply is ever held. The writer runs on the blocking pool; it answers a
// reply in place of the body when it failed.
template <std::optional<http::Reply> (*Write)(DaemonState&, http::BodyWriter&)>
http::Endpoint state_list_endpoint(const HandlerContext& context) {
  return http::Endpoint{[state = context.state](http::Request&) -> http::Reply {
    if (!state) return http::Reply::empty(503);
    http::Reply reply = http::Reply::json("");
    reply.body_maker = [state](http::BodyWriter& out) { return Write(*state, out); };
    return reply;
  }};
}

}  // namespace qm::daemon
