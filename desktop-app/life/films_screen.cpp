#include "desktop-app/life/films_screen.h"

#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/review/review_files.h"
#include "desktop-app/review/review_media.h"
#include "desktop-app/screen_kit/screen_operations.h"
#include "desktop-app/life/life_reads.h"
#include "desktop-app/life/story_months.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

namespace qm::desktop {

std::string film_file_address(std::uint16_t port, std::string_view path) {
  return daemon_url(port, std::string(models::routes::kLifeFilmsFile.path) + "?path=" + percent_encode(path));
}

PageFilm page_film_reply(const models::FilmView& film, std::uint16_t port,
                         const std::optional<std::filesystem::path>& vault) {
  PageFilm out{.film = film, .src = film_file_address(port, film.file_path)};
  if (film.poster_path) out.poster_src = film_file_address(port, *film.poster_path);
  if (!vault) return out;
  if (!film.file_path.empty()) {
    const auto type = media_type_for_link(film.file_path);
    out.media_token = type ? register_review_media(*vault / film.file_path, *type) : std::nullopt;
  }
  if (film.poster_path && !film.poster_path->empty()) out.poster_data = image_data_url(*vault, *film.poster_path);
  return out;
}

qm::Result<PageFilms> month_films_reply(std::string_view period_text,
                                        const std::optional<std::filesystem::path>& vault) {
  auto period = parse_month_key(period_text);
  if (!period) return qm::fail(period.error());
  auto films = daemon_get_query(models::routes::kLifeFilmsView, "period=" + *period);
  if (!films) return qm::fail(std::move(films.error()));
  const auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  PageFilms out{.making = films->making, .on = films->on, .period = films->period};
  for (const models::FilmSetView& set : films->sets) {
    PageFilmSet shown{
        .event = set.event, .period = set.period, .set = set.set, .studio = set.studio, .title = set.title};
    for (const models::FilmView& film : set.films) shown.films.push_back(page_film_reply(film, *port, vault));
    out.sets.push_back(std::move(shown));
  }
  return out;
}

qm::Result<models::FilmSet> keep_film(std::string_view set, std::string_view film) {
  return daemon_post(models::routes::kFilmKeep, models::KeepBody{.set = std::string(set), .film = std::string(film)});
}

qm::Result<FilmsSettingReply> films_setting_reply(std::optional<bool> on) {
  auto setting = on ? daemon_post(models::routes::kFilmSetting, models::Setting{.on = *on})
                    : daemon_get(models::routes::kLifeFilmsSettingView);
  if (!setting) return qm::fail(std::move(setting.error()));
  const auto locale = load_ui_words(std::nullopt);
  return FilmsSettingReply{.body = app_label_of("films_body", locale),
                           .setting = std::move(*setting),
                           .title = app_label_of("films_title", locale)};
}

}  // namespace qm::desktop
