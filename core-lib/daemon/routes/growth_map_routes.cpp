#include "core-lib/daemon/routes/growth_map_routes.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "codec/codec.h"
#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/daemon/routes/session_routes.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/services/lwf_companies/company_lookup.h"
#include "core-lib/services/maps/company_data_session.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/maps/growth_map_files.h"
#include "core-lib/services/maps/map_folders.h"
#include "core-lib/services/maps/map_notes.h"
#include "base/paths.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

// A member of the request when it is a JSON string, else the empty text.
std::string body_text_field(const json::Value& request, std::string_view key) {
  const json::Value* v = request.is_object() ? request.find(key) : nullptr;
  return v && v->is_string() ? v->as_string().str() : std::string();
}

json::Value list_maps(const fs::path& vault) {
  models::MapActionReply reply{
      .archived = std::vector<models::MapEntry>{},
      .maps = std::vector<models::MapEntry>{},
      .ok = true,
      .states = codec::to_json_value(services::list_map_states(vault, std::chrono::system_clock::now()))};
  for (std::string& slug : services::list_live_maps(vault)) {
    std::string name = services::map_display_name(vault / "Notes/lurewell/maps" / slug / "map.md", slug);
    reply.maps->push_back({.name = std::move(name), .slug = std::move(slug)});
  }
  for (auto& [slug, name] : services::list_archived_maps(vault))
    reply.archived->push_back({.name = name, .slug = slug});
  return codec::to_json_value(reply);
}

json::Value growth_round(const std::string& map) {
  models::DreamerTriggerBody body;
  body.cadence = "growth-round";
  body.map = map;
  return handle_dreamer_trigger(body);
}

json::Value scan_map(const fs::path& vault, const std::string& map) {
  const auto live = services::list_live_maps(vault);
  if (std::ranges::find(live, map) == live.end()) return json_failure(fmt::format("no map `{}` to scan", map));
  if (services::map_is_paused(vault, map)) {
    if (auto resumed = services::set_map_paused(vault, map, false); !resumed)
      return json_failure(resumed.error().display());
  }
  return codec::to_json_value(models::MapActionReply{.ok = true, .round = growth_round(map)});
}

json::Value create_map(const fs::path& vault, const json::Value& request) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto made = services::create_map_folder(vault, base::Edition::Lurewell, {.name = body_text_field(request, "name")},
                                          now, base::kDaemonProgramName);
  if (!made) return json_failure(made.error().display());
  models::MapActionReply reply{.map = codec::to_json_value(*made), .ok = true};
  const json::Value* scan = request.is_object() ? request.find("scan") : nullptr;
  if (!(scan && scan->is_bool() && !scan->as_bool())) reply.round = growth_round(made->slug);
  return codec::to_json_value(reply);
}

// Ends the live round sessions of the map; the names that ended.
std::vector<std::string> stop_map_round_sessions(const std::string& map) {
  std::vector<std::string> stopped;
  auto host = agents::tmux_session_host();
  auto sessions = host->list_round_sessions();
  if (!sessions) return stopped;
  for (const std::string& name : *sessions) {
    const auto parsed = agents::parse_round_session_name(name);
    if (!parsed || parsed->slug != map) continue;
    if (host->kill_session(name)) stopped.push_back(name);
  }
  return stopped;
}

json::Value archive_map(const fs::path& vault, const std::string& map) {
  models::MapActionReply reply{.stopped = stop_map_round_sessions(map)};
  auto moved = services::archive_map_folder(vault, map);
  reply.ok = moved.has_value();
  if (moved)
    reply.map = codec::to_json_value(*moved);
  else
    reply.error = moved.error().display();
  return codec::to_json_value(reply);
}

json::Value restore_map(const fs::path& vault, const std::string& map) {
  auto moved = services::restore_map_folder(vault, map);
  if (!moved) return json_failure(moved.error().display());
  return codec::to_json_value(models::MapActionReply{.map = codec::to_json_value(*moved), .ok = true});
}

json::Value pause_map(const fs::path& vault, const std::string& map, bool paused) {
  auto set = services::set_map_paused(vault, map, paused);
  if (!set) return json_failure(set.error().display());
  return codec::to_json_value(models::MapActionReply{.map = json::Value(map), .ok = true, .paused = *set});
}

}  // namespace

json::Value run_map_action(const json::Value& request) {
  auto config = config::load_config();
  if (!config) return json_failure("could not read the config");
  const fs::path vault(config->quillmoor_path);
  const std::string action = body_text_field(request, "action");
  const std::string map = body_text_field(request, "map");
  if (action == "list") return list_maps(vault);
  if (action == "scan") return scan_map(vault, map);
  if (action == "pause" || action == "resume") return pause_map(vault, map, action == "pause");
  if (action == "create") return create_map(vault, request);
  if (action == "archive") return archive_map(vault, map);
  if (action == "restore") return restore_map(vault, map);
  return json_failure(
      fmt::format("unknown action `{}`: list, create, scan, archive, restore, pause or resume", action));
}

json::Value handle_lwf_data_session_get() { return services::company_data_session_status(); }

// The desktop's hand-over, read member by member: a member of another type
// counts as absent (a `signed_out` that is no boolean is no sign-out, a
// `workspace_id` or `expires_at` that is no text is none), and only a body
// without a token of text refuses.
json::Value handle_lwf_data_session_post(const json::Value& body) {
  const json::Value* signed_out = body.is_object() ? body.find("signed_out") : nullptr;
  if (signed_out != nullptr && signed_out->is_bool() && signed_out->as_bool()) {
    services::clear_company_data_session();
  } else {
    std::string token = body_text_field(body, "access_token");
    if (token.empty()) return json_failure("expected access_token or signed_out");
    auto given = [&body](std::string_view key) -> std::optional<std::string> {
      std::string text = body_text_field(body, key);
      if (text.empty()) return std::nullopt;
      return text;
    };
    services::set_company_data_session(std::move(token), given("workspace_id"), given("expires_at"));
  }
  models::DataSessionReply reply = services::company_data_session();
  reply.ok = true;
  return codec::to_json_value(reply);
}

namespace {

json::Value lwf_maps(const json::Value& request) { return run_map_action(request); }
json::Value lwf_companies(const json::Value& request) { return services::lwf_companies::company_lookup(request); }

const RouteRow kGrowthMaps[] = {
    {http::Method::post, models::routes::kMapAction.path, json_body_endpoint<json::Value, lwf_maps>},
    {http::Method::get, models::routes::kLwfDataSessionView.path, json_endpoint<handle_lwf_data_session_get>},
    {http::Method::post, models::routes::kDataSession.path,
     json_body_endpoint<json::Value, handle_lwf_data_session_post>},
    {http::Method::post, "/lwf/companies", json_body_endpoint<json::Value, lwf_companies>, http::kDefaultBodyLimit,
     RoundReach::served},
};

}  // namespace

std::span<const RouteRow> growth_map_routes() { return kGrowthMaps; }

}  // namespace qm::daemon
