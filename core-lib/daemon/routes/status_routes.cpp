#include "core-lib/daemon/routes/status_routes.h"

#include "core-lib/daemon/state/status.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

constexpr RouteRow kStatus[] = {
    {http::Method::get, models::routes::kStatusView.path,
     [](const HandlerContext& c) {
       return http::Endpoint{[&s = c.status](http::Request&) { return handle_status(s); }};
     },
     http::kDefaultBodyLimit, RoundReach::served},
    {http::Method::get, models::routes::kHealthView.path,
     [](const HandlerContext& c) {
       return http::Endpoint{[&s = c.status](http::Request&) { return handle_health(s); }};
     },
     http::kDefaultBodyLimit, RoundReach::served},
    {http::Method::get, models::routes::kProgressStream.path,
     [](const HandlerContext& c) {
       return http::Endpoint{[&s = c.status](http::Request&) { return handle_progress(s); }};
     },
     http::kDefaultBodyLimit, RoundReach::served},
};

}  // namespace

std::span<const RouteRow> status_routes() { return kStatus; }

}  // namespace qm::daemon
