// The JSON forms of a map's state on a day, as the callers write them (the
// life-map view, the map tool, the map screen): one declaration per record,
// from which the codec derives readers and writers.
//
//   std::string text = qm::codec::to_json_text(*read_growth_map_as_of(files, "shop", day, 14));
//
// A summary leaves out its `profile` member for a growth map.
#pragma once

#include "codec/codec.h"
#include "decisions/maps/map_facts.h"
#include "decisions/maps/map_state.h"

namespace qm::codec {

namespace maps_json = qm::decisions::maps;

template <>
inline constexpr auto describe<maps_json::Citation> = record<maps_json::Citation>(
    "Citation", field(&maps_json::Citation::scheme, "scheme"), field(&maps_json::Citation::reference, "reference"),
    field(&maps_json::Citation::read, "read").omit_if_none());

template <>
inline constexpr auto describe<maps_json::LogLine> = record<maps_json::LogLine>(
    "LogLine", field(&maps_json::LogLine::date, "date"), field(&maps_json::LogLine::event, "event"),
    field(&maps_json::LogLine::what, "what"), field(&maps_json::LogLine::source, "source"),
    field(&maps_json::LogLine::via, "via").omit_if_none(), field(&maps_json::LogLine::file, "file"),
    field(&maps_json::LogLine::line, "line"));

template <>
inline constexpr auto describe<maps_json::MapDoubt> = record<maps_json::MapDoubt>(
    "MapDoubt", field(&maps_json::MapDoubt::about, "about"), field(&maps_json::MapDoubt::line, "line").omit_if_none(),
    field(&maps_json::MapDoubt::what, "what"));

template <>
inline constexpr auto describe<maps_json::Ring> = record<maps_json::Ring>("Ring",
                                                                          field(&maps_json::Ring::index, "index"),
                                                                          field(&maps_json::Ring::name, "name"),
                                                                          field(&maps_json::Ring::events, "events"));

template <>
inline constexpr auto describe<maps_json::Market> =
    record<maps_json::Market>("Market", field(&maps_json::Market::count, "count"),
                              field(&maps_json::Market::what, "what"), field(&maps_json::Market::source, "source"));

template <>
inline constexpr auto describe<maps_json::Lede> = record<maps_json::Lede>("Lede", field(&maps_json::Lede::date, "date"),
                                                                          field(&maps_json::Lede::text, "text"));

template <>
inline constexpr auto describe<maps_json::Count> = record<maps_json::Count>(
    "Count", field(&maps_json::Count::state, "state"), field(&maps_json::Count::n, "n").omit_if_none());

template <>
inline constexpr auto describe<maps_json::Money> = record<maps_json::Money>("Money", field(&maps_json::Money::monthly,
                                                                                           "monthly"));

template <>
inline constexpr auto describe<maps_json::Cell> = record<maps_json::Cell>(
    "Cell", field(&maps_json::Cell::sector, "sector"), field(&maps_json::Cell::ring, "ring"),
    field(&maps_json::Cell::parties, "parties"), field(&maps_json::Cell::anonymous, "anonymous"),
    field(&maps_json::Cell::count, "count"), field(&maps_json::Cell::watched, "watched"),
    field(&maps_json::Cell::free, "free"), field(&maps_json::Cell::paying, "paying"),
    field(&maps_json::Cell::value, "value"), field(&maps_json::Cell::slugs, "slugs"),
    field(&maps_json::Cell::by_owner, "by_owner"), field(&maps_json::Cell::by_kind, "by_kind"));

template <>
inline constexpr auto describe<maps_json::Placement> = record<maps_json::Placement>(
    "Placement", field(&maps_json::Placement::ring, "ring"), field(&maps_json::Placement::ring_name, "ring_name"),
    field(&maps_json::Placement::because, "because").omit_if_none(),
    field(&maps_json::Placement::since, "since").omit_if_none());

template <>
inline constexpr auto describe<maps_json::PathIn> = record<maps_json::PathIn>(
    "PathIn", field(&maps_json::PathIn::member, "member"), field(&maps_json::PathIn::network, "network"),
    field(&maps_json::PathIn::degree, "degree"), field(&maps_json::PathIn::via, "via").omit_if_none(),
    field(&maps_json::PathIn::through, "through").omit_if_none(), field(&maps_json::PathIn::source, "source"));

template <>
inline constexpr auto describe<maps_json::PlacedParty> = record<maps_json::PlacedParty>(
    "PlacedParty", field(&maps_json::PlacedParty::slug, "slug"), field(&maps_json::PlacedParty::kind, "kind"),
    field(&maps_json::PlacedParty::sector, "sector"), field(&maps_json::PlacedParty::owner, "owner").omit_if_none(),
    field(&maps_json::PlacedParty::name, "name"), field(&maps_json::PlacedParty::value, "value"),
    field(&maps_json::PlacedParty::placement, "placement"), field(&maps_json::PlacedParty::members, "members"),
    field(&maps_json::PlacedParty::last_touch, "last_touch").omit_if_none(),
    field(&maps_json::PlacedParty::days_in_ring, "days_in_ring").omit_if_none(),
    field(&maps_json::PlacedParty::next_step, "next_step").omit_if_none(),
    field(&maps_json::PlacedParty::due, "due").omit_if_none(),
    field(&maps_json::PlacedParty::next_step_talk, "next_step_talk").omit_if_none(),
    field(&maps_json::PlacedParty::next_step_by, "next_step_by").omit_if_none(),
    field(&maps_json::PlacedParty::paths, "paths"));

template <>
inline constexpr auto describe<maps_json::Problem> = record<maps_json::Problem>(
    "Problem", field(&maps_json::Problem::file, "file"), field(&maps_json::Problem::line, "line").omit_if_none(),
    field(&maps_json::Problem::message, "message"));

template <>
inline constexpr auto describe<maps_json::Summary> = record<maps_json::Summary>(
    "Summary", field(&maps_json::Summary::map, "map"), field(&maps_json::Summary::name, "name"),
    field(&maps_json::Summary::as_of, "as_of"), field(&maps_json::Summary::rings, "rings"),
    field(&maps_json::Summary::sectors, "sectors"), field(&maps_json::Summary::cells, "cells"),
    field(&maps_json::Summary::ring_totals, "ring_totals"),
    field(&maps_json::Summary::market_estimate, "market_estimate").omit_if_none(),
    field(&maps_json::Summary::market, "market").omit_if_none(), field(&maps_json::Summary::markets, "markets"),
    field(&maps_json::Summary::lede, "lede").omit_if_none(), field(&maps_json::Summary::parties, "parties"),
    field(&maps_json::Summary::maturity, "maturity"), field(&maps_json::Summary::shared, "shared").omit_if_none(),
    field(&maps_json::Summary::problems, "problems"),
    field(&maps_json::Summary::profile, "profile")
        .defaulted([] { return std::string("growth"); })
        .omit_if([](const std::string& kind) { return maps_json::is_growth_word(kind); }));

template <>
inline constexpr auto describe<maps_json::Due> = record<maps_json::Due>(
    "Due", field(&maps_json::Due::file, "file"), field(&maps_json::Due::title, "title"),
    field(&maps_json::Due::next_step, "next_step"), field(&maps_json::Due::due, "due").omit_if_none(),
    field(&maps_json::Due::overdue, "overdue"), field(&maps_json::Due::may_contact, "may_contact"),
    field(&maps_json::Due::next_step_talk, "next_step_talk").omit_if_none(),
    field(&maps_json::Due::next_step_by, "next_step_by").omit_if_none());

template <>
inline constexpr auto describe<maps_json::Quiet> = record<maps_json::Quiet>(
    "Quiet", field(&maps_json::Quiet::slug, "slug"), field(&maps_json::Quiet::name, "name"),
    field(&maps_json::Quiet::ring, "ring"), field(&maps_json::Quiet::last_touch, "last_touch").omit_if_none(),
    field(&maps_json::Quiet::days, "days").omit_if_none());

template <>
inline constexpr auto describe<maps_json::Move> = record<maps_json::Move>(
    "Move", field(&maps_json::Move::slug, "slug"), field(&maps_json::Move::name, "name"),
    field(&maps_json::Move::sector, "sector"), field(&maps_json::Move::from, "from").omit_if_none(),
    field(&maps_json::Move::to, "to"), field(&maps_json::Move::because, "because").omit_if_none());

template <>
inline constexpr auto describe<maps_json::SectorFlow> = record<maps_json::SectorFlow>(
    "SectorFlow", field(&maps_json::SectorFlow::sector, "sector"), field(&maps_json::SectorFlow::moved_in, "moved_in"),
    field(&maps_json::SectorFlow::moved_out, "moved_out"), field(&maps_json::SectorFlow::new_, "new"));

template <>
inline constexpr auto describe<maps_json::Movement> = record<maps_json::Movement>(
    "Movement", field(&maps_json::Movement::from, "from"), field(&maps_json::Movement::to, "to"),
    field(&maps_json::Movement::moves, "moves"), field(&maps_json::Movement::flows, "flows"));

template <>
inline constexpr auto describe_enum<maps_json::When> = enumeration<maps_json::When>(
    "When", word(maps_json::When::overdue, "overdue"), word(maps_json::When::dated, "dated"),
    word(maps_json::When::undated, "undated"), word(maps_json::When::no_step, "no_step"));

template <>
inline constexpr auto describe<maps_json::NextAction> = record<maps_json::NextAction>(
    "NextAction", field(&maps_json::NextAction::slug, "slug"), field(&maps_json::NextAction::name, "name"),
    field(&maps_json::NextAction::ring, "ring"), field(&maps_json::NextAction::ring_name, "ring_name"),
    field(&maps_json::NextAction::when, "when"), field(&maps_json::NextAction::next_step, "next_step").omit_if_none(),
    field(&maps_json::NextAction::due, "due").omit_if_none(),
    field(&maps_json::NextAction::next_step_talk, "next_step_talk").omit_if_none(),
    field(&maps_json::NextAction::deal, "deal").omit_if_none(),
    field(&maps_json::NextAction::last_touch, "last_touch").omit_if_none());

template <>
inline constexpr auto describe<maps_json::Board> = record<maps_json::Board>(
    "Board", field(&maps_json::Board::today, "today"), field(&maps_json::Board::due, "due"),
    field(&maps_json::Board::yours, "yours"), field(&maps_json::Board::yours_late, "yours_late"),
    field(&maps_json::Board::quiet, "quiet"), field(&maps_json::Board::stuck, "stuck"),
    field(&maps_json::Board::past, "past"), field(&maps_json::Board::by_party, "by_party"));

template <>
inline constexpr auto describe<maps_json::MapScreen> = record<maps_json::MapScreen>(
    "MapScreen", field(&maps_json::MapScreen::summary, "summary"), field(&maps_json::MapScreen::board, "board"));

QM_CODEC_COMPILED_ONCE(maps_json::Citation);
QM_CODEC_COMPILED_ONCE(maps_json::LogLine);
QM_CODEC_COMPILED_ONCE(maps_json::MapDoubt);
QM_CODEC_COMPILED_ONCE(maps_json::Ring);
QM_CODEC_COMPILED_ONCE(maps_json::Market);
QM_CODEC_COMPILED_ONCE(maps_json::Lede);
QM_CODEC_COMPILED_ONCE(maps_json::Count);
QM_CODEC_COMPILED_ONCE(maps_json::Money);
QM_CODEC_COMPILED_ONCE(maps_json::Cell);
QM_CODEC_COMPILED_ONCE(maps_json::Placement);
QM_CODEC_COMPILED_ONCE(maps_json::PathIn);
QM_CODEC_COMPILED_ONCE(maps_json::PlacedParty);
QM_CODEC_COMPILED_ONCE(maps_json::Problem);
QM_CODEC_COMPILED_ONCE(maps_json::Summary);
QM_CODEC_COMPILED_ONCE(maps_json::Due);
QM_CODEC_COMPILED_ONCE(maps_json::Quiet);
QM_CODEC_COMPILED_ONCE(maps_json::Move);
QM_CODEC_COMPILED_ONCE(maps_json::SectorFlow);
QM_CODEC_COMPILED_ONCE(maps_json::Movement);
QM_CODEC_COMPILED_ONCE(maps_json::NextAction);
QM_CODEC_COMPILED_ONCE(maps_json::Board);
QM_CODEC_COMPILED_ONCE(maps_json::MapScreen);

}  // namespace qm::codec
