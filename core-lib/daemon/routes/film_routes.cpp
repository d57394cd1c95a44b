#include "core-lib/daemon/routes/film_routes.h"

#include <cstdint>
#include <ctime>
#include <limits>

#include "codec/codec.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/query_endpoint.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/life/film_sets.h"
#include "core-lib/services/life/life_events.h"
#include "core-lib/services/life/life_notes.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core/models/config_record.h"
#include "core/models/life_replies.h"
#include "core/models/life_story.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

struct FilmFileQuery {
  std::string path;
};

http::Reply plain_text(std::string text, unsigned status) { return http::Reply::text(std::move(text), status); }

std::string today() { return base::local_day_text(base::unix_now()); }

bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

}  // namespace

}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::FilmFileQuery> =
    record<daemon::FilmFileQuery>("FilmFileQuery", field(&daemon::FilmFileQuery::path, "path"));
}  // namespace qm::codec

namespace qm::daemon {

std::string_view film_file_content_type(const fs::path& file) {
  const std::string ext = base::ascii_lower(file.extension().string());
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".mov") return "video/quicktime";
  if (ext == ".mp4" || ext == ".m4v") return "video/mp4";
  return "application/octet-stream";
}

http::Reply handle_life_films(std::string_view period) {
  if (!life::is_month_key(period)) return http::Reply::empty(400);
  auto loaded = config::load_config();
  const bool on = loaded ? loaded->life_films : true;
  const models::AppConfig config = loaded ? *loaded : models::default_app_config();
  const fs::path vault = config.quillmoor_path;
  std::vector<std::string> event_paths;
  for (const models::EventPiece& e : life::list_month_events(vault, models::notes_dir(config), period))
    event_paths.push_back(e.path);
  const models::LifeFilms films{.period = std::string(period),
                                .on = on,
                                .sets = life::list_film_sets(vault, period, event_paths),
                                .making = life::film_in_making(vault, period)};
  return http::Reply::json(codec::to_json_text(films));
}

http::Reply handle_life_films_file(std::string_view path) {
  const fs::path vault = life::life_films_vault_root();
  std::error_code ec;
  const fs::path target = fs::canonical(vault / fs::path(std::string(path)), ec);
  if (ec || vault.empty()) return plain_text("not a studio file", 404);
  const fs::path studios = fs::canonical(life::studios_media_dir(vault), ec);
  if (ec || !inside(target, studios)) return plain_text("not a studio file", 404);
  // The studio folders are a round's to write: the film is read where it
  // was checked to lie, never through a folder swapped for a link since,
  // and a FIFO put in its place is refused, not waited on. It is sent in
  // parts as the client reads, whatever its size.
  auto file = platform::open_regular_file_at_real_path(target);
  if (!file) return plain_text("missing", 404);
  http::Reply reply;
  reply.status = 200;
  reply.file = std::make_shared<platform::OpenRegularFile>(std::move(*file));
  reply.with_header("content-type", std::string(film_file_content_type(target)));
  reply.with_header("cache-control", "no-cache");
  return reply;
}

http::Reply handle_life_films_keep(const models::KeepBody& body) {
  auto kept = life::keep_film(life::life_films_vault_root(), body.set, body.film, today());
  if (!kept) return plain_text(kept.error().message(), 400);
  return http::Reply::json(codec::to_json_text(*kept));
}

namespace {

// A failed walk or read answers 500.
template <class Query, class Fn>
http::Endpoint with_film_query(Fn fn) {
  return query_endpoint<Query>(std::move(fn), true, 500);
}

constexpr RouteRow kFilms[] = {
    {http::Method::get, models::routes::kLifeFilmsView.path,
     [](const HandlerContext&) {
       return with_film_query<models::PeriodQuery>(
           [](const models::PeriodQuery& q) { return handle_life_films(q.period); });
     }},
    {http::Method::get, models::routes::kLifeFilmsFile.path,
     [](const HandlerContext&) {
       return with_film_query<FilmFileQuery>([](const FilmFileQuery& q) { return handle_life_films_file(q.path); });
     }},
    {http::Method::post, models::routes::kFilmKeep.path,
     [](const HandlerContext&) {
       return http::Endpoint{[](http::Request& r) -> http::Reply {
                               auto body = http::read_json_body<models::KeepBody>(r);
                               if (!body) return std::move(body.error());
                               return handle_life_films_keep(*body);
                             },
                             http::BodyUse::json};
     }},
};

}  // namespace

std::span<const RouteRow> film_routes() { return kFilms; }

}  // namespace qm::daemon
