#include "core-lib/daemon/routes/listen_routes.h"

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/listen/listen_requests.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

// The registry is the process's own, so these need nothing of the context.
// The status poll blocks for up to a minute: it runs on the blocking pool.
http::Endpoint listen_create(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::listen::CreateBody>(r);
            if (!body) return std::move(body.error());
            return json_value_reply(handle_listen(*body));
          },
          http::BodyUse::json};
}
http::Endpoint listen_pending(const HandlerContext&) {
  return {[](http::Request&) { return json_value_reply(handle_listen_pending()); }};
}
http::Endpoint listen_status(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
    auto query = http::read_query<models::listen::WaitQuery>(r);
    if (!query) return std::move(query.error());
    return json_value_reply(handle_listen_status(r.param("id"), *query));
  }};
  e.blocking = true;
  return e;
}
http::Endpoint listen_started(const HandlerContext&) {
  return {[](http::Request& r) { return json_value_reply(handle_listen_started(r.param("id"))); }};
}
http::Endpoint listen_cancel(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
    auto query = http::read_query<models::listen::CancelQuery>(r);
    if (!query) return std::move(query.error());
    return json_value_reply(handle_listen_cancel(r.param("id"), *query));
  }};
}

constexpr RouteRow kListen[] = {
    {http::Method::post, "/listen", listen_create},
    {http::Method::get, models::routes::kListenPendingView.path, listen_pending},
    {http::Method::get, "/listen/:id", listen_status},
    {http::Method::post, models::routes::kListenStarted.path, listen_started},
    {http::Method::post, models::routes::kListenCancel.path, listen_cancel},
};

}  // namespace

std::span<const RouteRow> listen_routes() { return kListen; }

}  // namespace qm::daemon
