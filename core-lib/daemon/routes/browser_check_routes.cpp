#include "core-lib/daemon/routes/browser_check_routes.h"

#include "codec/codec.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/verify/browser_check.h"
#include "core-lib/daemon/verify/browser_check_progress.h"
#include "core-lib/daemon/verify/photos_check.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

http::Endpoint verify_browser_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
    if (r.body_failure)
      return http::Reply::text(std::string(http::kBufferBodyFailed) + *r.body_failure, r.body_over_limit ? 413 : 400);
    auto body = http::body_text(r);
    if (!body) return std::move(body.error());
    models::CheckResult result = verify_browser(*body);
    record_check_result("browser", result);
    return http::Reply::json(codec::to_json_text(result));
  }};
  e.blocking = true;
  return e;
}

http::Endpoint browser_progress_endpoint(const HandlerContext&) {
  return http::Endpoint{
      [](http::Request&) { return http::Reply::json(browser_progress_json(browser_progress_snapshot())); }};
}

constexpr RouteRow kBrowserCheck[] = {
    {http::Method::post, models::routes::kVerifyBrowser.path, verify_browser_endpoint},
    {http::Method::get, models::routes::kVerifyBrowserProgressView.path, browser_progress_endpoint},
};

}  // namespace

std::span<const RouteRow> browser_check_routes() { return kBrowserCheck; }

}  // namespace qm::daemon
