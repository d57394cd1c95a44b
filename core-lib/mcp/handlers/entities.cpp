#include "core-lib/mcp/handlers/entities.h"

#include <fmt/core.h>

#include "core-lib/mcp/handlers/entity_files.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/support.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/bounded_read.h"
#include "base/text.h"

namespace qm::mcp::handlers {

const std::string_view kListPeopleEntitiesDescription =
    "List all Person entities generated from Apple Photos face clusters. Returns name, photo count, date range, and "
    "confidence for each person. These are entity files in Registry/{identity}/people/. If the list is empty, run "
    "generate_entities from the app first.";
const std::string_view kListPlacesEntitiesDescription =
    "List all Place entities generated from GPS-tagged photos grouped by city/country. Returns name, photo count, "
    "visit count, date range, and confidence for each place. These are entity files in Registry/{identity}/places/.";
const std::string_view kListGroupEntitiesDescription =
    "List all Group entities (recurring clusters of people). Groups are detected from co-occurrence patterns \u2014 "
    "sets of 3+ people who frequently appear together in photos. Shows name, members, group type, photo count, and "
    "date range.";
const std::string_view kGetEntityDescription = "Read one entity file (a person, place or group) by its slug.";
const std::string_view kUpdateEntityDescription =
    "Set one editable front matter field of an entity file (relationship_to_user, is_me, aliases, groups, "
    "group_type, primary_owner); an empty value clears it.";
const std::string_view kUpdateEntityNotesDescription = "Replace the notes (the body text) of an entity file.";

namespace {

struct Kind {
  std::string_view type;
  std::string_view heading;
  std::string_view none;
};

constexpr Kind kPeople{"person", "People",
                       "No person entities found. Open the app and click 'Generate Entities' to create them from Apple "
                       "Photos face clusters."};
constexpr Kind kPlaces{"place", "Places",
                       "No place entities found. Open the app and click 'Generate Entities' to create them from "
                       "GPS-tagged photos."};
constexpr Kind kGroups{"group", "Groups",
                       "No group entities found. Groups are auto-detected during entity generation from people who "
                       "frequently appear together in photos."};

ToolAnswer list_kind(const ToolServer& server, const Kind& kind) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  auto lines = list_entity_lines(*db, kind.type);
  if (!lines) {
    if (lines.error().message().find("no such table") != std::string::npos)
      return reply("entities table not found \u2014 open the app to trigger schema migration, then generate entities.");
    return tool_error(lines.error().message());
  }
  if (lines->empty()) return reply(std::string(kind.none));
  std::string text = fmt::format("## {} ({} entities)\n\n", kind.heading, lines->size());
  for (std::size_t i = 0; i < lines->size(); ++i) text += (i == 0 ? "" : "\n") + (*lines)[i];
  return reply(std::move(text));
}

}  // namespace

Result<std::vector<std::string>> list_entity_lines(index::Connection& db, std::string_view kind) {
  auto statement = db.prepare(
      "SELECT name, slug, date_start, date_end, asset_count, confidence FROM entities WHERE entity_type = ?1 ORDER BY "
      "asset_count DESC");
  if (!statement) return fail(statement.error().display());
  if (auto bound = statement->bind(1, kind); !bound) return fail(bound.error().display());
  std::vector<std::string> lines;
  bool started = false;
  for (;;) {
    auto step = statement->step();
    if (!step) {
      // A query that fails to start is an error; a later failure ends the list.
      if (!started) return fail(step.error().display());
      break;
    }
    started = true;
    if (!*step) break;
    auto name = statement->text(0);
    auto slug = statement->text(1);
    auto start = statement->optional_text(2);
    auto end = statement->optional_text(3);
    auto count = statement->integer(4);
    auto confidence = statement->optional_text(5);
    if (!name || !slug || !start || !end || !count || !confidence) continue;
    std::string dates = !*start ? "unknown dates" : !*end ? **start + " \u2013 present" : **start + " \u2013 " + **end;
    lines.push_back(
        fmt::format("{} ({}) \u2014 {} photos, {} [{}]", *name, *slug, *count, dates, confidence->value_or("unknown")));
  }
  return lines;
}

ToolAnswer list_people_entities(const ToolServer& server) { return list_kind(server, kPeople); }
ToolAnswer list_places_entities(const ToolServer& server) { return list_kind(server, kPlaces); }
ToolAnswer list_group_entities(const ToolServer& server) { return list_kind(server, kGroups); }

ToolAnswer get_entity(const ToolServer& server, const models::GetEntityParams& p) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  auto statement = (*db)->prepare("SELECT file_path FROM entities WHERE slug = ?1");
  if (!statement) return tool_error("Error looking up entity '" + p.slug + "': " + statement.error().display());
  if (auto bound = statement->bind(1, p.slug); !bound)
    return tool_error("Error looking up entity '" + p.slug + "': " + bound.error().display());
  auto step = statement->step();
  if (!step) return tool_error("Error looking up entity '" + p.slug + "': " + step.error().display());
  auto path = *step ? statement->optional_text(0) : Result<std::optional<std::string>>(std::nullopt);
  if (!path || !*path)
    return tool_error("Entity '" + p.slug +
                      "' not found in the index. Use list_people_entities, list_places_entities, or "
                      "list_group_entities to see available entities.");
  // The index refuses notes linked out of the vault; a link planted since is
  // refused here.
  auto config = load_app_config(server.config_path);
  auto inside = services::VaultFence::for_registry(server.registry_dir, config ? &*config : nullptr)
                    .admit(**path, services::FenceAct::read);
  auto text = inside ? base::read_bounded(*inside, base::FileKind::note) : Result<std::string>(fail(inside.error()));
  if (!text)
    return tool_error("Entity '" + p.slug + "' is indexed but file could not be read at " + **path + ": " +
                      text.error().display());
  return reply("## Entity: " + p.slug + " (" + **path + ")\n\n" + base::lossy_utf8(*text));
}

ToolAnswer update_entity(const ToolServer& server, const models::UpdateEntityFieldParams& p) {
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  if (auto done = set_entity_field(*config, p.entity_type, p.slug, p.field, p.value); !done)
    return tool_error(done.error().message());
  return reply("Updated " + p.entity_type + "/" + p.slug + ".md: " + p.field + " = " +
               (p.value.empty() ? std::string("(cleared)") : p.value));
}

ToolAnswer update_entity_notes(const ToolServer& server, const models::UpdateEntityNotesParams& p) {
  auto config = load_app_config(server.config_path);
  if (!config) return std::unexpected(std::move(config.error()));
  if (auto done = set_entity_notes(*config, p.entity_type, p.slug, p.body); !done)
    return tool_error(done.error().message());
  return reply(fmt::format("Updated notes for {}/{}.md ({} chars)", p.entity_type, p.slug, p.body.size()));
}

}  // namespace qm::mcp::handlers
