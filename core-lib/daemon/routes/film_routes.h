// The life films over the daemon's HTTP API: the film sets of a month with
// whether a film of it is still being made, one file of a studio's films
// (a film, its chat copy or poster), and keeping the person's chosen cut.
//
//   http::Reply r = handle_life_films("2026-11");   // {period, on, sets, making}
//
// Files are served only from inside "Media/studios" as the file system
// resolves it; links out of it are refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/life_records.h"

namespace qm::daemon {

std::span<const RouteRow> film_routes();

http::Reply handle_life_films(std::string_view period);
http::Reply handle_life_films_file(std::string_view path);
http::Reply handle_life_films_keep(const models::KeepBody& body);

// "content-type" of a served film file, by its extension alone.
std::string_view film_file_content_type(const std::filesystem::path& file);

}  // namespace qm::daemon
