// One view of a growth map: the drawing the map module makes (radar, paths,
// timeline) and the panels around it (the radar's controls, inspector,
// sector buttons and side column; the stages; the commitments board; the
// check boxes of the paths and the timeline). The drawing is the map
// module's own; nothing here draws.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "codec/json_value.h"
#include "decisions/lwf_draw/map_view.h"
#include "decisions/maps/growth_plan.h"
#include "decisions/maps/map_state.h"
#include "decisions/maps/map_vocabulary.h"
#include "decisions/text_tables.h"
#include "desktop-app/maps/map_replies.h"
#include "platform/error.h"

namespace qm::desktop {

BoardPanels board_panels(const decisions::maps::MapScreen& map, const decisions::TextLocale& locale);

// `open_about`: the parties that an open question card is about.
StagesPanels stages_panels(const decisions::maps::MapScreen& map, const decisions::lwf_draw::ViewOpts& opts,
                           const decisions::maps::MapVocabulary& words, const decisions::TextLocale& locale,
                           const std::set<std::string>& open_about);

RadarPanels radar_panels(const decisions::maps::MapScreen& map, const decisions::lwf_draw::ViewOpts& opts,
                         const decisions::maps::MapVocabulary& words, const decisions::TextLocale& locale);

// The panels of `view`, or none for a view that has none.
std::optional<MapPanels> map_view_panels(std::string_view view, const decisions::maps::MapScreen& map,
                                         const decisions::lwf_draw::ViewOpts& opts,
                                         const decisions::maps::MapVocabulary& words,
                                         const decisions::TextLocale& locale, const std::set<std::string>& open_about);

// The review line of each bet of `keys`, in the bets' order: when its next
// review is (or that it is due since a date), and its label.
struct BetReview {
  std::string key, name, label, review;
  bool due = false;
};
std::vector<BetReview> bet_reviews(const std::vector<decisions::maps::Bet>& bets, const std::vector<std::string>& keys,
                                   std::string_view today, const std::vector<decisions::maps::ReviewDue>& due,
                                   const decisions::TextLocale& locale);

// The radar's bets panel: one row per sector of the plan with its bets;
// each bet's `path` is its file under the vault.
BetsPanel bets_panel(const decisions::maps::Plan& plan, const decisions::maps::MapVocabulary& words,
                     std::string_view today, const decisions::TextLocale& locale, const std::filesystem::path& vault);

struct MapViewInput {
  std::filesystem::path vault;
  std::optional<std::string> map;
  std::string view;
  std::string today;
  decisions::TextLocale locale;  // the person's language
  json::Value opts;              // null: every option at its default
  std::set<std::string> open_about;
};

// The reply of the map view; the failure is the text for the person.
qm::Result<MapViewAnswer> map_view_model(const MapViewInput& in);

// The map's logo beside its note as a data URL: logo.png, logo.jpg, then
// logo.jpeg, the first that is a file of at least one byte.
std::optional<std::string> map_logo(const std::filesystem::path& vault, std::string_view slug);

// One line of a map's log, as the map screens show it: the date as
// written, what happened in capitals, the text, and the source in the
// person's language.
struct MapLogLine {
  std::string date, what, text;
  std::optional<std::string> source_line;
};
std::optional<MapLogLine> read_map_log_line(std::string_view line, const decisions::TextLocale& locale);

// The card of one party as the stages list it.
struct PartyChip {
  std::string key, label;
  std::optional<std::string> hint;
};
struct PartyCard {
  std::string name, display_name, meta;
  std::vector<PartyChip> chips;
  std::optional<std::string> detail;
  bool needs_you = false, late = false;
  int talk = 2;  // 0 no meeting, 1 a meeting, 2 not said
};
PartyCard party_card(const decisions::maps::PlacedParty& party, const decisions::maps::MapVocabulary& words,
                     std::string_view today, const std::set<std::string>& needs_you,
                     const decisions::TextLocale& locale = decisions::TextLocale{"en", std::nullopt});

// One line of a party's log: "- <date> · <event> · <text>", with the source
// after " — source: " when given; none for any other line.
struct PartyLogEntry {
  std::string date, event, text, source;
};
std::optional<PartyLogEntry> read_party_log_line(std::string_view line);

// The detail view of one party on a map: where it stands, why, whose move
// it is and its log. None for a vault without maps, an unreadable map or an
// unknown party; the failure is the text for the person.
qm::Result<MapPartyAnswer> map_party_view(const std::filesystem::path& vault, const std::optional<std::string>& map,
                                          std::string_view party, std::string_view today,
                                          const decisions::TextLocale& locale);

}  // namespace qm::desktop
