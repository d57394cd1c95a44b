#include "core-lib/daemon/routes/prerequisites_routes.h"

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/services/prerequisites.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

json::Value handle_prerequisites() {
  models::PrerequisitesReply reply;
  for (const services::Prerequisite& p : services::list_prerequisites())
    reply.tools.push_back(services::prerequisite_tool(p));
  return codec::to_json_value(reply);
}

namespace {

const RouteRow kPrerequisites[] = {
    {http::Method::get, models::routes::kPrerequisitesView.path,
     [](const HandlerContext&) {
       // Lookups read folders: they run on the blocking pool.
       http::Endpoint e{[](http::Request&) { return http::Reply::json(json::to_text(handle_prerequisites())); }};
       e.blocking = true;
       return e;
     }},
};

}  // namespace

std::span<const RouteRow> prerequisites_routes() { return kPrerequisites; }

}  // namespace qm::daemon
