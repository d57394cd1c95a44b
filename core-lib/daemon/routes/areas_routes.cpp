#include "core-lib/daemon/routes/areas_routes.h"

#include <fmt/format.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/round_trigger_reply.h"
#include "core-lib/integrations/rounds/note_delivery.h"
#include "core-lib/services/areas/area_runs.h"
#include "core-lib/services/config/config_service.h"
#include "base/edition_in_force.h"
#include "core/models/areas_records.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

json::Value refusal(std::string text) {
  json::Value o = json::Value::object();
  o["ok"] = false;
  o["error"] = std::move(text);
  return o;
}

}  // namespace

json::Value handle_workspaces(const models::AddWorkspaceBody&, base::Edition edition) {
  return refusal(fmt::format("{} does not make separate workspaces yet", base::edition_display_name(edition)));
}

json::Value handle_areas(base::Edition edition) {
  return refusal(fmt::format("{} does not run workstreams", base::edition_display_name(edition)));
}

json::Value handle_areas_run(const models::AreaRunBody& body, base::Edition edition) {
  const auto config = config::load_config();
  if (!config) return refusal(config.error().display());
  auto names = services::area_run_workstreams(config->quillmoor_path, edition, body.area);
  if (!names) return refusal(names.error().message());
  models::AreaRunReply reply;
  std::optional<std::string> first_error;
  // One round after the other: the next starts once the last has answered.
  for (const std::string& name : *names) {
    const agents::TriggerOutcome said = agents::trigger_round(
        {.cadence = "workstream", .map = name, .note = std::string(services::kAreaRunInstruction)});
    if (said.ok()) {
      reply.ok = true;
    } else if (!first_error) {
      first_error = said.text;
    }
    reply.started.push_back({.reply = round_trigger_reply(said), .workstream = name});
  }
  if (!reply.ok) reply.error = std::move(first_error);
  return codec::to_json_value(reply);
}

namespace {

http::Endpoint workspaces_endpoint(const HandlerContext&) {
  return {[](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::AddWorkspaceBody>(r);
            if (!body) return std::move(body.error());
            return json_value_reply(handle_workspaces(*body, base::edition_in_force()));
          },
          http::BodyUse::json};
}

http::Endpoint areas_endpoint(const HandlerContext&) {
  return {[](http::Request&) { return json_value_reply(handle_areas(base::edition_in_force())); }};
}

http::Endpoint areas_run_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::AreaRunBody>(r);
                     if (!body) return std::move(body.error());
                     return json_value_reply(handle_areas_run(*body, base::edition_in_force()));
                   },
                   http::BodyUse::json};
  // Each round start may take seconds: off the connection threads.
  e.blocking = true;
  return e;
}

constexpr RouteRow kAreas[] = {
    {http::Method::post, models::routes::kAddWorkspace.path, workspaces_endpoint},
    {http::Method::get, models::routes::kAreasView.path, areas_endpoint},
    {http::Method::post, models::routes::kAreaRun.path, areas_run_endpoint},
};

}  // namespace

std::span<const RouteRow> areas_routes() { return kAreas; }

}  // namespace qm::daemon
