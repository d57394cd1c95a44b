// Records the daemon writes and never reads back: the life films and life
// events replies (`FilmSetView`, `FilmView`, `EventPiece`) and the first-run
// state of the `app status` report (`FirstRunState`).
//
//   std::string body = codec::to_json_text(set_view);     // keys in field order
//   json::Value piece = codec::to_json_value(event);      // keys in byte order
//
// FilmView writes `chat` and `poster` only when present; the path keys are
// always written, null when there is none; a seconds or minutes value that is
// no finite number is written null.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core-lib/codec/describe.h"

namespace qm::models {

struct FilmView {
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
  bool kept = false;
  std::string file_path;
  std::optional<std::string> chat_path;
  std::optional<std::string> poster_path;
  std::string file_abs;
  std::optional<std::string> poster_abs;
};

struct FilmSetView {
  std::string set;
  std::string studio;
  std::string period;
  std::optional<std::string> event;
  std::string title;
  std::vector<FilmView> films;
};

struct EventPiece {
  std::string path;
  std::string title;
  std::optional<std::string> start;
  std::optional<std::string> end;
  std::string period;
  std::string status;
  std::vector<std::string> photos;
  std::string body;
};

namespace first_run {
struct NotStarted {};
struct Waiting {
  std::string question;
  std::optional<std::string> note;
  std::optional<std::string> prompt;
  std::string card;
};
struct Answered {
  std::string card;
};
struct Done {};
}  // namespace first_run

// Where the person is in the first-run flow; written {"state": "...", ...}.
using FirstRunState = std::variant<first_run::NotStarted, first_run::Waiting, first_run::Answered, first_run::Done>;

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::FilmView> = record<models::FilmView>(
    "FilmView", field(&models::FilmView::id, "id"), field(&models::FilmView::title, "title"),
    field(&models::FilmView::audience, "audience"), field(&models::FilmView::style, "style"),
    field(&models::FilmView::language, "language"), field(&models::FilmView::file, "file"),
    field(&models::FilmView::chat, "chat").omit_if_none(), field(&models::FilmView::poster, "poster").omit_if_none(),
    field(&models::FilmView::seconds, "seconds"), field(&models::FilmView::made_with, "made_with"),
    field(&models::FilmView::cost, "cost"), field(&models::FilmView::minutes, "minutes"),
    field(&models::FilmView::note, "note"), field(&models::FilmView::kept, "kept"),
    field(&models::FilmView::file_path, "file_path"), field(&models::FilmView::chat_path, "chat_path"),
    field(&models::FilmView::poster_path, "poster_path"), field(&models::FilmView::file_abs, "file_abs"),
    field(&models::FilmView::poster_abs, "poster_abs"));

template <>
inline constexpr auto describe<models::FilmSetView> = record<models::FilmSetView>(
    "FilmSetView", field(&models::FilmSetView::set, "set"), field(&models::FilmSetView::studio, "studio"),
    field(&models::FilmSetView::period, "period"), field(&models::FilmSetView::event, "event"),
    field(&models::FilmSetView::title, "title"), field(&models::FilmSetView::films, "films"));

template <>
inline constexpr auto describe<models::EventPiece> = record<models::EventPiece>(
    "EventPiece", field(&models::EventPiece::path, "path"), field(&models::EventPiece::title, "title"),
    field(&models::EventPiece::start, "start"), field(&models::EventPiece::end, "end"),
    field(&models::EventPiece::period, "period"), field(&models::EventPiece::status, "status"),
    field(&models::EventPiece::photos, "photos"), field(&models::EventPiece::body, "body"));

template <>
inline constexpr auto describe<models::first_run::Waiting> = record<models::first_run::Waiting>(
    "Waiting", field(&models::first_run::Waiting::question, "question"),
    field(&models::first_run::Waiting::note, "note"), field(&models::first_run::Waiting::prompt, "prompt"),
    field(&models::first_run::Waiting::card, "card"));
template <>
inline constexpr auto describe<models::first_run::Answered> =
    record<models::first_run::Answered>("Answered", field(&models::first_run::Answered::card, "card"));

template <>
inline constexpr auto describe_enum<models::FirstRunState> =
    variants<models::FirstRunState>("FirstRunState", unit_variant<models::first_run::NotStarted>("not_started"),
                                    struct_variant<models::first_run::Waiting>("waiting"),
                                    struct_variant<models::first_run::Answered>("answered"),
                                    unit_variant<models::first_run::Done>("done"))
        .internally_tagged("state");
QM_CODEC_COMPILED_ONCE(models::FilmView);
QM_CODEC_COMPILED_ONCE(models::FilmSetView);
QM_CODEC_COMPILED_ONCE(models::EventPiece);
QM_CODEC_COMPILED_ONCE(models::first_run::Waiting);
QM_CODEC_COMPILED_ONCE(models::first_run::Answered);

}  // namespace qm::codec
