// A film set: the cuts a studio made of one month (or one life event), kept
// in "films.json" beside the films, and which cut the person kept for each
// audience.
//
//   auto set = codec::read_from_text<FilmSet>(text);   // a film without id or file: unreadable
//   std::string json = codec::to_json_text(*set, json::Layout::pretty);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

struct Film {
  std::string id;
  std::string title;
  std::string audience;
  std::string style;
  std::string language;
  std::string file;
  std::optional<std::string> chat;
  std::optional<std::string> poster;
  double seconds = 0;
  std::string made_with;
  std::string cost;
  double minutes = 0;
  std::string note;
};

struct FilmSet {
  std::string period;
  std::optional<std::string> event;
  std::string title;
  std::vector<Film> films;
  std::map<std::string, std::string> kept;  // audience -> film id
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::Film> = record<models::Film>(
    "Film", field(&models::Film::id, "id"), field(&models::Film::title, "title").defaulted(),
    field(&models::Film::audience, "audience").defaulted(), field(&models::Film::style, "style").defaulted(),
    field(&models::Film::language, "language").defaulted(), field(&models::Film::file, "file"),
    field(&models::Film::chat, "chat").omit_if_none(), field(&models::Film::poster, "poster").omit_if_none(),
    field(&models::Film::seconds, "seconds").defaulted(), field(&models::Film::made_with, "made_with").defaulted(),
    field(&models::Film::cost, "cost").defaulted(), field(&models::Film::minutes, "minutes").defaulted(),
    field(&models::Film::note, "note").defaulted());

template <>
inline constexpr auto describe<models::FilmSet> = record<models::FilmSet>(
    "FilmSet", field(&models::FilmSet::period, "period"), field(&models::FilmSet::event, "event").omit_if_none(),
    field(&models::FilmSet::title, "title").defaulted(), field(&models::FilmSet::films, "films").defaulted(),
    field(&models::FilmSet::kept, "kept").defaulted());

QM_CODEC_COMPILED_ONCE(models::Film);
QM_CODEC_COMPILED_ONCE(models::FilmSet);

}  // namespace qm::codec
