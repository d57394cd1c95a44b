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

#include "core-lib/codec/describe.h"
#include "core-lib/codec/json_value.h"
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
  std::optional<BetsPanel> bets;     // the radar's only
  std::optional<MapPanels> panels;   // none for a view without panels or an unreadable map
  std::optional<std::string> svg;    // none for a view drawn by the page
};
// The view of a vault without maps: nothing to draw, and nothing more.
struct MapViewNoMaps {
  std::optional<std::string> svg;
};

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

#define QM_MAP_FIELD(T, m) field(&desktop::T::m, #m)

template <>
inline constexpr auto describe<desktop::ChoiceChip> = record<desktop::ChoiceChip>(
    "ChoiceChip", QM_MAP_FIELD(ChoiceChip, key), QM_MAP_FIELD(ChoiceChip, label), QM_MAP_FIELD(ChoiceChip, on));
template <>
inline constexpr auto describe<desktop::CheckBox> =
    record<desktop::CheckBox>("CheckBox", QM_MAP_FIELD(CheckBox, label), QM_MAP_FIELD(CheckBox, on));

template <>
inline constexpr auto describe<desktop::BoardDue> = record<desktop::BoardDue>(
    "BoardDue", QM_MAP_FIELD(BoardDue, do_not_contact), QM_MAP_FIELD(BoardDue, due_text), QM_MAP_FIELD(BoardDue, file),
    QM_MAP_FIELD(BoardDue, next_step), QM_MAP_FIELD(BoardDue, owner_key), QM_MAP_FIELD(BoardDue, owner_label),
    QM_MAP_FIELD(BoardDue, slugs), QM_MAP_FIELD(BoardDue, title));
template <>
inline constexpr auto describe<desktop::BoardMove> =
    record<desktop::BoardMove>("BoardMove", QM_MAP_FIELD(BoardMove, because), QM_MAP_FIELD(BoardMove, inward),
                               QM_MAP_FIELD(BoardMove, line), QM_MAP_FIELD(BoardMove, slug));
template <>
inline constexpr auto describe<desktop::BoardStuck> =
    record<desktop::BoardStuck>("BoardStuck", QM_MAP_FIELD(BoardStuck, slug), QM_MAP_FIELD(BoardStuck, text));
template <>
inline constexpr auto describe<desktop::BoardHorizon> = record<desktop::BoardHorizon>(
    "BoardHorizon", QM_MAP_FIELD(BoardHorizon, future), QM_MAP_FIELD(BoardHorizon, horizon),
    QM_MAP_FIELD(BoardHorizon, label), QM_MAP_FIELD(BoardHorizon, past), QM_MAP_FIELD(BoardHorizon, stuck));
template <>
inline constexpr auto describe<desktop::BoardPerson> = record<desktop::BoardPerson>(
    "BoardPerson", QM_MAP_FIELD(BoardPerson, ask_for_one), QM_MAP_FIELD(BoardPerson, from_deal),
    QM_MAP_FIELD(BoardPerson, last_touch), QM_MAP_FIELD(BoardPerson, name), QM_MAP_FIELD(BoardPerson, next_step),
    QM_MAP_FIELD(BoardPerson, overdue), QM_MAP_FIELD(BoardPerson, ring_name), QM_MAP_FIELD(BoardPerson, slug),
    QM_MAP_FIELD(BoardPerson, talk), QM_MAP_FIELD(BoardPerson, when), QM_MAP_FIELD(BoardPerson, when_text));
template <>
inline constexpr auto describe<desktop::BoardHeads> = record<desktop::BoardHeads>(
    "BoardHeads", QM_MAP_FIELD(BoardHeads, future), QM_MAP_FIELD(BoardHeads, now), QM_MAP_FIELD(BoardHeads, past));
template <>
inline constexpr auto describe<desktop::BoardModes> =
    record<desktop::BoardModes>("BoardModes", QM_MAP_FIELD(BoardModes, by_date), QM_MAP_FIELD(BoardModes, everyone));
template <>
inline constexpr auto describe<desktop::BoardPanels> = record<desktop::BoardPanels>(
    "BoardPanels", QM_MAP_FIELD(BoardPanels, asks), QM_MAP_FIELD(BoardPanels, by_date),
    QM_MAP_FIELD(BoardPanels, everyone), QM_MAP_FIELD(BoardPanels, everyone_empty), QM_MAP_FIELD(BoardPanels, heads),
    QM_MAP_FIELD(BoardPanels, modes));

template <>
inline constexpr auto describe<desktop::StageTag> = record<desktop::StageTag>(
    "StageTag", QM_MAP_FIELD(StageTag, help), QM_MAP_FIELD(StageTag, key), QM_MAP_FIELD(StageTag, label));
template <>
inline constexpr auto describe<desktop::StageRow> = record<desktop::StageRow>(
    "StageRow", QM_MAP_FIELD(StageRow, late), QM_MAP_FIELD(StageRow, name), QM_MAP_FIELD(StageRow, needs_you),
    QM_MAP_FIELD(StageRow, next), QM_MAP_FIELD(StageRow, slug), QM_MAP_FIELD(StageRow, sub),
    QM_MAP_FIELD(StageRow, tags), QM_MAP_FIELD(StageRow, talk));
template <>
inline constexpr auto describe<desktop::StageCountReply> = record<desktop::StageCountReply>(
    "StageCountReply", QM_MAP_FIELD(StageCountReply, n), QM_MAP_FIELD(StageCountReply, state));
template <>
inline constexpr auto describe<desktop::StageReply> = record<desktop::StageReply>(
    "StageReply", QM_MAP_FIELD(StageReply, bar), QM_MAP_FIELD(StageReply, count), QM_MAP_FIELD(StageReply, count_label),
    QM_MAP_FIELD(StageReply, events), QM_MAP_FIELD(StageReply, hint), QM_MAP_FIELD(StageReply, more_not_named),
    QM_MAP_FIELD(StageReply, more_not_named_text), QM_MAP_FIELD(StageReply, moved_in),
    QM_MAP_FIELD(StageReply, moved_in_text), QM_MAP_FIELD(StageReply, name), QM_MAP_FIELD(StageReply, not_counted),
    QM_MAP_FIELD(StageReply, not_counted_text), QM_MAP_FIELD(StageReply, ring), QM_MAP_FIELD(StageReply, rows));
template <>
inline constexpr auto describe<desktop::StagesPanels> = record<desktop::StagesPanels>(
    "StagesPanels", QM_MAP_FIELD(StagesPanels, footer), QM_MAP_FIELD(StagesPanels, kinds),
    QM_MAP_FIELD(StagesPanels, sectors), QM_MAP_FIELD(StagesPanels, stages));

template <>
inline constexpr auto describe<desktop::RadarControls> = record<desktop::RadarControls>(
    "RadarControls", QM_MAP_FIELD(RadarControls, inner), QM_MAP_FIELD(RadarControls, kinds),
    QM_MAP_FIELD(RadarControls, who_pays));
template <>
inline constexpr auto describe<desktop::OpenSector> =
    record<desktop::OpenSector>("OpenSector", QM_MAP_FIELD(OpenSector, label), QM_MAP_FIELD(OpenSector, sector));
template <>
inline constexpr auto describe<desktop::RadarInspector> = record<desktop::RadarInspector>(
    "RadarInspector", QM_MAP_FIELD(RadarInspector, ask), QM_MAP_FIELD(RadarInspector, detail),
    QM_MAP_FIELD(RadarInspector, kind), QM_MAP_FIELD(RadarInspector, open_sector), QM_MAP_FIELD(RadarInspector, title));
template <>
inline constexpr auto describe<desktop::RadarProblems> = record<desktop::RadarProblems>(
    "RadarProblems", QM_MAP_FIELD(RadarProblems, lines), QM_MAP_FIELD(RadarProblems, title),
    QM_MAP_FIELD(RadarProblems, toggle));
template <>
inline constexpr auto describe<desktop::SectorButton> = record<desktop::SectorButton>(
    "SectorButton", QM_MAP_FIELD(SectorButton, sector), QM_MAP_FIELD(SectorButton, sub),
    QM_MAP_FIELD(SectorButton, title), QM_MAP_FIELD(SectorButton, unknown), QM_MAP_FIELD(SectorButton, value));
template <>
inline constexpr auto describe<desktop::RadarMove> = record<desktop::RadarMove>(
    "RadarMove", QM_MAP_FIELD(RadarMove, because), QM_MAP_FIELD(RadarMove, change), QM_MAP_FIELD(RadarMove, cite),
    QM_MAP_FIELD(RadarMove, initials), QM_MAP_FIELD(RadarMove, inward), QM_MAP_FIELD(RadarMove, name),
    QM_MAP_FIELD(RadarMove, slug));
template <>
inline constexpr auto describe<desktop::MovedHeading> =
    record<desktop::MovedHeading>("MovedHeading", QM_MAP_FIELD(MovedHeading, tail), QM_MAP_FIELD(MovedHeading, title));
template <>
inline constexpr auto describe<desktop::RadarSide> = record<desktop::RadarSide>(
    "RadarSide", QM_MAP_FIELD(RadarSide, flow), QM_MAP_FIELD(RadarSide, moves), QM_MAP_FIELD(RadarSide, moved),
    QM_MAP_FIELD(RadarSide, nobody_moved), QM_MAP_FIELD(RadarSide, sources));
template <>
inline constexpr auto describe<desktop::RadarPanels> = record<desktop::RadarPanels>(
    "RadarPanels", QM_MAP_FIELD(RadarPanels, controls), QM_MAP_FIELD(RadarPanels, inspector),
    QM_MAP_FIELD(RadarPanels, problems), QM_MAP_FIELD(RadarPanels, sector_buttons), QM_MAP_FIELD(RadarPanels, side));

template <>
inline constexpr auto describe<desktop::NetworkPanels> = record<desktop::NetworkPanels>(
    "NetworkPanels", QM_MAP_FIELD(NetworkPanels, hint), QM_MAP_FIELD(NetworkPanels, legend),
    QM_MAP_FIELD(NetworkPanels, show_archived), QM_MAP_FIELD(NetworkPanels, show_people));
template <>
inline constexpr auto describe<desktop::LifelinesPanels> =
    record<desktop::LifelinesPanels>("LifelinesPanels", QM_MAP_FIELD(LifelinesPanels, show_people));
template <>
inline constexpr auto describe_enum<desktop::MapPanels> =
    variants<desktop::MapPanels>("MapPanels", struct_variant<desktop::RadarPanels>("map"),
                                 struct_variant<desktop::StagesPanels>("stages"),
                                 struct_variant<desktop::BoardPanels>("board"),
                                 struct_variant<desktop::NetworkPanels>("network"),
                                 struct_variant<desktop::LifelinesPanels>("lifelines"))
        .untagged();

template <>
inline constexpr auto describe<desktop::BetRow> = record<desktop::BetRow>(
    "BetRow", QM_MAP_FIELD(BetRow, due), QM_MAP_FIELD(BetRow, file), QM_MAP_FIELD(BetRow, path),
    QM_MAP_FIELD(BetRow, slug), QM_MAP_FIELD(BetRow, title), QM_MAP_FIELD(BetRow, when));
template <>
inline constexpr auto describe<desktop::BetSector> = record<desktop::BetSector>(
    "BetSector", QM_MAP_FIELD(BetSector, bets), QM_MAP_FIELD(BetSector, empty), QM_MAP_FIELD(BetSector, sector),
    QM_MAP_FIELD(BetSector, sector_title), QM_MAP_FIELD(BetSector, standing), QM_MAP_FIELD(BetSector, standing_label));
template <>
inline constexpr auto describe<desktop::BetsPanel> = record<desktop::BetsPanel>(
    "BetsPanel", QM_MAP_FIELD(BetsPanel, heading), QM_MAP_FIELD(BetsPanel, note), QM_MAP_FIELD(BetsPanel, rows));

template <>
inline constexpr auto describe<desktop::MapViewReply> = record<desktop::MapViewReply>(
    "MapViewReply", QM_MAP_FIELD(MapViewReply, bets), QM_MAP_FIELD(MapViewReply, panels),
    QM_MAP_FIELD(MapViewReply, svg));
template <>
inline constexpr auto describe<desktop::MapViewNoMaps> =
    record<desktop::MapViewNoMaps>("MapViewNoMaps", QM_MAP_FIELD(MapViewNoMaps, svg));

template <>
inline constexpr auto describe<desktop::PartyFact> =
    record<desktop::PartyFact>("PartyFact", QM_MAP_FIELD(PartyFact, label), QM_MAP_FIELD(PartyFact, value));
template <>
inline constexpr auto describe<desktop::PartyLogRow> = record<desktop::PartyLogRow>(
    "PartyLogRow", QM_MAP_FIELD(PartyLogRow, date), QM_MAP_FIELD(PartyLogRow, event),
    QM_MAP_FIELD(PartyLogRow, source), QM_MAP_FIELD(PartyLogRow, text));
template <>
inline constexpr auto describe<desktop::PartyPathStep> = record<desktop::PartyPathStep>(
    "PartyPathStep", QM_MAP_FIELD(PartyPathStep, here), QM_MAP_FIELD(PartyPathStep, name),
    QM_MAP_FIELD(PartyPathStep, passed));
template <>
inline constexpr auto describe<desktop::MapPartyReply> = record<desktop::MapPartyReply>(
    "MapPartyReply", QM_MAP_FIELD(MapPartyReply, ask), QM_MAP_FIELD(MapPartyReply, back),
    QM_MAP_FIELD(MapPartyReply, eyebrow), QM_MAP_FIELD(MapPartyReply, facts), QM_MAP_FIELD(MapPartyReply, log),
    QM_MAP_FIELD(MapPartyReply, log_title), QM_MAP_FIELD(MapPartyReply, name),
    QM_MAP_FIELD(MapPartyReply, nothing_logged), QM_MAP_FIELD(MapPartyReply, path), QM_MAP_FIELD(MapPartyReply, slug));

template <>
inline constexpr auto describe<desktop::HomeFromStudio> = record<desktop::HomeFromStudio>(
    "HomeFromStudio", QM_MAP_FIELD(HomeFromStudio, key), QM_MAP_FIELD(HomeFromStudio, line),
    QM_MAP_FIELD(HomeFromStudio, name), QM_MAP_FIELD(HomeFromStudio, slug));
template <>
inline constexpr auto describe<desktop::HomeHeadline> = record<desktop::HomeHeadline>(
    "HomeHeadline", QM_MAP_FIELD(HomeHeadline, ask), QM_MAP_FIELD(HomeHeadline, ask_words),
    QM_MAP_FIELD(HomeHeadline, button), QM_MAP_FIELD(HomeHeadline, title));
template <>
inline constexpr auto describe<desktop::HomeMapIdle> = record<desktop::HomeMapIdle>(
    "HomeMapIdle", QM_MAP_FIELD(HomeMapIdle, action), QM_MAP_FIELD(HomeMapIdle, action_label),
    QM_MAP_FIELD(HomeMapIdle, line), QM_MAP_FIELD(HomeMapIdle, name), QM_MAP_FIELD(HomeMapIdle, paused),
    QM_MAP_FIELD(HomeMapIdle, running), QM_MAP_FIELD(HomeMapIdle, slug), QM_MAP_FIELD(HomeMapIdle, when_unix));
template <>
inline constexpr auto describe<desktop::HomeStudioIdle> = record<desktop::HomeStudioIdle>(
    "HomeStudioIdle", QM_MAP_FIELD(HomeStudioIdle, line), QM_MAP_FIELD(HomeStudioIdle, name),
    QM_MAP_FIELD(HomeStudioIdle, running), QM_MAP_FIELD(HomeStudioIdle, studio));
template <>
inline constexpr auto describe_enum<desktop::HomeIdleLine> =
    variants<desktop::HomeIdleLine>("HomeIdleLine", struct_variant<desktop::HomeMapIdle>("map"),
                                    struct_variant<desktop::HomeStudioIdle>("studio"))
        .untagged();
template <>
inline constexpr auto describe<desktop::HomeMapName> =
    record<desktop::HomeMapName>("HomeMapName", QM_MAP_FIELD(HomeMapName, name), QM_MAP_FIELD(HomeMapName, slug));
template <>
inline constexpr auto describe<desktop::HomeProgress> = record<desktop::HomeProgress>(
    "HomeProgress", QM_MAP_FIELD(HomeProgress, moved_at), QM_MAP_FIELD(HomeProgress, now),
    QM_MAP_FIELD(HomeProgress, started_at));
template <>
inline constexpr auto describe<desktop::HomeRoundMessage> = record<desktop::HomeRoundMessage>(
    "HomeRoundMessage", QM_MAP_FIELD(HomeRoundMessage, kind), QM_MAP_FIELD(HomeRoundMessage, line));
template <>
inline constexpr auto describe<desktop::HomeRound> = record<desktop::HomeRound>(
    "HomeRound", QM_MAP_FIELD(HomeRound, messages), QM_MAP_FIELD(HomeRound, no_transcript),
    QM_MAP_FIELD(HomeRound, now), QM_MAP_FIELD(HomeRound, session), QM_MAP_FIELD(HomeRound, timing),
    QM_MAP_FIELD(HomeRound, title), QM_MAP_FIELD(HomeRound, transcript));
template <>
inline constexpr auto describe<desktop::HomeRoundPanel> = record<desktop::HomeRoundPanel>(
    "HomeRoundPanel", QM_MAP_FIELD(HomeRoundPanel, last_messages), QM_MAP_FIELD(HomeRoundPanel, nothing),
    QM_MAP_FIELD(HomeRoundPanel, rounds));
template <>
inline constexpr auto describe<desktop::HomeStudioRow> = record<desktop::HomeStudioRow>(
    "HomeStudioRow", QM_MAP_FIELD(HomeStudioRow, cards), QM_MAP_FIELD(HomeStudioRow, key),
    QM_MAP_FIELD(HomeStudioRow, line).omit_if_none(), QM_MAP_FIELD(HomeStudioRow, name),
    QM_MAP_FIELD(HomeStudioRow, strategy).omit_if_none(), QM_MAP_FIELD(HomeStudioRow, title));
template <>
inline constexpr auto describe<desktop::HomeViewTab> =
    record<desktop::HomeViewTab>("HomeViewTab", QM_MAP_FIELD(HomeViewTab, key), QM_MAP_FIELD(HomeViewTab, label));
template <>
inline constexpr auto describe<desktop::MapHomeReply> = record<desktop::MapHomeReply>(
    "MapHomeReply", QM_MAP_FIELD(MapHomeReply, activity), QM_MAP_FIELD(MapHomeReply, asked_at),
    QM_MAP_FIELD(MapHomeReply, from_studios), QM_MAP_FIELD(MapHomeReply, headline),
    QM_MAP_FIELD(MapHomeReply, home_view), QM_MAP_FIELD(MapHomeReply, idle), QM_MAP_FIELD(MapHomeReply, idle_heading),
    QM_MAP_FIELD(MapHomeReply, map), QM_MAP_FIELD(MapHomeReply, map_names), QM_MAP_FIELD(MapHomeReply, maps),
    QM_MAP_FIELD(MapHomeReply, name), QM_MAP_FIELD(MapHomeReply, page_line), QM_MAP_FIELD(MapHomeReply, page_when_unix),
    QM_MAP_FIELD(MapHomeReply, pause_help), QM_MAP_FIELD(MapHomeReply, pause_label), QM_MAP_FIELD(MapHomeReply, paused),
    QM_MAP_FIELD(MapHomeReply, paused_map), QM_MAP_FIELD(MapHomeReply, paused_note),
    QM_MAP_FIELD(MapHomeReply, placeholder), QM_MAP_FIELD(MapHomeReply, progress),
    QM_MAP_FIELD(MapHomeReply, progress_heading), QM_MAP_FIELD(MapHomeReply, progress_rounds),
    QM_MAP_FIELD(MapHomeReply, quiet_since), QM_MAP_FIELD(MapHomeReply, resume_label),
    QM_MAP_FIELD(MapHomeReply, running), QM_MAP_FIELD(MapHomeReply, shows_reply),
    QM_MAP_FIELD(MapHomeReply, starting_label), QM_MAP_FIELD(MapHomeReply, studios),
    QM_MAP_FIELD(MapHomeReply, to_placeholder), QM_MAP_FIELD(MapHomeReply, to_sent),
    QM_MAP_FIELD(MapHomeReply, to_speak), QM_MAP_FIELD(MapHomeReply, update_ask),
    QM_MAP_FIELD(MapHomeReply, update_button), QM_MAP_FIELD(MapHomeReply, views));

#undef QM_MAP_FIELD

}  // namespace qm::codec
