// The replies of the growth-map screens as records: the map view (its
// drawing, the panels of each view and the radar's bets), a party's detail
// view and the map home. The codec writes them; the page reads these keys
// and no others. Fields are declared in the byte order of their keys, the
// order the page has always received them in; a field that is absent in
// some replies (not null) is marked to be left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "desktop-app/screen_kit/reply_record.h"
#include "desktop-app/screen_kit/screen_records.h"

namespace qm::desktop {

// ---- Shared pieces ----

// A chip of a row of choices; the first of a row ("everyone") has no key.
struct ChoiceChip {
  std::optional<std::string> key;
  std::string label;
  bool on = false;
};
struct CheckBox {
  std::string label;
  bool on = false;
};

// ---- The commitments board ----

struct BoardDue {
  std::optional<std::string> do_not_contact;
  std::string due_text, file, next_step, owner_key, owner_label;
  std::vector<std::string> slugs;
  std::string title;
};
struct BoardMove {
  std::optional<std::string> because;
  bool inward = false;
  std::string line, slug;
};
struct BoardStuck {
  std::string slug, text;
};
struct BoardHorizon {
  std::vector<BoardDue> future;
  std::string horizon, label;
  std::vector<BoardMove> past;
  std::vector<BoardStuck> stuck;
};
struct BoardPerson {
  std::optional<std::string> ask_for_one, from_deal;
  std::string last_touch, name;
  std::optional<std::string> next_step;
  bool overdue = false;
  std::string ring_name, slug;
  std::optional<std::string> talk;
  std::string when, when_text;
};
struct BoardHeads {
  std::string future, now, past;
};
struct BoardModes {
  std::string by_date, everyone;
};
struct BoardPanels {
  std::map<std::string, std::string> asks;  // by party: the words of "ask for the next step"
  std::vector<BoardHorizon> by_date;
  std::vector<BoardPerson> everyone;
  std::optional<std::string> everyone_empty;
  BoardHeads heads;
  BoardModes modes;
};

// ---- The stages ----

struct StageTag {
  std::optional<std::string> help;
  std::string key, label;
};
struct StageRow {
  bool late = false;
  std::string name;
  bool needs_you = false;
  std::optional<std::string> next;
  std::string slug, sub;
  std::vector<StageTag> tags;
  std::optional<bool> talk;  // none: not said
};
struct StageCountReply {
  std::optional<std::uint64_t> n;  // none while unknown
  std::string state;
};
struct StageReply {
  double bar = 0;
  StageCountReply count;
  std::string count_label;
  std::vector<std::string> events;
  std::optional<std::string> hint;
  std::optional<std::uint64_t> more_not_named;
  std::optional<std::string> more_not_named_text;
  std::uint64_t moved_in = 0;
  std::optional<std::string> moved_in_text;
  std::string name;
  std::vector<std::string> not_counted;
  std::optional<std::string> not_counted_text;
  std::int64_t ring = 0;
  std::vector<StageRow> rows;
};
struct StagesPanels {
  std::string footer;
  std::vector<ChoiceChip> kinds, sectors;
  std::vector<StageReply> stages;
};

// ---- The radar ----

struct RadarControls {
  CheckBox inner;
  std::vector<ChoiceChip> kinds;
  CheckBox who_pays;
};
struct OpenSector {
  std::string label, sector;
};
struct RadarInspector {
  std::optional<AskAbout> ask;
  std::optional<std::string> detail;
  std::string kind;  // "market", "cell" or "hint"
  std::optional<OpenSector> open_sector;
  std::string title;
};
struct RadarProblems {
  std::vector<std::string> lines;
  std::string title, toggle;
};
struct SectorButton {
  std::string sector, sub, title;
  bool unknown = false;
  std::string value;
};
struct RadarMove {
  std::optional<std::string> because;
  std::string change;
  std::optional<std::string> cite;
  std::string initials;
  bool inward = false;
  std::string name, slug;
};
struct MovedHeading {
  std::string tail, title;
};
struct RadarSide {
  json::Value flow;  // not drawn yet: always null
  std::vector<RadarMove> moves;
  MovedHeading moved;
  std::optional<std::string> nobody_moved;
  json::Value sources;  // not drawn yet: always null
};
struct RadarPanels {
  RadarControls controls;
  RadarInspector inspector;
  std::optional<RadarProblems> problems;
  std::vector<SectorButton> sector_buttons;
  RadarSide side;
};

// ---- The paths and the timeline ----

struct NetworkPanels {
  std::string hint, legend;
  CheckBox show_archived, show_people;
};
struct LifelinesPanels {
  CheckBox show_people;
};

using MapPanels = std::variant<RadarPanels, StagesPanels, BoardPanels, NetworkPanels, LifelinesPanels>;

// ---- The radar's bets ----

struct BetRow {
  bool due = false;
  std::string file, path, slug, title, when;
};
struct BetSector {
  std::vector<BetRow> bets;
  std::optional<std::string> empty;
  std::string sector, sector_title;
  std::optional<std::string> standing, standing_label;
};
struct BetsPanel {
  std::string heading;
  std::optional<std::string> note;
  std::vector<BetSector> rows;
};

// ---- The view ----

struct MapViewReply {
  std::optional<BetsPanel> bets;    // the radar's only
  std::optional<MapPanels> panels;  // none for a view without panels or an unreadable map
  std::optional<std::string> svg;   // none for a view drawn by the page
};
// The view of a vault without maps: nothing to draw, and nothing more.
struct MapViewNoMaps {
  std::optional<std::string> svg;
};

// A map view's reply: the view, or for a vault without maps nothing to draw.
using MapViewAnswer = std::variant<MapViewReply, MapViewNoMaps>;

// ---- A party ----

struct PartyFact {
  std::string label, value;
};
struct PartyLogRow {
  std::string date, event, source, text;
};
struct PartyPathStep {
  bool here = false;
  std::string name;
  bool passed = false;
};
struct MapPartyReply {
  AskAbout ask;
  std::string back, eyebrow;
  std::vector<PartyFact> facts;
  std::optional<std::vector<PartyLogRow>> log;  // none without a recorded reason
  std::string log_title, name, nothing_logged;
  std::vector<PartyPathStep> path;
  std::string slug;
};
// Null, for a vault without maps, an unreadable map or an unknown party.
struct NoParty {};
using MapPartyAnswer = std::variant<MapPartyReply, NoParty>;

// ---- The map home ----

struct HomeFromStudio {
  std::string key, line, name, slug;
};
struct HomeHeadline {
  bool ask = false;
  std::string ask_words, button, title;
};
// A map's idle line and a quiet studio's: one list, two shapes.
struct HomeMapIdle {
  std::optional<std::string> action, action_label;
  std::string line, name;
  bool paused = false, running = false;
  std::string slug;
  std::optional<std::int64_t> when_unix;
};
struct HomeStudioIdle {
  std::string line, name;
  bool running = false;
  std::string studio;
};
using HomeIdleLine = std::variant<HomeMapIdle, HomeStudioIdle>;
struct HomeMapName {
  std::string name, slug;
};
struct HomeProgress {
  std::optional<std::int64_t> moved_at;
  std::optional<std::string> now;
  std::optional<std::int64_t> started_at;
};
struct HomeRoundMessage {
  std::string kind, line;
};
struct HomeRound {
  std::vector<HomeRoundMessage> messages;
  std::string no_transcript;
  std::optional<std::string> now;
  std::string session;
  std::optional<std::string> timing;
  std::string title;
  bool transcript = false;
};
struct HomeRoundPanel {
  std::string last_messages, nothing;
  std::vector<HomeRound> rounds;
};
struct HomeStudioRow {
  std::uint64_t cards = 0;
  std::string key;
  std::optional<std::string> line;  // the strategy studio's only
  std::string name;
  std::optional<bool> strategy;  // present (true) for the strategy studio only
  std::string title;
};
struct HomeViewTab {
  std::string key, label;
};
struct MapHomeReply {
  std::string activity;
  std::optional<std::int64_t> asked_at;
  std::vector<HomeFromStudio> from_studios;
  std::optional<HomeHeadline> headline;
  std::string home_view;
  std::vector<HomeIdleLine> idle;
  std::string idle_heading;
  std::optional<std::string> map;
  std::vector<HomeMapName> map_names;
  std::vector<std::string> maps;
  std::optional<std::string> name, page_line;
  std::optional<std::int64_t> page_when_unix;
  std::string pause_help, pause_label;
  std::optional<std::string> paused;  // the hold's state
  bool paused_map = false;
  std::string paused_note;
  std::optional<std::string> placeholder;
  std::optional<HomeProgress> progress;
  std::string progress_heading;
  std::optional<HomeRoundPanel> progress_rounds;
  std::optional<std::string> quiet_since;
  std::string resume_label;
  std::optional<bool> running;
  bool shows_reply = false;
  std::string starting_label;
  std::vector<HomeStudioRow> studios;
  std::string to_placeholder, to_sent, to_speak, update_ask, update_button;
  std::optional<std::vector<HomeViewTab>> views;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::ChoiceChip> =
    record<desktop::ChoiceChip>("ChoiceChip", QM_REPLY_FIELD(desktop::ChoiceChip, key),
                                QM_REPLY_FIELD(desktop::ChoiceChip, label), QM_REPLY_FIELD(desktop::ChoiceChip, on));
template <>
inline constexpr auto describe<desktop::CheckBox> = record<desktop::CheckBox>("CheckBox",
                                                                              QM_REPLY_FIELD(desktop::CheckBox, label),
                                                                              QM_REPLY_FIELD(desktop::CheckBox, on));

template <>
inline constexpr auto describe<desktop::BoardDue> = record<desktop::BoardDue>(
    "BoardDue", QM_REPLY_FIELD(desktop::BoardDue, do_not_contact), QM_REPLY_FIELD(desktop::BoardDue, due_text),
    QM_REPLY_FIELD(desktop::BoardDue, file), QM_REPLY_FIELD(desktop::BoardDue, next_step),
    QM_REPLY_FIELD(desktop::BoardDue, owner_key), QM_REPLY_FIELD(desktop::BoardDue, owner_label),
    QM_REPLY_FIELD(desktop::BoardDue, slugs), QM_REPLY_FIELD(desktop::BoardDue, title));
template <>
inline constexpr auto describe<desktop::BoardMove> = record<desktop::BoardMove>(
    "BoardMove", QM_REPLY_FIELD(desktop::BoardMove, because), QM_REPLY_FIELD(desktop::BoardMove, inward),
    QM_REPLY_FIELD(desktop::BoardMove, line), QM_REPLY_FIELD(desktop::BoardMove, slug));
template <>
inline constexpr auto describe<desktop::BoardStuck> = record<desktop::BoardStuck>(
    "BoardStuck", QM_REPLY_FIELD(desktop::BoardStuck, slug), QM_REPLY_FIELD(desktop::BoardStuck, text));
template <>
inline constexpr auto describe<desktop::BoardHorizon> = record<desktop::BoardHorizon>(
    "BoardHorizon", QM_REPLY_FIELD(desktop::BoardHorizon, future), QM_REPLY_FIELD(desktop::BoardHorizon, horizon),
    QM_REPLY_FIELD(desktop::BoardHorizon, label), QM_REPLY_FIELD(desktop::BoardHorizon, past),
    QM_REPLY_FIELD(desktop::BoardHorizon, stuck));
template <>
inline constexpr auto describe<desktop::BoardPerson> = record<desktop::BoardPerson>(
    "BoardPerson", QM_REPLY_FIELD(desktop::BoardPerson, ask_for_one), QM_REPLY_FIELD(desktop::BoardPerson, from_deal),
    QM_REPLY_FIELD(desktop::BoardPerson, last_touch), QM_REPLY_FIELD(desktop::BoardPerson, name),
    QM_REPLY_FIELD(desktop::BoardPerson, next_step), QM_REPLY_FIELD(desktop::BoardPerson, overdue),
    QM_REPLY_FIELD(desktop::BoardPerson, ring_name), QM_REPLY_FIELD(desktop::BoardPerson, slug),
    QM_REPLY_FIELD(desktop::BoardPerson, talk), QM_REPLY_FIELD(desktop::BoardPerson, when),
    QM_REPLY_FIELD(desktop::BoardPerson, when_text));
template <>
inline constexpr auto describe<desktop::BoardHeads> =
    record<desktop::BoardHeads>("BoardHeads", QM_REPLY_FIELD(desktop::BoardHeads, future),
                                QM_REPLY_FIELD(desktop::BoardHeads, now), QM_REPLY_FIELD(desktop::BoardHeads, past));
template <>
inline constexpr auto describe<desktop::BoardModes> = record<desktop::BoardModes>(
    "BoardModes", QM_REPLY_FIELD(desktop::BoardModes, by_date), QM_REPLY_FIELD(desktop::BoardModes, everyone));
template <>
inline constexpr auto describe<desktop::BoardPanels> = record<desktop::BoardPanels>(
    "BoardPanels", QM_REPLY_FIELD(desktop::BoardPanels, asks), QM_REPLY_FIELD(desktop::BoardPanels, by_date),
    QM_REPLY_FIELD(desktop::BoardPanels, everyone), QM_REPLY_FIELD(desktop::BoardPanels, everyone_empty),
    QM_REPLY_FIELD(desktop::BoardPanels, heads), QM_REPLY_FIELD(desktop::BoardPanels, modes));

template <>
inline constexpr auto describe<desktop::StageTag> = record<desktop::StageTag>("StageTag",
                                                                              QM_REPLY_FIELD(desktop::StageTag, help),
                                                                              QM_REPLY_FIELD(desktop::StageTag, key),
                                                                              QM_REPLY_FIELD(desktop::StageTag, label));
template <>
inline constexpr auto describe<desktop::StageRow> = record<desktop::StageRow>(
    "StageRow", QM_REPLY_FIELD(desktop::StageRow, late), QM_REPLY_FIELD(desktop::StageRow, name),
    QM_REPLY_FIELD(desktop::StageRow, needs_you), QM_REPLY_FIELD(desktop::StageRow, next),
    QM_REPLY_FIELD(desktop::StageRow, slug), QM_REPLY_FIELD(desktop::StageRow, sub),
    QM_REPLY_FIELD(desktop::StageRow, tags), QM_REPLY_FIELD(desktop::StageRow, talk));
template <>
inline constexpr auto describe<desktop::StageCountReply> = record<desktop::StageCountReply>(
    "StageCountReply", QM_REPLY_FIELD(desktop::StageCountReply, n), QM_REPLY_FIELD(desktop::StageCountReply, state));
template <>
inline constexpr auto describe<desktop::StageReply> = record<desktop::StageReply>(
    "StageReply", QM_REPLY_FIELD(desktop::StageReply, bar), QM_REPLY_FIELD(desktop::StageReply, count),
    QM_REPLY_FIELD(desktop::StageReply, count_label), QM_REPLY_FIELD(desktop::StageReply, events),
    QM_REPLY_FIELD(desktop::StageReply, hint), QM_REPLY_FIELD(desktop::StageReply, more_not_named),
    QM_REPLY_FIELD(desktop::StageReply, more_not_named_text), QM_REPLY_FIELD(desktop::StageReply, moved_in),
    QM_REPLY_FIELD(desktop::StageReply, moved_in_text), QM_REPLY_FIELD(desktop::StageReply, name),
    QM_REPLY_FIELD(desktop::StageReply, not_counted), QM_REPLY_FIELD(desktop::StageReply, not_counted_text),
    QM_REPLY_FIELD(desktop::StageReply, ring), QM_REPLY_FIELD(desktop::StageReply, rows));
template <>
inline constexpr auto describe<desktop::StagesPanels> = record<desktop::StagesPanels>(
    "StagesPanels", QM_REPLY_FIELD(desktop::StagesPanels, footer), QM_REPLY_FIELD(desktop::StagesPanels, kinds),
    QM_REPLY_FIELD(desktop::StagesPanels, sectors), QM_REPLY_FIELD(desktop::StagesPanels, stages));

template <>
inline constexpr auto describe<desktop::RadarControls> = record<desktop::RadarControls>(
    "RadarControls", QM_REPLY_FIELD(desktop::RadarControls, inner), QM_REPLY_FIELD(desktop::RadarControls, kinds),
    QM_REPLY_FIELD(desktop::RadarControls, who_pays));
template <>
inline constexpr auto describe<desktop::OpenSector> = record<desktop::OpenSector>(
    "OpenSector", QM_REPLY_FIELD(desktop::OpenSector, label), QM_REPLY_FIELD(desktop::OpenSector, sector));
template <>
inline constexpr auto describe<desktop::RadarInspector> = record<desktop::RadarInspector>(
    "RadarInspector", QM_REPLY_FIELD(desktop::RadarInspector, ask), QM_REPLY_FIELD(desktop::RadarInspector, detail),
    QM_REPLY_FIELD(desktop::RadarInspector, kind), QM_REPLY_FIELD(desktop::RadarInspector, open_sector),
    QM_REPLY_FIELD(desktop::RadarInspector, title));
template <>
inline constexpr auto describe<desktop::RadarProblems> = record<desktop::RadarProblems>(
    "RadarProblems", QM_REPLY_FIELD(desktop::RadarProblems, lines), QM_REPLY_FIELD(desktop::RadarProblems, title),
    QM_REPLY_FIELD(desktop::RadarProblems, toggle));
template <>
inline constexpr auto describe<desktop::SectorButton> = record<desktop::SectorButton>(
    "SectorButton", QM_REPLY_FIELD(desktop::SectorButton, sector), QM_REPLY_FIELD(desktop::SectorButton, sub),
    QM_REPLY_FIELD(desktop::SectorButton, title), QM_REPLY_FIELD(desktop::SectorButton, unknown),
    QM_REPLY_FIELD(desktop::SectorButton, value));
template <>
inline constexpr auto describe<desktop::RadarMove> =
    record<desktop::RadarMove>("RadarMove", QM_REPLY_FIELD(desktop::RadarMove, because),
                               QM_REPLY_FIELD(desktop::RadarMove, change), QM_REPLY_FIELD(desktop::RadarMove, cite),
                               QM_REPLY_FIELD(desktop::RadarMove, initials), QM_REPLY_FIELD(desktop::RadarMove, inward),
                               QM_REPLY_FIELD(desktop::RadarMove, name), QM_REPLY_FIELD(desktop::RadarMove, slug));
template <>
inline constexpr auto describe<desktop::MovedHeading> = record<desktop::MovedHeading>(
    "MovedHeading", QM_REPLY_FIELD(desktop::MovedHeading, tail), QM_REPLY_FIELD(desktop::MovedHeading, title));
template <>
inline constexpr auto describe<desktop::RadarSide> = record<desktop::RadarSide>(
    "RadarSide", QM_REPLY_FIELD(desktop::RadarSide, flow), QM_REPLY_FIELD(desktop::RadarSide, moves),
    QM_REPLY_FIELD(desktop::RadarSide, moved), QM_REPLY_FIELD(desktop::RadarSide, nobody_moved),
    QM_REPLY_FIELD(desktop::RadarSide, sources));
template <>
inline constexpr auto describe<desktop::RadarPanels> = record<desktop::RadarPanels>(
    "RadarPanels", QM_REPLY_FIELD(desktop::RadarPanels, controls), QM_REPLY_FIELD(desktop::RadarPanels, inspector),
    QM_REPLY_FIELD(desktop::RadarPanels, problems), QM_REPLY_FIELD(desktop::RadarPanels, sector_buttons),
    QM_REPLY_FIELD(desktop::RadarPanels, side));

template <>
inline constexpr auto describe<desktop::NetworkPanels> = record<desktop::NetworkPanels>(
    "NetworkPanels", QM_REPLY_FIELD(desktop::NetworkPanels, hint), QM_REPLY_FIELD(desktop::NetworkPanels, legend),
    QM_REPLY_FIELD(desktop::NetworkPanels, show_archived), QM_REPLY_FIELD(desktop::NetworkPanels, show_people));
template <>
inline constexpr auto describe<desktop::LifelinesPanels> =
    record<desktop::LifelinesPanels>("LifelinesPanels", QM_REPLY_FIELD(desktop::LifelinesPanels, show_people));
template <>
inline constexpr auto describe_enum<desktop::MapPanels> =
    variants<desktop::MapPanels>("MapPanels", struct_variant<desktop::RadarPanels>("map"),
                                 struct_variant<desktop::StagesPanels>("stages"),
                                 struct_variant<desktop::BoardPanels>("board"),
                                 struct_variant<desktop::NetworkPanels>("network"),
                                 struct_variant<desktop::LifelinesPanels>("lifelines"))
        .untagged();

template <>
inline constexpr auto describe<desktop::BetRow> =
    record<desktop::BetRow>("BetRow", QM_REPLY_FIELD(desktop::BetRow, due), QM_REPLY_FIELD(desktop::BetRow, file),
                            QM_REPLY_FIELD(desktop::BetRow, path), QM_REPLY_FIELD(desktop::BetRow, slug),
                            QM_REPLY_FIELD(desktop::BetRow, title), QM_REPLY_FIELD(desktop::BetRow, when));
template <>
inline constexpr auto describe<desktop::BetSector> = record<desktop::BetSector>(
    "BetSector", QM_REPLY_FIELD(desktop::BetSector, bets), QM_REPLY_FIELD(desktop::BetSector, empty),
    QM_REPLY_FIELD(desktop::BetSector, sector), QM_REPLY_FIELD(desktop::BetSector, sector_title),
    QM_REPLY_FIELD(desktop::BetSector, standing), QM_REPLY_FIELD(desktop::BetSector, standing_label));
template <>
inline constexpr auto describe<desktop::BetsPanel> =
    record<desktop::BetsPanel>("BetsPanel", QM_REPLY_FIELD(desktop::BetsPanel, heading),
                               QM_REPLY_FIELD(desktop::BetsPanel, note), QM_REPLY_FIELD(desktop::BetsPanel, rows));

template <>
inline constexpr auto describe<desktop::MapViewReply> = record<desktop::MapViewReply>(
    "MapViewReply", QM_REPLY_FIELD(desktop::MapViewReply, bets), QM_REPLY_FIELD(desktop::MapViewReply, panels),
    QM_REPLY_FIELD(desktop::MapViewReply, svg));
template <>
inline constexpr auto describe<desktop::MapViewNoMaps> =
    record<desktop::MapViewNoMaps>("MapViewNoMaps", QM_REPLY_FIELD(desktop::MapViewNoMaps, svg));

template <>
inline constexpr auto describe_enum<desktop::MapViewAnswer> =
    variants<desktop::MapViewAnswer>("MapViewAnswer", struct_variant<desktop::MapViewReply>("view"),
                                     struct_variant<desktop::MapViewNoMaps>("no_maps"))
        .untagged();

template <>
inline constexpr auto describe<desktop::PartyFact> = record<desktop::PartyFact>(
    "PartyFact", QM_REPLY_FIELD(desktop::PartyFact, label), QM_REPLY_FIELD(desktop::PartyFact, value));
template <>
inline constexpr auto describe<desktop::PartyLogRow> = record<desktop::PartyLogRow>(
    "PartyLogRow", QM_REPLY_FIELD(desktop::PartyLogRow, date), QM_REPLY_FIELD(desktop::PartyLogRow, event),
    QM_REPLY_FIELD(desktop::PartyLogRow, source), QM_REPLY_FIELD(desktop::PartyLogRow, text));
template <>
inline constexpr auto describe<desktop::PartyPathStep> = record<desktop::PartyPathStep>(
    "PartyPathStep", QM_REPLY_FIELD(desktop::PartyPathStep, here), QM_REPLY_FIELD(desktop::PartyPathStep, name),
    QM_REPLY_FIELD(desktop::PartyPathStep, passed));
template <>
inline constexpr auto describe<desktop::MapPartyReply> = record<desktop::MapPartyReply>(
    "MapPartyReply", QM_REPLY_FIELD(desktop::MapPartyReply, ask), QM_REPLY_FIELD(desktop::MapPartyReply, back),
    QM_REPLY_FIELD(desktop::MapPartyReply, eyebrow), QM_REPLY_FIELD(desktop::MapPartyReply, facts),
    QM_REPLY_FIELD(desktop::MapPartyReply, log), QM_REPLY_FIELD(desktop::MapPartyReply, log_title),
    QM_REPLY_FIELD(desktop::MapPartyReply, name), QM_REPLY_FIELD(desktop::MapPartyReply, nothing_logged),
    QM_REPLY_FIELD(desktop::MapPartyReply, path), QM_REPLY_FIELD(desktop::MapPartyReply, slug));

template <>
inline constexpr auto describe_enum<desktop::MapPartyAnswer> =
    variants<desktop::MapPartyAnswer>("MapPartyAnswer", struct_variant<desktop::MapPartyReply>("party"),
                                      unit_variant<desktop::NoParty>("none"))
        .untagged();

template <>
inline constexpr auto describe<desktop::HomeFromStudio> = record<desktop::HomeFromStudio>(
    "HomeFromStudio", QM_REPLY_FIELD(desktop::HomeFromStudio, key), QM_REPLY_FIELD(desktop::HomeFromStudio, line),
    QM_REPLY_FIELD(desktop::HomeFromStudio, name), QM_REPLY_FIELD(desktop::HomeFromStudio, slug));
template <>
inline constexpr auto describe<desktop::HomeHeadline> = record<desktop::HomeHeadline>(
    "HomeHeadline", QM_REPLY_FIELD(desktop::HomeHeadline, ask), QM_REPLY_FIELD(desktop::HomeHeadline, ask_words),
    QM_REPLY_FIELD(desktop::HomeHeadline, button), QM_REPLY_FIELD(desktop::HomeHeadline, title));
template <>
inline constexpr auto describe<desktop::HomeMapIdle> = record<desktop::HomeMapIdle>(
    "HomeMapIdle", QM_REPLY_FIELD(desktop::HomeMapIdle, action), QM_REPLY_FIELD(desktop::HomeMapIdle, action_label),
    QM_REPLY_FIELD(desktop::HomeMapIdle, line), QM_REPLY_FIELD(desktop::HomeMapIdle, name),
    QM_REPLY_FIELD(desktop::HomeMapIdle, paused), QM_REPLY_FIELD(desktop::HomeMapIdle, running),
    QM_REPLY_FIELD(desktop::HomeMapIdle, slug), QM_REPLY_FIELD(desktop::HomeMapIdle, when_unix));
template <>
inline constexpr auto describe<desktop::HomeStudioIdle> = record<desktop::HomeStudioIdle>(
    "HomeStudioIdle", QM_REPLY_FIELD(desktop::HomeStudioIdle, line), QM_REPLY_FIELD(desktop::HomeStudioIdle, name),
    QM_REPLY_FIELD(desktop::HomeStudioIdle, running), QM_REPLY_FIELD(desktop::HomeStudioIdle, studio));
template <>
inline constexpr auto describe_enum<desktop::HomeIdleLine> =
    variants<desktop::HomeIdleLine>("HomeIdleLine", struct_variant<desktop::HomeMapIdle>("map"),
                                    struct_variant<desktop::HomeStudioIdle>("studio"))
        .untagged();
template <>
inline constexpr auto describe<desktop::HomeMapName> = record<desktop::HomeMapName>(
    "HomeMapName", QM_REPLY_FIELD(desktop::HomeMapName, name), QM_REPLY_FIELD(desktop::HomeMapName, slug));
template <>
inline constexpr auto describe<desktop::HomeProgress> = record<desktop::HomeProgress>(
    "HomeProgress", QM_REPLY_FIELD(desktop::HomeProgress, moved_at), QM_REPLY_FIELD(desktop::HomeProgress, now),
    QM_REPLY_FIELD(desktop::HomeProgress, started_at));
template <>
inline constexpr auto describe<desktop::HomeRoundMessage> =
    record<desktop::HomeRoundMessage>("HomeRoundMessage", QM_REPLY_FIELD(desktop::HomeRoundMessage, kind),
                                      QM_REPLY_FIELD(desktop::HomeRoundMessage, line));
template <>
inline constexpr auto describe<desktop::HomeRound> = record<desktop::HomeRound>(
    "HomeRound", QM_REPLY_FIELD(desktop::HomeRound, messages), QM_REPLY_FIELD(desktop::HomeRound, no_transcript),
    QM_REPLY_FIELD(desktop::HomeRound, now), QM_REPLY_FIELD(desktop::HomeRound, session),
    QM_REPLY_FIELD(desktop::HomeRound, timing), QM_REPLY_FIELD(desktop::HomeRound, title),
    QM_REPLY_FIELD(desktop::HomeRound, transcript));
template <>
inline constexpr auto describe<desktop::HomeRoundPanel> = record<desktop::HomeRoundPanel>(
    "HomeRoundPanel", QM_REPLY_FIELD(desktop::HomeRoundPanel, last_messages),
    QM_REPLY_FIELD(desktop::HomeRoundPanel, nothing), QM_REPLY_FIELD(desktop::HomeRoundPanel, rounds));
template <>
inline constexpr auto describe<desktop::HomeStudioRow> = record<desktop::HomeStudioRow>(
    "HomeStudioRow", QM_REPLY_FIELD(desktop::HomeStudioRow, cards), QM_REPLY_FIELD(desktop::HomeStudioRow, key),
    QM_REPLY_FIELD(desktop::HomeStudioRow, line).omit_if_none(), QM_REPLY_FIELD(desktop::HomeStudioRow, name),
    QM_REPLY_FIELD(desktop::HomeStudioRow, strategy).omit_if_none(), QM_REPLY_FIELD(desktop::HomeStudioRow, title));
template <>
inline constexpr auto describe<desktop::HomeViewTab> = record<desktop::HomeViewTab>(
    "HomeViewTab", QM_REPLY_FIELD(desktop::HomeViewTab, key), QM_REPLY_FIELD(desktop::HomeViewTab, label));
template <>
inline constexpr auto describe<desktop::MapHomeReply> = record<desktop::MapHomeReply>(
    "MapHomeReply", QM_REPLY_FIELD(desktop::MapHomeReply, activity), QM_REPLY_FIELD(desktop::MapHomeReply, asked_at),
    QM_REPLY_FIELD(desktop::MapHomeReply, from_studios), QM_REPLY_FIELD(desktop::MapHomeReply, headline),
    QM_REPLY_FIELD(desktop::MapHomeReply, home_view), QM_REPLY_FIELD(desktop::MapHomeReply, idle),
    QM_REPLY_FIELD(desktop::MapHomeReply, idle_heading), QM_REPLY_FIELD(desktop::MapHomeReply, map),
    QM_REPLY_FIELD(desktop::MapHomeReply, map_names), QM_REPLY_FIELD(desktop::MapHomeReply, maps),
    QM_REPLY_FIELD(desktop::MapHomeReply, name), QM_REPLY_FIELD(desktop::MapHomeReply, page_line),
    QM_REPLY_FIELD(desktop::MapHomeReply, page_when_unix), QM_REPLY_FIELD(desktop::MapHomeReply, pause_help),
    QM_REPLY_FIELD(desktop::MapHomeReply, pause_label), QM_REPLY_FIELD(desktop::MapHomeReply, paused),
    QM_REPLY_FIELD(desktop::MapHomeReply, paused_map), QM_REPLY_FIELD(desktop::MapHomeReply, paused_note),
    QM_REPLY_FIELD(desktop::MapHomeReply, placeholder), QM_REPLY_FIELD(desktop::MapHomeReply, progress),
    QM_REPLY_FIELD(desktop::MapHomeReply, progress_heading), QM_REPLY_FIELD(desktop::MapHomeReply, progress_rounds),
    QM_REPLY_FIELD(desktop::MapHomeReply, quiet_since), QM_REPLY_FIELD(desktop::MapHomeReply, resume_label),
    QM_REPLY_FIELD(desktop::MapHomeReply, running), QM_REPLY_FIELD(desktop::MapHomeReply, shows_reply),
    QM_REPLY_FIELD(desktop::MapHomeReply, starting_label), QM_REPLY_FIELD(desktop::MapHomeReply, studios),
    QM_REPLY_FIELD(desktop::MapHomeReply, to_placeholder), QM_REPLY_FIELD(desktop::MapHomeReply, to_sent),
    QM_REPLY_FIELD(desktop::MapHomeReply, to_speak), QM_REPLY_FIELD(desktop::MapHomeReply, update_ask),
    QM_REPLY_FIELD(desktop::MapHomeReply, update_button), QM_REPLY_FIELD(desktop::MapHomeReply, views));

}  // namespace qm::codec
