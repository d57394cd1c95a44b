// The film sets of the life story: the "films.json" files that studios write
// under "Media/studios", listed for a month as views for the desktop
// application, whether a film of a month is still being made, and keeping
// the person's chosen cut.
//
//   auto sets = list_film_sets(vault, "2026-11", event_paths);
//   auto kept = keep_film(vault, "Media/studios/memories/nov/films.json", "b", "2026-12-15");
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/film_set.h"
#include "core/models/life_replies.h"
#include "platform/error.h"

namespace qm::life {

// <vault>/Media/studios
std::filesystem::path studios_media_dir(const std::filesystem::path& vault_root);
// The first folder below the studios media folder that holds `path`.
std::optional<std::string> films_file_studio(const std::filesystem::path& vault_root,
                                             const std::filesystem::path& path);

std::string film_language_label(const models::Film& film);
std::string film_made_with_label(const models::Film& film);
models::FilmView build_film_view(const models::Film& film, const std::filesystem::path& films_folder,
                                 const std::map<std::string, std::string>& kept,
                                 const std::filesystem::path& vault_root);
Result<std::string> write_film_set_json(const models::FilmSet& set);

// The configured vault root; empty when none is set up.
std::filesystem::path life_films_vault_root();

struct FilmSetEntry {
  std::filesystem::path file;
  std::string studio;
  models::FilmSet set;
};

// The film sets of the period, or of one of its events, as views; the
// answered review cards about a set's films fill audiences that have no
// kept cut yet.
std::vector<models::FilmSetView> build_film_set_view(const std::filesystem::path& vault_root, std::string_view period,
                                                     const std::vector<std::string>& events,
                                                     std::vector<FilmSetEntry> entries);

std::vector<models::FilmSetView> list_film_sets(const std::filesystem::path& vault_root, std::string_view period,
                                                const std::vector<std::string>& event_paths);
bool film_in_making(const std::filesystem::path& vault_root, std::string_view period);
Result<models::FilmSet> keep_film(const std::filesystem::path& vault_root, std::string_view set, std::string_view film,
                                  std::string_view today);

}  // namespace qm::life
