#include "core-lib/daemon/routes/entity_routes.h"

#include <fmt/core.h>

#include "codec/json_writer.h"
#include "codec/yaml_tree.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/services/entity_files.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/frontmatter.h"

namespace qm::daemon {

namespace {

json::Value entity_failure(const Error& error) {
  json::Object o;
  o["ok"] = false;
  o["error"] = error.display();
  return json::Value(std::move(o));
}

json::Value success() {
  json::Object o;
  o["ok"] = true;
  return json::Value(std::move(o));
}

void announce_entity(DaemonState& state, std::string_view entity_type, std::string_view slug, std::string_view field) {
  json::Object payload;
  payload["entity_type"] = std::string(entity_type);
  payload["slug"] = std::string(slug);
  payload["field"] = std::string(field);
  state.event_emitter->emit("entity-updated", json::Value(std::move(payload)));
}

}  // namespace

json::Value handle_entity(std::string_view entity_type, std::string_view slug) {
  Result<std::filesystem::path> path = services::entity_file_path(entity_type, slug);
  if (!path) return entity_failure(path.error());
  Result<std::string> text = base::read_bounded(*path, base::FileKind::note);
  if (!text) return entity_failure(Error(fmt::format("read: {}", text.error().display())));
  Result<base::SplitNote> split = base::split_frontmatter(*text);
  if (!split) return entity_failure(Error(fmt::format("parse: {}", split.error().display())));
  json::Value frontmatter;
  if (auto tree = codec::yaml::read_value(split->frontmatter)) {
    if (auto as_json = codec::yaml_tree_json(*tree)) frontmatter = std::move(*as_json);
  }
  json::Object o;
  o["ok"] = true;
  o["entity_type"] = std::string(entity_type);
  o["slug"] = std::string(slug);
  o["frontmatter"] = std::move(frontmatter);
  o["body"] = std::move(split->body);
  o["path"] = base::display_path(*path);
  return json::Value(std::move(o));
}

json::Value handle_entity_field(DaemonState& state, std::string_view entity_type, std::string_view slug,
                                const models::EntityFieldBody& body) {
  if (auto set = services::set_entity_field(entity_type, slug, body.field, body.value); !set) {
    return entity_failure(set.error());
  }
  announce_entity(state, entity_type, slug, body.field);
  return success();
}

json::Value handle_entity_notes(DaemonState& state, std::string_view entity_type, std::string_view slug,
                                const models::EntityNotesBody& body) {
  if (auto set = services::set_entity_notes(entity_type, slug, body.body); !set) return entity_failure(set.error());
  announce_entity(state, entity_type, slug, "notes");
  return success();
}

namespace {

const RouteRow kEntity[] = {
    {http::Method::get, "/entity/:entity_type/:slug",
     [](const HandlerContext&) {
       http::Endpoint e{
           [](http::Request& r) { return json_value_reply(handle_entity(r.param("entity_type"), r.param("slug"))); }};
       e.blocking = true;
       return e;
     }},
    {http::Method::post, "/entity/:entity_type/:slug/field",
     [](const HandlerContext& c) {
       http::Endpoint e{
           [state = c.state](http::Request& r) -> http::Reply {
             auto body = http::read_json_body<models::EntityFieldBody>(r);
             if (!body) return std::move(body.error());
             return json_value_reply(handle_entity_field(*state, r.param("entity_type"), r.param("slug"), *body));
           },
           http::BodyUse::json};
       e.blocking = true;
       return e;
     }},
    {http::Method::post, "/entity/:entity_type/:slug/notes",
     [](const HandlerContext& c) {
       http::Endpoint e{
           [state = c.state](http::Request& r) -> http::Reply {
             auto body = http::read_json_body<models::EntityNotesBody>(r);
             if (!body) return std::move(body.error());
             return json_value_reply(handle_entity_notes(*state, r.param("entity_type"), r.param("slug"), *body));
           },
           http::BodyUse::json};
       e.blocking = true;
       return e;
     }},
};

}  // namespace

std::span<const RouteRow> entity_routes() { return kEntity; }

}  // namespace qm::daemon
