// The films of a month: the daemon's film sets with the addresses from
// which the page loads each video and poster (the daemon's own file route on
// the loopback port), the film the person keeps, and whether films are made.
//
//   auto films = month_films_reply("2024-03", vault_root_dir());   // each film with "src", "poster_src", its token
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core/models/film_set.h"
#include "core/models/life_replies.h"
#include "desktop-app/life/life_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// "http://127.0.0.1:<port>/life/films/file?path=<percent-encoded path>".
std::string film_file_address(std::uint16_t port, std::string_view path);
// One film as the page gets it: the daemon's film with `src` and, when it
// has a poster, `poster_src`. With the vault, a film whose file lies inside
// the vault's folders also gets `media_token` (registered for `reviewmedia`:
// the page plays a film only from its own scheme) and, when its poster is a
// picture there, `poster_data`.
PageFilm page_film_reply(const models::FilmView& film, std::uint16_t port,
                         const std::optional<std::filesystem::path>& vault = std::nullopt);
// The month's film sets, each film as page_film_reply gives it.
qm::Result<PageFilms> month_films_reply(std::string_view period,
                                        const std::optional<std::filesystem::path>& vault = std::nullopt);
qm::Result<models::FilmSet> keep_film(std::string_view set, std::string_view film);
qm::Result<FilmsSettingReply> films_setting_reply(std::optional<bool> on);

}  // namespace qm::desktop
