// Records of the life story over the HTTP API: the era candidates that GET
// /life/era-candidates lists and the era a person picks from them (`EraRef`),
// the kinds of life pieces, and the request bodies of the life-map, month,
// clue and film routes. Request bodies are only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// One era the daemon proposes; written, never read.
struct EraCandidate {
  std::string slug;
  std::string name;
  std::string date_start;
  std::string date_end;
  std::uint64_t photo_count = 0;
  std::vector<std::string> top_places;
  std::vector<std::string> top_people;
  friend bool operator==(const EraCandidate&, const EraCandidate&) = default;
};

// An era as the person picked it: a candidate less its photo count.
struct EraRef {
  std::string slug;
  std::string name;
  std::string date_start;
  std::string date_end;
  std::vector<std::string> top_places;
  std::vector<std::string> top_people;
  friend bool operator==(const EraRef&, const EraRef&) = default;
};

// The span a piece of the life story covers.
enum class PieceKind { life, era, decade, year, rolling, quarter, month, week, day, span };

// What someone on the life map is to the person.
enum class RelationKind { family, close, friend_, colleague, neighbour, acquaintance };

// POST /life/map/say.
struct SayBody {
  std::string slug;
  RelationKind who = RelationKind::family;
  std::string words;
  friend bool operator==(const SayBody&, const SayBody&) = default;
};

// POST /life/pieces/clue: `period` is an era id ("era-...") or a period key.
struct ClueBody {
  std::string period;
  std::string text;
  friend bool operator==(const ClueBody&, const ClueBody&) = default;
};

// PUT /life/months/:period.
struct MonthEdit {
  std::string body;
  friend bool operator==(const MonthEdit&, const MonthEdit&) = default;
};

// POST /life/films/keep.
struct KeepBody {
  std::string set;
  std::string film;
  friend bool operator==(const KeepBody&, const KeepBody&) = default;
};

// POST /life/films/setting: the life-films switch.
struct Setting {
  bool on = false;
  friend bool operator==(const Setting&, const Setting&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::EraCandidate> = record<models::EraCandidate>(
    "EraCandidate", field(&models::EraCandidate::slug, "slug"), field(&models::EraCandidate::name, "name"),
    field(&models::EraCandidate::date_start, "date_start"), field(&models::EraCandidate::date_end, "date_end"),
    field(&models::EraCandidate::photo_count, "photo_count"), field(&models::EraCandidate::top_places, "top_places"),
    field(&models::EraCandidate::top_people, "top_people"));
template <>
inline constexpr auto describe<models::EraRef> = record<models::EraRef>(
    "EraRef", field(&models::EraRef::slug, "slug"), field(&models::EraRef::name, "name"),
    field(&models::EraRef::date_start, "date_start"), field(&models::EraRef::date_end, "date_end"),
    field(&models::EraRef::top_places, "top_places").defaulted(),
    field(&models::EraRef::top_people, "top_people").defaulted());
template <>
inline constexpr auto describe_enum<models::PieceKind> = enumeration<models::PieceKind>(
    "PieceKind", word(models::PieceKind::life, "life"), word(models::PieceKind::era, "era"),
    word(models::PieceKind::decade, "decade"), word(models::PieceKind::year, "year"),
    word(models::PieceKind::rolling, "rolling"), word(models::PieceKind::quarter, "quarter"),
    word(models::PieceKind::month, "month"), word(models::PieceKind::week, "week"), word(models::PieceKind::day, "day"),
    word(models::PieceKind::span, "span"));
template <>
inline constexpr auto describe_enum<models::RelationKind> = enumeration<models::RelationKind>(
    "RelationKind", word(models::RelationKind::family, "family"), word(models::RelationKind::close, "close"),
    word(models::RelationKind::friend_, "friend"), word(models::RelationKind::colleague, "colleague"),
    word(models::RelationKind::neighbour, "neighbour"), word(models::RelationKind::acquaintance, "acquaintance"));
template <>
inline constexpr auto describe<models::SayBody> =
    record<models::SayBody>("SayBody", field(&models::SayBody::slug, "slug"), field(&models::SayBody::who, "who"),
                            field(&models::SayBody::words, "words").defaulted());
template <>
inline constexpr auto describe<models::ClueBody> = record<models::ClueBody>("ClueBody",
                                                                            field(&models::ClueBody::period, "period"),
                                                                            field(&models::ClueBody::text, "text"));
template <>
inline constexpr auto describe<models::MonthEdit> = record<models::MonthEdit>("MonthEdit",
                                                                              field(&models::MonthEdit::body, "body"));
template <>
inline constexpr auto describe<models::KeepBody> = record<models::KeepBody>("KeepBody",
                                                                            field(&models::KeepBody::set, "set"),
                                                                            field(&models::KeepBody::film, "film"));
template <>
inline constexpr auto describe<models::Setting> = record<models::Setting>("Setting", field(&models::Setting::on, "on"));
QM_CODEC_COMPILED_ONCE(models::EraCandidate);
QM_CODEC_COMPILED_ONCE(models::EraRef);
QM_CODEC_COMPILED_ONCE(models::SayBody);
QM_CODEC_COMPILED_ONCE(models::ClueBody);
QM_CODEC_COMPILED_ONCE(models::MonthEdit);
QM_CODEC_COMPILED_ONCE(models::KeepBody);
QM_CODEC_COMPILED_ONCE(models::Setting);

}  // namespace qm::codec
