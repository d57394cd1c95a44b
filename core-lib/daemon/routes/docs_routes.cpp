#include "core-lib/daemon/routes/docs_routes.h"

#include "codec/json_writer.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/services/workspace_docs.h"
#include "core/models/asset_bodies.h"

namespace qm::daemon {

json::Value handle_docs_write(DaemonState& state, const models::DocWriteBody& body) {
  json::Object o;
  auto written = services::write_synced_doc(body.path, body.content);
  if (!written) {
    o["ok"] = false;
    o["error"] = written.error().message();
    return json::Value(std::move(o));
  }
  json::Object payload;
  payload["path"] = body.path;
  state.event_emitter->emit("synced-doc-updated", json::Value(std::move(payload)));
  o["ok"] = true;
  o["path"] = body.path;
  return json::Value(std::move(o));
}

namespace {

constexpr RouteRow kDocs[] = {
    {http::Method::post, "/docs/write",
     [](const HandlerContext& c) {
       http::Endpoint e{[state = c.state](http::Request& r) -> http::Reply {
                          auto body = http::read_json_body<models::DocWriteBody>(r);
                          if (!body) return std::move(body.error());
                          return http::Reply::json(json::to_text(handle_docs_write(*state, *body)));
                        },
                        http::BodyUse::json};
       e.blocking = true;
       return e;
     },
     67108864},
};

}  // namespace

std::span<const RouteRow> docs_routes() { return kDocs; }

}  // namespace qm::daemon
