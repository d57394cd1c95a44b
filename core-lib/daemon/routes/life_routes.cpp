#include "core-lib/daemon/routes/life_routes.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <set>
#include <system_error>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/query_endpoint.h"
#include "core-lib/daemon/state/review_requests.h"
#include "core-lib/daemon/state/status_probe.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/life/era_detection.h"
#include "core-lib/services/life/life_events.h"
#include "core-lib/services/life/life_moments.h"
#include "core-lib/services/life/life_notes.h"
#include "core-lib/services/life/life_people.h"
#include "core-lib/services/life/life_view.h"
#include "core-lib/services/life/piece_back.h"
#include "core-lib/services/life/month_timeline.h"
#include "core-lib/services/photos/media_folders.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/life_replies.h"
#include "core/models/vault_layout.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLifeRoutesLog = "quillmoor::daemon::review";

template <class T>
http::Reply record_reply(const T& record) {
  return http::Reply::json(codec::to_json_text(record));
}

models::AppConfig config_or_defaults() {
  auto config = config::load_config();
  return config ? std::move(*config) : models::default_app_config();
}

}  // namespace

http::Reply handle_life_months() {
  const fs::path dir = life::life_months_dir();
  return record_reply(models::MonthsListing{life::list_life_months(dir), dir.string()});
}

http::Reply handle_life_month_get(std::string_view period) {
  auto note = life::read_life_month(life::life_months_dir(), period);
  return note ? record_reply(*note) : http::Reply::empty(404);
}

http::Reply handle_life_month_put(std::string_view period, const models::MonthEdit& edit) {
  auto saved = life::edit_life_month(life::life_months_dir(), period, edit.body);
  if (!saved) return http::Reply::text(saved.error().message(), 400);
  return record_reply(*saved);
}

http::Reply handle_life_years() {
  return record_reply(models::YearsListing{life::list_life_years(life::life_years_dir(), life::life_months_dir())});
}

http::Reply handle_life_year(std::string_view year) {
  auto note = life::read_life_year(life::life_years_dir(), year);
  return note ? record_reply(*note) : http::Reply::empty(404);
}

http::Reply handle_life_people() {
  const models::AppConfig config = config_or_defaults();
  const auto months = life::list_life_months(models::notes_dir(config) / "life" / "months");
  return record_reply(life::list_life_people(models::registry_dir(config), months));
}

http::Reply handle_life_pieces(std::string_view period) {
  auto db = life::open_life_registry_index();
  auto view = life::build_life_pieces_view(life::life_notes_dir(), db ? &**db : nullptr, base::trim(period),
                                           life::today_local_date());
  return view ? record_reply(*view) : http::Reply::empty(404);
}

http::Reply handle_life_pieces_back(std::string_view period) {
  const fs::path notes = models::notes_dir(config_or_defaults());
  const fs::path vault = notes.has_parent_path() ? notes.parent_path() : notes;
  auto db = life::open_life_registry_index();
  auto back = life::build_piece_back(vault, notes, db ? &**db : nullptr, base::trim(period), life::today_local_date());
  return back ? record_reply(*back) : http::Reply::empty(404);
}

http::Reply handle_life_onthis(const models::OnThisDayQuery& query) {
  const std::string date = query.date.value_or(base::local_month_day_text(base::unix_now()));
  const std::string time = query.time.value_or(base::local_hour_minute_text(base::unix_now()));
  auto db = life::open_life_registry_index();
  if (!db) return http::Reply::empty(404);
  auto view = life::build_on_this_day(life::life_notes_dir(), **db, date, time, life::today_local_date(), 15);
  if (!view) return http::Reply::empty(404);
  if (query.slots == "1") view->slots = life::capture_slots(**db);
  return record_reply(*view);
}

http::Reply handle_life_pieces_clue(const models::ClueBody& body) {
  auto path = life::write_life_clue(life::life_notes_dir(), base::trim(body.period), body.text,
                                    base::UtcTime::from(std::chrono::system_clock::now()));
  if (!path) {
    return http::Reply::text(path.error().message(), 400).with_header("content-type", "text/plain; charset=utf-8");
  }
  return record_reply(models::ClueSaved{.path = base::lossy_utf8(path->string())});
}

http::Reply handle_life_month_timeline(std::string_view month) {
  auto answer = [&]() -> Result<json::Value> {
    const fs::path path = base::vault_cache_dir() / std::string(index::kDbFileName);
    auto db = index::lease_read_only(path, "routes", {});
    if (!db) return fail(fmt::format("open {}: {}", path.string(), db.error().message()));
    auto timeline = life::build_month_timeline(**db, base::trim(month));
    if (!timeline) return std::unexpected(timeline.error());
    return codec::to_json_value(*timeline);
  };
  json::Value reply;
  try {
    auto value = answer();
    if (value) {
      reply = std::move(*value);
      reply["ok"] = true;
    } else {
      reply = json::Value::object();
      reply["ok"] = false;
      reply["error"] = value.error().message();
    }
  } catch (const std::exception& e) {
    reply = json::Value::object();
    reply["ok"] = false;
    reply["error"] = std::string(e.what());
  }
  return http::Reply::json(json::to_text(reply));
}

http::Reply handle_life_era_candidates(DaemonState* state) {
  json::Value reply = json::Value::object();
  std::optional<fs::path> db_path;
  if (state) {
    auto slot = state->registry_index->blocking_read();
    if (index::RegistryIndex* index = slot->get()) db_path = index->db_path();
  }
  // Detection reads on a connection of its own, so the shared index is not
  // held for the length of a whole scan.
  std::optional<index::ReaderLease> db;
  if (db_path) {
    auto opened = index::open_read_only_once(
        *db_path, [](index::Connection& c) { return c.set_busy_timeout(std::chrono::seconds(5)); });
    if (opened) db.emplace(std::move(*opened));
  }
  if (!db) {
    reply["ok"] = false;
    reply["error"] = "Index not initialized";
    return http::Reply::json(json::to_text(reply));
  }
  auto eras = life::detect_era_candidates(**db, base::load_active_identity_id());
  if (!eras) {
    reply["ok"] = false;
    reply["error"] = eras.error().message();
    return http::Reply::json(json::to_text(reply));
  }
  // The candidates' keys go out sorted, as the reply's own.
  return http::Reply::json(json::to_text(codec::to_json_value(models::EraCandidates{.eras = std::move(*eras)})));
}

http::Reply handle_life_events(std::string_view period) {
  if (!life::is_month_key(period)) return http::Reply::empty(400);
  const models::AppConfig config = config_or_defaults();
  return http::Reply::json(json::to_text(codec::to_json_value(
      models::LifeEvents{.events = life::list_month_events(config.quillmoor_path, models::notes_dir(config), period),
                         .period = std::string(period)})));
}

http::Reply handle_life_films_setting_get() {
  auto config = config::load_config();
  return record_reply(models::Setting{config ? config->life_films : true});
}

http::Reply handle_life_films_setting_post(const models::Setting& setting) {
  auto config = config::load_config();
  if (!config) {
    return http::Reply::text(config.error().message(), 500).with_header("content-type", "text/plain; charset=utf-8");
  }
  auto saved = config::update_config([&setting](models::AppConfig& c) {
    c.life_films = setting.on;
    return true;
  });
  if (!saved) {
    return http::Reply::text(saved.error().message(), 500).with_header("content-type", "text/plain; charset=utf-8");
  }
  log::info("quillmoor::daemon::life_films", "life films turned {}", setting.on ? "on" : "off");
  return record_reply(models::Setting{setting.on});
}

http::Reply handle_home_narrative() {
  const fs::path life_dir = models::notes_dir(config_or_defaults()) / "life";
  auto note = [&life_dir](const char* name) -> std::optional<models::NarrativeNote> {
    auto file = base::read_narrative_file(life_dir / name);
    if (!file) return std::nullopt;
    return models::NarrativeNote{
        .body = std::move(file->body), .modified_at = std::move(file->modified_at), .path = std::move(file->path)};
  };
  return record_reply(models::HomeNarrative{.current_context = note("current-context.md"),
                                            .long_horizon = note("long-horizon-context.md"),
                                            .may_need_attention = note("may-need-attention.md"),
                                            .eras = note("eras.md"),
                                            .biography = note("biography.md"),
                                            .life_dir = base::lossy_utf8(life_dir.string())});
}

http::Reply handle_media_folders_get() {
  auto config = config::load_config();
  if (!config) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("error");
    w.string(config.error().message());
    w.key("ok");
    w.boolean(false);
    w.end_object();
    return http::Reply::json(std::move(out));
  }
  std::vector<std::string> in_use;
  for (const fs::path& p : photos::effective_media_folders(*config)) in_use.push_back(base::lossy_utf8(p.string()));
  const std::vector<std::string> configured = config->media_folders.value_or(std::vector<std::string>{});
  std::set<std::string> listed;
  models::MediaFoldersView view{.chosen_by_person = config->media_folders.has_value()};
  auto has = [](const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  for (const fs::path& p : photos::default_media_folders()) {
    std::string text = base::lossy_utf8(p.string());
    if (!listed.insert(text).second) continue;
    view.folders.push_back({.chosen = has(in_use, text) || has(configured, text), .offered = true, .path = text});
  }
  const std::vector<std::string>* lists[] = {&configured, &in_use};
  for (const std::vector<std::string>* list : lists) {
    for (const std::string& text : *list) {
      if (listed.insert(text).second) view.folders.push_back({.chosen = true, .offered = false, .path = text});
    }
  }
  return record_reply(view);
}

Result<std::optional<std::string>> check_review_preview(const std::optional<std::string>& preview) {
  if (!preview) return std::optional<std::string>();
  const std::string trimmed(base::trim(*preview));
  if (trimmed.empty()) return std::optional<std::string>();
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) return std::optional<std::string>(trimmed);
  return fail(fmt::format("preview {} is not a web address (http or https)", trimmed));
}

decisions::PathGuardContext review_guard() {
  decisions::PathGuardContext context;
  const models::AppConfig config = config_or_defaults();
  auto add = [&context](const std::string& root) {
    if (!base::trim(root).empty()) context.roots.push_back(root);
  };
  add(config.quillmoor_path);
  for (const auto* o : {&config.notes_path_override, &config.registry_path_override, &config.media_path_override}) {
    if (*o) add(**o);
  }
  add(models::notes_dir(config).string());
  add(config.journal_path);
  if (config.media_folders) {
    for (const std::string& folder : *config.media_folders) add(folder);
  }
  add(base::app_temp_dir().string());
  if (auto home = base::home_dir()) context.home = home->string();
  return context;
}

bool within_review_folders(const fs::path& path, const decisions::PathGuardContext& guard) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const std::vector<std::string> roots = decisions::usable_roots(guard);
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::string& root) { return decisions::path_is_within(real.string(), root); });
}

Result<std::vector<std::string>> check_review_files(const std::vector<std::string>& paths,
                                                    const std::optional<std::string>& vault,
                                                    const decisions::PathGuardContext& guard) {
  std::vector<std::string> files;
  // The request names files for the person's screen: only files of the
  // vault and the folders the daemon may open are shown. A path is placed
  // before it is looked at, so that what the answer says of a path outside
  // them (whether it is there, a folder, what it holds) tells nothing.
  const auto outside = [](const fs::path& file) {
    return fail(fmt::format("{} is outside the vault", base::lossy_utf8(file.string())));
  };
  auto admit = [&](const fs::path& file) -> Result<void> {
    if (!within_review_folders(file, guard)) return outside(file);
    files.push_back(base::lossy_utf8(file.string()));
    return {};
  };
  for (const std::string& raw : paths) {
    const std::string_view text = base::trim(raw);
    if (text.empty()) continue;
    fs::path path(text);
    if (path.is_relative() && vault) path = fs::path(*vault) / path;
    const std::string shown = base::lossy_utf8(path.string());
    if (!within_review_folders(path, guard)) return outside(path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
      std::vector<fs::path> found;
      fs::directory_iterator it(path, ec);
      if (ec) return fail(fmt::format("cannot read {}: {}", shown, ec.message()));
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(fmt::format("cannot read {}: {}", shown, ec.message()));
        std::error_code file_ec;
        if (it->path().extension() == ".md" && !it->is_directory(file_ec)) found.push_back(it->path());
      }
      if (found.empty()) return fail(fmt::format("{} holds no Markdown file", shown));
      std::sort(found.begin(), found.end());
      for (const fs::path& f : found) {
        if (auto ok = admit(f); !ok) return std::unexpected(ok.error());
      }
      continue;
    }
    if (!fs::exists(status)) return fail(fmt::format("{} does not exist", shown));
    if (path.extension() != ".md" && path.extension() != ".html") {
      return fail(fmt::format("{} is not a Markdown file or a review-md page", shown));
    }
    if (auto ok = admit(path); !ok) return std::unexpected(ok.error());
  }
  if (files.empty()) return fail("no file to show");
  return files;
}

http::Reply handle_review_open(const ReviewOpenBody& body) {
  auto refused = [](std::string text) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    w.key("error");
    w.string(text);
    w.key("ok");
    w.boolean(false);
    w.end_object();
    return http::Reply::json(std::move(out));
  };
  auto preview = check_review_preview(body.preview);
  if (!preview) return refused(preview.error().message());
  auto files = check_review_files(body.paths, configured_vault_path(), review_guard());
  if (!files) return refused(files.error().message());
  std::optional<std::string> title;
  if (body.title && !base::trim(*body.title).empty()) title = body.title;
  models::ReviewRequest request = add_review_request("review", std::move(title), std::move(*files), *preview);
  log::info(kLifeRoutesLog, "review request {}: {} file(s), first {}", request.id, request.files.size(),
            request.files.front());
  json::Value reply = json::Value::object();
  reply["ok"] = true;
  reply["request"] = codec::to_json_value(request);
  return http::Reply::json(json::to_text(reply));
}

http::Reply handle_review_requests() {
  return http::Reply::json(
      json::to_text(codec::to_json_value(models::ReviewRequestsView{.requests = review_requests_snapshot()})));
}

namespace {

http::Endpoint plain(http::Reply (*fn)()) {
  return {[fn](http::Request&) { return fn(); }};
}

template <class Query, class Fn>
http::Endpoint with_query(Fn fn, bool blocking) {
  return query_endpoint<Query>(std::move(fn), blocking, 404);
}

template <class Body, class Fn>
http::Endpoint with_body(Fn fn) {
  return {[fn](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<Body>(r);
            if (!body) return std::move(body.error());
            return fn(r, *body);
          },
          http::BodyUse::json};
}

constexpr RouteRow kLife[] = {
    {http::Method::get, models::routes::kLifeMonthsView.path,
     [](const HandlerContext&) { return plain(handle_life_months); }},
    {http::Method::get, models::routes::kLifeYearsView.path,
     [](const HandlerContext&) { return plain(handle_life_years); }},
    {http::Method::get, "/life/people", [](const HandlerContext&) { return plain(handle_life_people); }},
    {http::Method::get, models::routes::kHomeNarrativeView.path,
     [](const HandlerContext&) { return plain(handle_home_narrative); }},
    {http::Method::get, models::routes::kMediaFoldersView.path,
     [](const HandlerContext&) { return plain(handle_media_folders_get); }},
    {http::Method::get, models::routes::kReviewRequestsView.path,
     [](const HandlerContext&) { return plain(handle_review_requests); }},
    {http::Method::get, models::routes::kLifeMonthView.path,
     [](const HandlerContext&) {
       return http::Endpoint{[](http::Request& r) { return handle_life_month_get(r.param("period")); }};
     }},
    {http::Method::get, models::routes::kLifeYearView.path,
     [](const HandlerContext&) {
       return http::Endpoint{[](http::Request& r) { return handle_life_year(r.param("year")); }};
     }},
    {http::Method::put, models::routes::kLifeMonthSave.path,
     [](const HandlerContext&) {
       return with_body<models::MonthEdit>([](http::Request& r, const models::MonthEdit& edit) {
         return handle_life_month_put(r.param("period"), edit);
       });
     }},
    {http::Method::post, models::routes::kPieceClue.path,
     [](const HandlerContext&) {
       return with_body<models::ClueBody>(
           [](http::Request&, const models::ClueBody& body) { return handle_life_pieces_clue(body); });
     }},
    {http::Method::post, "/review/open",
     [](const HandlerContext&) {
       return with_body<ReviewOpenBody>(
           [](http::Request&, const ReviewOpenBody& body) { return handle_review_open(body); });
     },
     http::kDefaultBodyLimit, RoundReach::served},
    {http::Method::get, models::routes::kLifePiecesView.path,
     [](const HandlerContext&) {
       return with_query<models::PeriodQuery>([](const models::PeriodQuery& q) { return handle_life_pieces(q.period); },
                                              true);
     }},
    {http::Method::get, models::routes::kLifePiecesBackView.path,
     [](const HandlerContext&) {
       return with_query<models::PeriodQuery>(
           [](const models::PeriodQuery& q) { return handle_life_pieces_back(q.period); }, true);
     }},
    {http::Method::get, models::routes::kLifeEventsView.path,
     [](const HandlerContext&) {
       return with_query<models::PeriodQuery>([](const models::PeriodQuery& q) { return handle_life_events(q.period); },
                                              true);
     }},
    {http::Method::get, models::routes::kLifeFilmsSettingView.path,
     [](const HandlerContext&) { return plain(handle_life_films_setting_get); }},
    {http::Method::post, models::routes::kFilmSetting.path,
     [](const HandlerContext&) {
       return with_body<models::Setting>(
           [](http::Request&, const models::Setting& s) { return handle_life_films_setting_post(s); });
     }},
    {http::Method::get, models::routes::kLifeOnThisView.path,
     [](const HandlerContext&) {
       return with_query<models::OnThisDayQuery>([](const models::OnThisDayQuery& q) { return handle_life_onthis(q); },
                                                 true);
     }},
    {http::Method::get, models::routes::kEraCandidatesView.path,
     [](const HandlerContext& c) {
       http::Endpoint e{[state = c.state](http::Request&) { return handle_life_era_candidates(state.get()); }};
       e.blocking = true;
       return e;
     }},
    {http::Method::get, "/life/month-timeline",
     [](const HandlerContext&) {
       return with_query<models::MonthTimelineQuery>(
           [](const models::MonthTimelineQuery& q) { return handle_life_month_timeline(q.month); }, true);
     }},
};

}  // namespace

std::span<const RouteRow> life_routes() { return kLife; }

}  // namespace qm::daemon
