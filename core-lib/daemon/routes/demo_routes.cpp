#include "core-lib/daemon/routes/demo_routes.h"

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/services/demo_dataset/demo_provision.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

http::Endpoint demo_provision_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     const auto body = http::read_optional_json_body<models::DemoProvisionRequest>(r);
                     auto done = services::demo::provision_demo_vault(body.value_or(models::DemoProvisionRequest{}));
                     return json_value_reply(done.answer, done.status);
                   },
                   http::BodyUse::optional_json};
  // Downloads and file copies: the blocking pool.
  e.blocking = true;
  return e;
}

constexpr RouteRow kDemo[] = {
    {http::Method::post, models::routes::kDemoProvision.path, demo_provision_endpoint},
};

}  // namespace

std::span<const RouteRow> demo_routes() { return kDemo; }

}  // namespace qm::daemon
