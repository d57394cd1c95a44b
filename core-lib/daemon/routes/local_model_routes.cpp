#include "core-lib/daemon/routes/local_model_routes.h"

#include "codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/state_view.h"
#include "core-lib/daemon/state/local_model_server.h"
#include "core-lib/integrations/ollama/swiftlm_sidecar.h"
#include "core-lib/integrations/ollama/vlm_client.h"
#include "core-lib/services/config/config_service.h"
#include "core/models/asset_bodies.h"

namespace qm::daemon {

namespace ollama = integrations::ollama;

namespace {

template <json::Value (*View)(DaemonState&, const std::string&)>
http::Endpoint body_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request& r) -> http::Reply {
    if (!state) return http::Reply::empty(503);
    return http::Reply::json(json::to_text(View(*state, r.body)));
  }};
  e.blocking = true;
  e.body = http::BodyUse::optional_json;
  return e;
}

json::Value local_llm_get(DaemonState& state) {
  json::Value status = build_local_llm_status(state);
  status.as_object()["ok"] = json::Value(true);
  return status;
}

http::Endpoint caption_assets(const HandlerContext& context) {
  http::Endpoint e{
      [state = context.state](http::Request& r) -> http::Reply {
        if (!state) return http::Reply::empty(503);
        auto body = http::read_json_body<models::CaptionAssetsBody>(r);
        if (!body) return std::move(body.error());
        json::Object o;
        o["ok"] = json::Value(false);
        if (body->uuids.empty()) {
          o["reason"] = json::Value(std::string("no_uuids"));
          return http::Reply::json(json::to_text(json::Value(std::move(o))));
        }
        auto config = config::load_config();
        const models::AppConfig current = config ? std::move(*config) : models::AppConfig{};
        const auto client = ollama::new_vlm_client(current.vlm_backend == models::VlmBackend::swiftlm,
                                                   ollama::ollama_base_url(), ollama::swiftlm_base_url());
        // Queued only when the caption model can answer; otherwise nothing waits.
        if (client.swiftlm || !client.available_models()) {
          o["reason"] = json::Value(std::string("no_local_captioning"));
          return http::Reply::json(json::to_text(json::Value(std::move(o))));
        }
        return http::Reply::json(json::to_text(queue_caption_work(*state, body->uuids, current.vlm_model)));
      },
      http::BodyUse::json};
  e.blocking = true;
  return e;
}

constexpr RouteRow kLocalModel[] = {
    {http::Method::get, "/local-llm", state_view_endpoint<local_llm_get>, http::kDefaultBodyLimit, RoundReach::served},
    {http::Method::post, "/local-llm/release", state_view_endpoint<local_llm_release>, http::kDefaultBodyLimit,
     RoundReach::served},
    {http::Method::post, "/local-llm/unload", body_endpoint<local_llm_unload>, http::kDefaultBodyLimit,
     RoundReach::served},
    {http::Method::post, "/vlm/resume", state_view_endpoint<vlm_resume>},
    {http::Method::post, "/vlm/caption-assets", caption_assets, http::kDefaultBodyLimit, RoundReach::served},
};

}  // namespace

std::span<const RouteRow> local_model_routes() { return kLocalModel; }

}  // namespace qm::daemon
