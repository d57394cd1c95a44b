// The films of a month: the daemon's film sets with the addresses from
// which the page loads each video and poster (the daemon's own file route on
// the loopback port), the film the person keeps, and whether films are made.
//
//   auto films = month_films("2024-03");   // each film with "src" and "poster_src"
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/codec/json_value.h"
#include "platform/error.h"

namespace qm::desktop {

// "http://127.0.0.1:<port>/life/films/file?path=<percent-encoded path>".
std::string film_file_address(std::uint16_t port, std::string_view path);
// Sets `src` and `poster_src` on every film of the reply's sets.
void add_film_addresses(json::Value& reply, std::uint16_t port);

// The page plays a film only from its own scheme: every film whose file lies
// inside the vault's folders gets `media_token` (registered for
// `reviewmedia`) and, when its poster is a picture there, `poster_data`.
void add_film_media_tokens(json::Value& reply, const std::filesystem::path& vault);
qm::Result<json::Value> month_films(std::string_view period);
qm::Result<json::Value> keep_film(std::string_view set, std::string_view film);
qm::Result<json::Value> films_setting(std::optional<bool> on);

}  // namespace qm::desktop
