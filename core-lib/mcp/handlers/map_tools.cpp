#include "core-lib/mcp/handlers/map_tools.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/services/maps/map_folders.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/record_list_steps.h"
#include "core-lib/services/registry_index/calendar.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/lwf_draw/graph_json.h"
#include "decisions/maps/growth_plan.h"
#include "decisions/maps/map_drafts_json.h"
#include "decisions/maps/map_json.h"
#include "decisions/maps/map_records.h"
#include "decisions/maps/map_vocabulary.h"

namespace qm::mcp::handlers {

const std::string_view kCreateMapDescription =
    "Lurewell / Tallyfern: create a new, empty map for one product, brand or service: "
    "Notes/lurewell/maps/<slug>/map.md (`record: map` and its name; no last_scan, so the next growth "
    "round for it draws it for the first time) and one open ask in its asks/ carrying `site` and "
    "`about`, which that round answers first. Use it when a session needs its own map, or the person "
    "asks to track a new brand or product (only `name` is needed). Refuses when the map already exists "
    "or was archived (it names the folder), when the name is empty, or in a vault that keeps no maps. "
    "Returns the slug, folder and next step: start its round with `tool trigger_dreamer "
    "cadence=growth-round map=<slug>`.";
const std::string_view kArchiveMapDescription =
    "Lurewell / Tallyfern: stop tracking a brand or product, when the person asks for it: moves "
    "Notes/lurewell/maps/<map>/ whole to Notes/lurewell/archived-maps/<map>/, so no screen, round or "
    "card count reads it, and nothing in it is deleted. `restore: true` brings an archived map back. "
    "Refuses for an unknown map and for the vault's last map (add the next one first). After archiving, "
    "write nothing more under that map's folder: a write would make it again. Without `map`, lists the "
    "archived maps.";
const std::string_view kLwfMapDescription =
    "Lurewell: the map as the app draws it, computed from the records under Notes/lurewell/ (spec: the "
    "records spec, v0). Returns each party's ring WITH the event and citation that placed it, the count "
    "per sector x ring (exact / at_least / unknown: unknown is never 0), what moved in the last "
    "past_days, what is due, who has gone quiet, and every PROBLEM in the records (a line with no "
    "source, an unknown event, a no with no not_now or do_not_contact). Call it after writing records, "
    "and fix every problem it lists before you tell the person the map is ready. Rings are computed "
    "here: never write a `ring:` key. Without `map`, lists the maps. With `graph_from`, returns the "
    "graph (assets, links, via edges) instead.";
const std::string_view kLwfCompaniesDescription =
    "Lurewell / Tallyfern: look companies up by name, domain, register id (with market), sector (an "
    "industry-code prefix), size band, market and status. Every answer has one shape, each company with "
    "a `cite`: `db:<market>/<registry_id>` for the company database, or the path of one of the vault's "
    "own company records under `Notes/lurewell/companies/`. The answer lists `searched` and "
    "`not_searched` with the reason (not signed in, not in the plan, market not covered): an empty list "
    "never means \"no such company\". A `name` search also returns longer names; each result says "
    "`name_match` (`exact` or `partial`), and `match` is the one company with exactly that name, or "
    "none. Join lists to the database by `match` or the register id, never by a partial result. A result "
    "with `parent_id` is a subsidiary. `which_workspace` means the person is asked on a card which firm: "
    "call again with `workspace_id`. Never use a company with `marketing_opt_out: true` for outreach. "
    "`follow: true` follows the companies returned, and the action `changes` then reports what changed "
    "for them. You never see a key or token.";

namespace {

constexpr std::chrono::seconds kCompaniesTimeout{90};
constexpr std::int64_t kDefaultPastDays = 14;

RpcError invalid_map_params(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

}  // namespace

ToolAnswer create_map(const ToolServer& server, const models::CreateMapParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto made = services::create_map_folder(
      *root, base::Edition::Tallyfern,
      {.name = params.name, .site = params.site, .about = params.about, .shared = params.shared, .slug = params.slug},
      now.count(), "tallyfernd");
  if (!made) return std::unexpected(invalid_map_params(made.error().display()));
  return reply(codec::to_json_text(*made, json::Layout::pretty));
}

ToolAnswer archive_map(const ToolServer& server, const models::ArchiveMapParams& params) {
  auto root = configured_vault_root(server);
  if (!root) return std::unexpected(root.error());
  const std::string map(params.map ? base::trim(*params.map) : std::string_view());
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
  const std::string day = params.as_of.value_or(index::local_date_text(static_cast<std::int64_t>(std::time(nullptr))));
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
    return std::unexpected(invalid_map_params(
        fmt::format("no map `{}` (Notes/lurewell/maps/{}/map.md), or `as_of` is not YYYY-MM-DD", slug, slug)));
  }
  json::Value answer = codec::to_json_value(*screen);
  if (auto words = maps::map_vocabulary(base::Edition::Tallyfern)) {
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
