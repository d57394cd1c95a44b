#include "core-lib/daemon/routes/life_map_routes.h"

#include <fmt/core.h>

#include <array>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/life/life_map_files.h"
#include "base/text.h"
#include "decisions/text_rules.h"
#include "core/models/vault_layout.h"
#include "decisions/life_records.h"
#include "decisions/lwf_draw/map_view.h"
#include "decisions/maps/map_json.h"
#include "decisions/maps/map_state.h"
#include "decisions/maps/map_vocabulary.h"
#include "core/models/life_records.h"
#include "core/models/life_replies.h"
#include "core/models/query_records.h"
#include "platform/files.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
namespace maps = decisions::maps;

constexpr std::string_view kLifeMapSlug = "life";
constexpr std::int64_t kLookBackDays = 14;

models::AppConfig map_config_or_defaults() {
  auto config = config::load_config();
  return config ? std::move(*config) : models::default_app_config();
}

// The label of `key` in a keyed list, or the key itself.
std::string label_of(const maps::KeyedList& list, std::string_view key) {
  for (const auto& [k, label] : list) {
    if (k == key) return label;
  }
  return std::string(key);
}

constexpr std::array<models::RelationKind, 6> kWho = {
    models::RelationKind::family,    models::RelationKind::close,     models::RelationKind::friend_,
    models::RelationKind::colleague, models::RelationKind::neighbour, models::RelationKind::acquaintance};

decisions::Relation relation_of(models::RelationKind kind) {
  switch (kind) {
    case models::RelationKind::family:
      return decisions::Relation::family;
    case models::RelationKind::close:
      return decisions::Relation::close;
    case models::RelationKind::friend_:
      return decisions::Relation::friend_;
    case models::RelationKind::colleague:
      return decisions::Relation::colleague;
    case models::RelationKind::neighbour:
      return decisions::Relation::neighbour;
    case models::RelationKind::acquaintance:
      break;
  }
  return decisions::Relation::acquaintance;
}

std::vector<models::WhoChoice> who_items() {
  std::vector<models::WhoChoice> items;
  for (models::RelationKind kind : kWho) {
    items.push_back({.key = kind, .label_key = "people_who_" + codec::to_json_value(kind).as_string()});
  }
  return items;
}

std::vector<models::PartyLogLine> log_items(const maps::VaultFileSet& files, std::string_view slug) {
  std::vector<models::PartyLogLine> log;
  const auto note = files.find(decisions::life_party_path(slug));
  if (note == files.end()) return log;
  for (std::string_view line : decisions::split_lines(note->second)) {
    auto read = maps::parse_event_line(line);
    if (!read.value) continue;
    log.push_back({.date = read.value->date, .event = read.value->event, .what = read.value->what});
  }
  return log;
}

json::Value handle_life_map_sync();
json::Value handle_life_map_view(const models::MapViewQuery& query);
json::Value handle_life_map_person(const models::MapPersonQuery& query);
json::Value handle_life_map_say(const models::SayBody& body);

template <class Query>
http::Endpoint map_query_endpoint(json::Value (*fn)(const Query&)) {
  http::Endpoint e{[fn](http::Request& r) -> http::Reply {
    auto query = http::read_query<Query>(r);
    if (!query) return std::move(query.error());
    return http::Reply::json(json::to_text(fn(*query)));
  }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kLifeMap[] = {
    {http::Method::post, models::routes::kLifeMapSync.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request&) { return http::Reply::json(json::to_text(handle_life_map_sync())); }};
       e.blocking = true;
       return e;
     }},
    {http::Method::get, "/life/map/view",
     [](const HandlerContext&) { return map_query_endpoint(handle_life_map_view); }},
    {http::Method::get, "/life/map/person",
     [](const HandlerContext&) { return map_query_endpoint(handle_life_map_person); }},
    {http::Method::post, models::routes::kLifeMapSay.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request& r) -> http::Reply {
                          auto body = http::read_json_body<models::SayBody>(r);
                          if (!body) return std::move(body.error());
                          return http::Reply::json(json::to_text(handle_life_map_say(*body)));
                        },
                        http::BodyUse::json};
       e.blocking = true;
       return e;
     }},
};

json::Value handle_life_map_sync() {
  auto written = life::sync_life_map(map_config_or_defaults());
  if (!written) return api_failure(written.error().message());
  return codec::to_json_value(models::LifeMapSynced{.written = *written});
}

json::Value handle_life_map_view(const models::MapViewQuery& query) {
  const maps::VaultFileSet files = life::collect_life_map_files(models::notes_dir(map_config_or_defaults()));
  const std::optional<maps::MapVocabulary> words = maps::map_vocabulary(base::Edition::Quillmoor);
  if (!words) return api_failure("no map words");
  const std::string view = query.view.value_or("map");
  if (view != "map" && view != "network" && view != "lifelines") {
    return api_failure(view + " is not a view of the life map");
  }
  const std::string today = life::today_ymd();
  decisions::lwf_draw::ViewOpts opts;
  opts.focus_party = query.focus;
  const std::optional<std::string> svg =
      decisions::lwf_draw::draw_map_view(files, kLifeMapSlug, view, today, *words, query.locale.value_or(""), opts);
  const std::optional<maps::MapScreen> screen =
      maps::read_map_as_of(maps::life_profile(), files, kLifeMapSlug, today, kLookBackDays);
  return codec::to_json_value(
      models::LifeMapView{.people = static_cast<std::uint64_t>(screen ? screen->summary.parties.size() : 0),
                          .screen = screen && query.screen == true ? codec::to_json_value(*screen) : json::Value(),
                          .svg = svg});
}

json::Value handle_life_map_person(const models::MapPersonQuery& query) {
  const models::AppConfig config = map_config_or_defaults();
  const maps::VaultFileSet files = life::collect_life_map_files(models::notes_dir(config));
  const std::optional<maps::MapScreen> screen =
      maps::read_map_as_of(maps::life_profile(), files, kLifeMapSlug, life::today_ymd(), kLookBackDays);
  if (!screen) return api_failure("the life map is not built yet");
  const maps::PlacedParty* party = nullptr;
  for (const maps::PlacedParty& p : screen->summary.parties) {
    if (p.slug == query.slug) {
      party = &p;
      break;
    }
  }
  if (party == nullptr) return api_failure(query.slug + " is not on the map");
  const std::optional<maps::MapVocabulary> words = maps::map_vocabulary(base::Edition::Quillmoor);
  models::LifeMapPerson out{.kind = words ? label_of(words->role_names, party->kind) : party->kind,
                            .log = log_items(files, party->slug),
                            .name = party->name,
                            .ring = party->placement.ring_name,
                            .sector = words ? label_of(words->sectors, party->sector) : party->sector,
                            .slug = party->slug,
                            .who = who_items()};
  for (const models::Person& person : life::life_people_context(config).people) {
    if (person.slug != query.slug) continue;
    out.months = person.months;
    break;
  }
  return codec::to_json_value(out);
}

json::Value handle_life_map_say(const models::SayBody& body) {
  constexpr std::string_view kNotAPerson = "not a person on the map";
  const fs::path notes = models::notes_dir(map_config_or_defaults());
  if (body.slug.find_first_of("/\\") != std::string::npos) return api_failure(kNotAPerson);
  const std::string vault_path = decisions::life_party_path(body.slug);
  const std::optional<fs::path> file = life::resolve_life_map_path(notes, vault_path);
  if (!file) return api_failure(kNotAPerson);
  const Result<std::string> text = platform::read_file(*file);
  if (!text || !base::is_valid_utf8(*text)) return api_failure(body.slug + " has no record yet");
  const std::string changed = decisions::add_said_line(*text, relation_of(body.who), body.words, life::today_ymd());
  // The note must still hold what was read: an edit made meanwhile is kept.
  const std::optional<std::optional<std::string>> held(std::in_place, *text);
  if (auto written = life::write_life_map_file(notes, vault_path, changed, held); !written) {
    return api_failure(written.error().message());
  }
  return codec::to_json_value(models::DoneReply{});
}

}  // namespace

std::span<const RouteRow> life_map_routes() { return kLifeMap; }

}  // namespace qm::daemon
