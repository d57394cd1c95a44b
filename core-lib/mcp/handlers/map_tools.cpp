#include "core-lib/mcp/handlers/map_tools.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core-lib/codec/json_reader.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/services/maps/map_folders.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/record_list_steps.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/utils/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/lwf_draw/graph_json.h"
#include "decisions/maps/growth_plan.h"
#include "decisions/maps/map_drafts_json.h"
#include "decisions/maps/map_json.h"
#include "decisions/maps/map_records.h"
#include "decisions/maps/map_vocabulary.h"

namespace qm::mcp::handlers {

const std::string_view kCreateMapDescription =
    "Starts a new, empty growth map under Notes/lurewell/maps/<slug>/ and says what to ask the person next.";
const std::string_view kArchiveMapDescription =
    "Stops tracking a growth map (its folder moves to the archived maps), brings one back with `restore`, or lists "
    "the archived maps when no `map` is given.";
const std::string_view kLwfMapDescription =
    "Without `map`, lists the growth maps; with one, the map screen as of a day: the summary, the board with the "
    "round's next moves, the outgoing drafts and the plan; with `graph_from`, the map's network and lifelines over "
    "the days from `graph_from` to `as_of`.";
const std::string_view kLwfCompaniesDescription =
    "Looks companies up in the company register through the running app, and follows them.";

namespace {

constexpr std::chrono::seconds kCompaniesTimeout{90};
constexpr std::int64_t kDefaultPastDays = 14;

RpcError invalid_map_params(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

}  // namespace

ToolAnswer create_map(const ToolServer& server, const models::CreateMapParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto made = services::create_map_folder(
      *root, utils::Edition::Tallyfern,
      {.name = params.name, .site = params.site, .about = params.about, .shared = params.shared, .slug = params.slug},
      now.count(), "tallyfernd");
  if (!made) return std::unexpected(invalid_map_params(made.error().display()));
  return reply(codec::to_json_text(*made, json::Layout::pretty));
}

ToolAnswer archive_map(const ToolServer& server, const models::ArchiveMapParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::string map(params.map ? utils::trim(*params.map) : std::string_view());
  if (map.empty()) {
    json::Array archived;
    for (const auto& [slug, name] : services::list_archived_maps(*root)) archived.emplace_back(slug);
    json::Value answer = json::Value::object();
    answer["archived"] = json::Value(std::move(archived));
    return reply(pretty_json(answer));
  }
  auto moved = params.restore.value_or(false) ? services::restore_map_folder(*root, map)
                                              : services::archive_map_folder(*root, map);
  if (!moved) return std::unexpected(invalid_map_params(moved.error().display()));
  return reply(pretty_json(codec::to_json_value(*moved)));
}

ToolAnswer lwf_map(const ToolServer& server, const models::LwfMapParams& params) {
  namespace maps = decisions::maps;
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::string slug = params.map.value_or(std::string());
  if (slug.empty()) {
    json::Array listed;
    auto named = services::names_from_front_matter(maps::list_growth_maps(services::list_map_notes(*root).files));
    for (auto& [map, name] : named) {
      json::Value entry = json::Value::object();
      entry["name"] = std::move(name);
      entry["slug"] = map;
      listed.push_back(std::move(entry));
    }
    return reply(pretty_json(json::Value(std::move(listed))));
  }
  const std::string day =
      params.as_of.value_or(index::local_date_text(static_cast<std::int64_t>(std::time(nullptr))));
  const auto files = services::list_map_notes(*root).files;
  if (params.graph_from && !params.graph_from->empty()) {
    auto graph = decisions::lwf_draw::map_graph_between(maps::growth_profile(), files, slug, *params.graph_from, day);
    if (!graph) {
      return std::unexpected(
          invalid_map_params(fmt::format("no map `{}`, or `graph_from`/`as_of` is not a YYYY-MM-DD range", slug)));
    }
    return reply(decisions::lwf_draw::map_graph_json(*graph));
  }
  auto screen = maps::read_growth_map_as_of(files, slug, day, params.past_days.value_or(kDefaultPastDays));
  if (!screen) {
    return std::unexpected(invalid_map_params(fmt::format(
        "no map `{}` (Notes/lurewell/maps/{}/map.md), or `as_of` is not YYYY-MM-DD", slug, slug)));
  }
  json::Value answer = codec::to_json_value(*screen);
  if (auto words = maps::map_vocabulary(utils::Edition::Tallyfern)) {
    answer["move"] = words->meetings_first ? "meetings" : "conversation_free_first";
  }
  if (auto drafts = maps::read_map_drafts(files, slug)) answer["drafts"] = maps::drafts_json_value(*drafts);
  if (auto plan = maps::read_map_plan(files, slug, day)) answer["plan"] = codec::to_json_value(*plan);
  return reply(pretty_json(answer));
}

ToolAnswer lwf_companies(const ToolServer&, const models::LwfCompaniesParams& params) {
  json::Value body = codec::to_json_value(params.query);
  body["action"] = params.action.value_or("find");
  auto post = send_to_vault_daemon("/lwf/companies", body, kCompaniesTimeout);
  if (!post) return std::unexpected(post.error());
  if (!post->reach_error.empty()) {
    return std::unexpected(internal_error(
        fmt::format("Daemon not reachable at {}: {}, is the app running?", post->url, post->reach_error)));
  }
  // The register's own refusals come back as its JSON, whatever the status.
  // A reply that is no JSON at all (a route not served, a proxy's page) is
  // the tool's error: the agent must not read it as "nothing found".
  auto answer = json::parse(post->body);
  if (!answer) {
    return tool_error(fmt::format("Daemon returned {} for /lwf/companies: {}", post->status,
                                  post->body.empty() ? std::string("(empty body)") : post->body));
  }
  return reply(pretty_json(*answer));
}

}  // namespace qm::mcp::handlers
