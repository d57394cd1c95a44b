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

json::Value page_film(const models::FilmView& film, std::uint16_t port,
                      const std::optional<std::filesystem::path>& vault) {
  json::Value out = codec::to_json_value(film);
  if (film.poster_path) out["poster_src"] = json::Value(film_file_address(port, *film.poster_path));
  out["src"] = json::Value(film_file_address(port, film.file_path));
  if (!vault) return out;
  if (!film.file_path.empty()) {
    const auto type = media_type_for_link(film.file_path);
    auto token = type ? register_review_media(*vault / film.file_path, *type) : std::nullopt;
    if (token) out["media_token"] = json::Value(std::move(*token));
  }
  if (film.poster_path && !film.poster_path->empty()) {
    if (auto data = image_data_url(*vault, *film.poster_path)) out["poster_data"] = json::Value(std::move(*data));
  }
  return out;
}

qm::Result<json::Value> month_films(std::string_view period_text, const std::optional<std::filesystem::path>& vault) {
  auto period = parse_month_key(period_text);
  if (!period) return qm::fail(period.error());
  auto films = daemon_get_query(models::routes::kLifeFilmsView, "period=" + *period);
  if (!films) return qm::fail(std::move(films.error()));
  const auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  json::Value sets = json::Value::array();
  for (const models::FilmSetView& set : films->sets) {
    json::Value shown = codec::to_json_value(set);
    json::Value list = json::Value::array();
    for (const models::FilmView& film : set.films) list.push_back(page_film(film, *port, vault));
    shown["films"] = std::move(list);
    sets.push_back(std::move(shown));
  }
  json::Value reply = codec::to_json_value(*films);
  reply["sets"] = std::move(sets);
  return reply;
}

qm::Result<json::Value> keep_film(std::string_view set, std::string_view film) {
  return page_json(
      daemon_post(models::routes::kFilmKeep, models::KeepBody{.set = std::string(set), .film = std::string(film)}));
}

qm::Result<json::Value> films_setting(std::optional<bool> on) {
  auto setting = on ? daemon_post(models::routes::kFilmSetting, models::Setting{.on = *on})
                    : daemon_get(models::routes::kLifeFilmsSettingView);
  if (!setting) return qm::fail(std::move(setting.error()));
  json::Value reply = codec::to_json_value(*setting);
  const auto locale = load_ui_words(std::nullopt);
  reply["title"] = json::Value(app_label_of("films_title", locale));
  reply["body"] = json::Value(app_label_of("films_body", locale));
  return reply;
}

}  // namespace qm::desktop
