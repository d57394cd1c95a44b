// The daemon's replies of the life archive, which the desktop reads back:
// the life films and life events (`FilmSetView`, `FilmView`, `EventPiece`),
// the life map, the month clues, the photo folders, the home narrative, the
// era candidates and the breadcrumb trails; and the first-run state of the
// `app status` report (`FirstRunState`).
//
//   std::string body = codec::to_json_text(set_view);     // keys in field order
//   json::Value piece = codec::to_json_value(event);      // keys in byte order
//
// FilmView writes `chat` and `poster` only when present; the path keys are
// always written, null when there is none; a seconds or minutes value that is
// no finite number is written null. A reply that carries `ok` writes it true:
// a refusal is the daemon's `{ok: false, error}` and no record. Replies whose
// keys went out sorted declare their fields in byte order, so either writer
// keeps the wire.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/breadcrumb_trail.h"
#include "core/models/config_sources.h"
#include "core/models/done_reply.h"
#include "core/models/life_records.h"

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

// GET /life/films?period=: the month's film sets, in field order.
struct LifeFilms {
  std::string period;
  bool on = true;
  std::vector<FilmSetView> sets;
  bool making = false;
};

// GET /life/events?period=.
struct LifeEvents {
  std::vector<EventPiece> events;
  std::string period;
};

// POST /life/map/sync: how many notes of the life map were written.
struct LifeMapSynced {
  bool ok = true;
  std::uint64_t written = 0;
};

// GET /life/map/view: `screen` is the map's screen record, passed through
// whole (null unless asked for); `svg` is null when nothing could be drawn.
struct LifeMapView {
  bool ok = true;
  std::uint64_t people = 0;
  json::Value screen;
  std::optional<std::string> svg;
};

// One line of a person's log on the life map.
struct PartyLogLine {
  std::string date;
  std::string event;
  std::string what;
};

// One answer to "who is this to you", and the text key of its label.
struct WhoChoice {
  RelationKind key = RelationKind::family;
  std::string label_key;
};

// GET /life/map/person?slug=.
struct LifeMapPerson {
  std::string kind;
  std::vector<PartyLogLine> log;
  std::vector<std::string> months;
  std::string name;
  bool ok = true;
  std::string ring;
  std::string sector;
  std::string slug;
  std::vector<WhoChoice> who;
};

// POST /life/pieces/clue: where the clue was written.
struct ClueSaved {
  bool ok = true;
  std::string path;
};

// One folder the photo search may read: chosen by the person or offered.
struct MediaFolder {
  bool chosen = false;
  bool offered = false;
  std::string path;
};

// GET /media-folders.
struct MediaFoldersView {
  bool chosen_by_person = false;
  std::vector<MediaFolder> folders;
  bool ok = true;
};

// One narrative note of the home screen.
struct NarrativeNote {
  std::string body;
  std::string modified_at;
  std::string path;
};

// GET /home/narrative: each note, null when it is missing or blank.
struct HomeNarrative {
  std::optional<NarrativeNote> current_context;
  std::optional<NarrativeNote> long_horizon;
  std::optional<NarrativeNote> may_need_attention;
  std::optional<NarrativeNote> eras;
  std::optional<NarrativeNote> biography;
  std::string life_dir;
};

// GET /life/era-candidates.
struct EraCandidates {
  std::vector<EraCandidate> eras;
  bool ok = true;
};

// POST /breadcrumbs/sources: the source as saved, its id filled in.
struct TrailSaved {
  bool ok = true;
  BreadcrumbSource source;
};

// POST /breadcrumbs/sources/:id/toggle.
struct TrailToggled {
  bool enabled = false;
  std::string id;
  bool ok = true;
};

// POST /breadcrumbs/sources/:id/remove: how many sources had the id.
struct TrailRemoved {
  bool ok = true;
  std::uint64_t removed = 0;
};

// GET /breadcrumbs/trails.
struct TrailsView {
  bool ok = true;
  std::vector<Trail> trails;
};

// GET /breadcrumbs/trails/setup-note?kind=.
struct TrailSetupNote {
  std::string note;
  bool ok = true;
};

// POST /breadcrumbs/sync: the one source scheduled, null for all of them.
struct TrailSyncScheduled {
  bool ok = true;
  std::optional<std::string> scheduled;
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
  // True while the answer waits for the person's confirmation on this
  // computer (no receipt of theirs proves it); absent otherwise.
  std::optional<bool> needs_confirming;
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
inline constexpr auto describe<models::LifeFilms> = record<models::LifeFilms>(
    "LifeFilms", field(&models::LifeFilms::period, "period"), field(&models::LifeFilms::on, "on"),
    field(&models::LifeFilms::sets, "sets"), field(&models::LifeFilms::making, "making"));
template <>
inline constexpr auto describe<models::LifeEvents> = record<models::LifeEvents>(
    "LifeEvents", field(&models::LifeEvents::events, "events"), field(&models::LifeEvents::period, "period"));
template <>
inline constexpr auto describe<models::LifeMapSynced> = record<models::LifeMapSynced>(
    "LifeMapSynced", field(&models::LifeMapSynced::ok, "ok"), field(&models::LifeMapSynced::written, "written"));
template <>
inline constexpr auto describe<models::LifeMapView> = record<models::LifeMapView>(
    "LifeMapView", field(&models::LifeMapView::ok, "ok"), field(&models::LifeMapView::people, "people"),
    field(&models::LifeMapView::screen, "screen"), field(&models::LifeMapView::svg, "svg"));
template <>
inline constexpr auto describe<models::PartyLogLine> = record<models::PartyLogLine>(
    "PartyLogLine", field(&models::PartyLogLine::date, "date"), field(&models::PartyLogLine::event, "event"),
    field(&models::PartyLogLine::what, "what"));
template <>
inline constexpr auto describe<models::WhoChoice> = record<models::WhoChoice>(
    "WhoChoice", field(&models::WhoChoice::key, "key"), field(&models::WhoChoice::label_key, "label_key"));
template <>
inline constexpr auto describe<models::LifeMapPerson> = record<models::LifeMapPerson>(
    "LifeMapPerson", field(&models::LifeMapPerson::kind, "kind"), field(&models::LifeMapPerson::log, "log"),
    field(&models::LifeMapPerson::months, "months"), field(&models::LifeMapPerson::name, "name"),
    field(&models::LifeMapPerson::ok, "ok"), field(&models::LifeMapPerson::ring, "ring"),
    field(&models::LifeMapPerson::sector, "sector"), field(&models::LifeMapPerson::slug, "slug"),
    field(&models::LifeMapPerson::who, "who"));
template <>
inline constexpr auto describe<models::ClueSaved> = record<models::ClueSaved>("ClueSaved",
                                                                              field(&models::ClueSaved::ok, "ok"),
                                                                              field(&models::ClueSaved::path, "path"));
template <>
inline constexpr auto describe<models::MediaFolder> = record<models::MediaFolder>(
    "MediaFolder", field(&models::MediaFolder::chosen, "chosen"), field(&models::MediaFolder::offered, "offered"),
    field(&models::MediaFolder::path, "path"));
template <>
inline constexpr auto describe<models::MediaFoldersView> = record<models::MediaFoldersView>(
    "MediaFoldersView", field(&models::MediaFoldersView::chosen_by_person, "chosen_by_person"),
    field(&models::MediaFoldersView::folders, "folders"), field(&models::MediaFoldersView::ok, "ok"));
template <>
inline constexpr auto describe<models::NarrativeNote> = record<models::NarrativeNote>(
    "NarrativeNote", field(&models::NarrativeNote::body, "body"),
    field(&models::NarrativeNote::modified_at, "modified_at"), field(&models::NarrativeNote::path, "path"));
template <>
inline constexpr auto describe<models::HomeNarrative> = record<models::HomeNarrative>(
    "HomeNarrative", field(&models::HomeNarrative::current_context, "current_context"),
    field(&models::HomeNarrative::long_horizon, "long_horizon"),
    field(&models::HomeNarrative::may_need_attention, "may_need_attention"),
    field(&models::HomeNarrative::eras, "eras"), field(&models::HomeNarrative::biography, "biography"),
    field(&models::HomeNarrative::life_dir, "life_dir"));
template <>
inline constexpr auto describe<models::EraCandidates> = record<models::EraCandidates>(
    "EraCandidates", field(&models::EraCandidates::eras, "eras"), field(&models::EraCandidates::ok, "ok"));
template <>
inline constexpr auto describe<models::TrailSaved> = record<models::TrailSaved>(
    "TrailSaved", field(&models::TrailSaved::ok, "ok"), field(&models::TrailSaved::source, "source"));
template <>
inline constexpr auto describe<models::TrailToggled> =
    record<models::TrailToggled>("TrailToggled", field(&models::TrailToggled::enabled, "enabled"),
                                 field(&models::TrailToggled::id, "id"), field(&models::TrailToggled::ok, "ok"));
template <>
inline constexpr auto describe<models::TrailRemoved> = record<models::TrailRemoved>(
    "TrailRemoved", field(&models::TrailRemoved::ok, "ok"), field(&models::TrailRemoved::removed, "removed"));
template <>
inline constexpr auto describe<models::TrailsView> = record<models::TrailsView>(
    "TrailsView", field(&models::TrailsView::ok, "ok"), field(&models::TrailsView::trails, "trails"));
template <>
inline constexpr auto describe<models::TrailSetupNote> = record<models::TrailSetupNote>(
    "TrailSetupNote", field(&models::TrailSetupNote::note, "note"), field(&models::TrailSetupNote::ok, "ok"));
template <>
inline constexpr auto describe<models::TrailSyncScheduled> =
    record<models::TrailSyncScheduled>("TrailSyncScheduled", field(&models::TrailSyncScheduled::ok, "ok"),
                                       field(&models::TrailSyncScheduled::scheduled, "scheduled"));

template <>
inline constexpr auto describe<models::first_run::Waiting> = record<models::first_run::Waiting>(
    "Waiting", field(&models::first_run::Waiting::question, "question"),
    field(&models::first_run::Waiting::note, "note"), field(&models::first_run::Waiting::prompt, "prompt"),
    field(&models::first_run::Waiting::card, "card"));
template <>
inline constexpr auto describe<models::first_run::Answered> = record<models::first_run::Answered>(
    "Answered", field(&models::first_run::Answered::card, "card"),
    field(&models::first_run::Answered::needs_confirming, "needs_confirming").omit_if_none());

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
QM_CODEC_COMPILED_ONCE(models::LifeFilms);
QM_CODEC_COMPILED_ONCE(models::LifeEvents);
QM_CODEC_COMPILED_ONCE(models::LifeMapSynced);
QM_CODEC_COMPILED_ONCE(models::LifeMapView);
QM_CODEC_COMPILED_ONCE(models::PartyLogLine);
QM_CODEC_COMPILED_ONCE(models::WhoChoice);
QM_CODEC_COMPILED_ONCE(models::LifeMapPerson);
QM_CODEC_COMPILED_ONCE(models::ClueSaved);
QM_CODEC_COMPILED_ONCE(models::MediaFolder);
QM_CODEC_COMPILED_ONCE(models::MediaFoldersView);
QM_CODEC_COMPILED_ONCE(models::NarrativeNote);
QM_CODEC_COMPILED_ONCE(models::HomeNarrative);
QM_CODEC_COMPILED_ONCE(models::EraCandidates);
QM_CODEC_COMPILED_ONCE(models::TrailSaved);
QM_CODEC_COMPILED_ONCE(models::TrailToggled);
QM_CODEC_COMPILED_ONCE(models::TrailRemoved);
QM_CODEC_COMPILED_ONCE(models::TrailsView);
QM_CODEC_COMPILED_ONCE(models::TrailSetupNote);
QM_CODEC_COMPILED_ONCE(models::TrailSyncScheduled);
QM_CODEC_COMPILED_ONCE(models::first_run::Waiting);
QM_CODEC_COMPILED_ONCE(models::first_run::Answered);

}  // namespace qm::codec
