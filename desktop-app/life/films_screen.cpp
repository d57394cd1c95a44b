#include "desktop-app/life/films_screen.h"

#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/review/review_files.h"
#include "desktop-app/review/review_media.h"
#include "desktop-app/screen_kit/screen_operations.h"
#include "desktop-app/life/story_months.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

namespace qm::desktop {

std::string film_file_address(std::uint16_t port, std::string_view path) {
  return daemon_url(port, "/life/films/file?path=" + percent_encode(path));
}

namespace {

// Every film object of the reply's film sets.
template <class Each>
void for_each_film(json::Value& reply, Each each) {
  json::Value* sets = reply.is_object() ? reply.find("sets") : nullptr;
  if (!sets || !sets->is_array()) return;
  for (json::Value& set : sets->as_array()) {
    json::Value* films = set.is_object() ? set.find("films") : nullptr;
    if (!films || !films->is_array()) continue;
    for (json::Value& film : films->as_array()) {
      if (film.is_object()) each(film);
    }
  }
}

std::optional<std::string> film_text_of(const json::Value& film, std::string_view key) {
  const json::Value* value = film.find(key);
  if (!value || !value->is_string() || value->as_string().view().empty()) return std::nullopt;
  return std::string(value->as_string().view());
}

}  // namespace

void add_film_addresses(json::Value& reply, std::uint16_t port) {
  for_each_film(reply, [port](json::Value& film) {
    const json::Value* file = film.find("file_path");
    const json::Value* poster = film.find("poster_path");
    const std::optional<std::string> file_path =
        file && file->is_string() ? std::optional<std::string>(file->as_string().view()) : std::nullopt;
    const std::optional<std::string> poster_path =
        poster && poster->is_string() ? std::optional<std::string>(poster->as_string().view()) : std::nullopt;
    if (poster_path) film["poster_src"] = json::Value(film_file_address(port, *poster_path));
    if (file_path) film["src"] = json::Value(film_file_address(port, *file_path));
  });
}

void add_film_media_tokens(json::Value& reply, const std::filesystem::path& vault) {
  for_each_film(reply, [&vault](json::Value& film) {
    if (auto file = film_text_of(film, "file_path")) {
      const auto type = media_type_for_link(*file);
      auto token = type ? register_review_media(vault / *file, *type) : std::nullopt;
      if (token) film["media_token"] = json::Value(std::move(*token));
    }
    if (auto poster = film_text_of(film, "poster_path")) {
      if (auto data = image_data_url(vault, *poster)) film["poster_data"] = json::Value(std::move(*data));
    }
  });
}

qm::Result<json::Value> month_films(std::string_view period_text) {
  auto period = parse_month_key(period_text);
  if (!period) return qm::fail(period.error());
  auto reply = daemon_get_checked("/life/films?period=" + *period);
  if (!reply) return reply;
  const auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  add_film_addresses(*reply, *port);
  return reply;
}

qm::Result<json::Value> keep_film(std::string_view set, std::string_view film) {
  return lenient_reply(
      daemon_post(models::routes::kFilmKeep, models::KeepBody{.set = std::string(set), .film = std::string(film)}));
}

qm::Result<json::Value> films_setting(std::optional<bool> on) {
  qm::Result<json::Value> reply;
  if (on) {
    reply = lenient_reply(daemon_post(models::routes::kFilmSetting, models::Setting{.on = *on}));
  } else {
    reply = daemon_get_checked(models::routes::kLifeFilmsSettingView.path);
  }
  if (!reply) return reply;
  if (reply->is_null()) *reply = json::Value::object();
  if (!reply->is_object()) return qm::fail(std::string("the daemon's film setting is not readable"));
  const auto locale = load_ui_words(std::nullopt);
  (*reply)["title"] = json::Value(app_label_of("films_title", locale));
  (*reply)["body"] = json::Value(app_label_of("films_body", locale));
  return reply;
}

}  // namespace qm::desktop
