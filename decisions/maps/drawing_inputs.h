// What the map drawings take from a map's state and vocabulary: the team's
// members and the unseen sectors of a summary, the party keys that touched
// a node, element ids, the node of a place whose pieces are only counted,
// date and field labels, the drawings' texts and the network view's input.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/maps/map_state.h"
#include "decisions/maps/map_vocabulary.h"

namespace qm::decisions::maps {

// The owner names of the cells of the sector "team", in cell order (callers
// make a set of them).
std::vector<std::string> map_team_members(const Summary& summary);
// No ring from 1 to 8 holds a known count for the sector (the first cell of
// each sector and ring decides).
bool sector_unseen(const Summary& summary, std::string_view sector);
std::vector<std::string> unseen_sectors(const Summary& summary);

// The party keys ("p:<slug>") whose "touched" edges end at `node`; `Edge`
// has `kind`, `from` and `to` texts.
template <class Edge>
std::vector<std::string> touching_party_keys(const std::vector<Edge>& edges, std::string_view node) {
  std::vector<std::string> out;
  for (const Edge& e : edges) {
    if (e.kind == "touched" && e.to == node && std::string_view(e.from).starts_with("p:")) out.emplace_back(e.from);
  }
  return out;
}

// Lower-case ASCII letters and digits, every other run of characters one
// "-", none at either end: "Café & Co. 2024" gives "caf-co-2024".
std::string drawing_id_slug(std::string_view text);

struct CollapsedPlaceNode {
  std::uint64_t count = 0;
  std::string id;
  std::string what;
  Citation source;
};
std::optional<CollapsedPlaceNode> collapsed_place_node(const Asset& asset);

struct GraphTexts {
  std::string locale = "en";
  std::optional<std::string> fallback_locale;
  std::string first_seen_label;
  std::map<std::string, std::string> sectors;
  std::map<std::string, std::string> sector_hints;
  std::string anonymous_party = "anonymous";
  std::string planned_item = "planned {kind}";
  std::string archived_item = "archived {kind}";
  std::string item_not_owned = "{kind} \u00b7 not ours";
  std::string more_items = "+{count} more";
  std::string pages = "pages";
  std::string pieces = "pieces";
  std::string past_arrow = "\u2190 PAST";
  std::string today_and_future = "TODAY \u00b7 FUTURE \u2192";
  std::string rate_unit = "per week";
  std::string people_heading = "People";
  std::string quiet_pages = "{count} quiet pages \u203a";
  std::string quiet_pieces = "{count} quiet pieces \u203a";
  std::string counted_not_named = "{count} {what}, counted, not one by one \u203a";
  std::string more = "more";
  std::string unknown_start = "start unknown";
  std::string since = "since {date}";
};
GraphTexts graph_texts(const MapVocabulary& vocabulary);
// The same with the drawing's fixed words in the locale's language (its
// "map" texts "mv_graph_..."), the English ones where the table has none.
GraphTexts graph_texts(const MapVocabulary& vocabulary, const TextLocale& locale);

// "7 Mar", or "7 Mar 2025" when the reference lies in another year; in the
// texts' language where it has date patterns; any other text unchanged.
std::string date_label(const GraphTexts& texts, std::string_view date, std::string_view reference);
// The vocabulary's label of a sector key, else the key's words capitalised.
std::string field_label(const GraphTexts& texts, std::string_view key);
// The words of a label cut at every space, each with its first character
// upper-cased and the rest lower-cased (empty words stay).
std::vector<std::string> label_words(std::string_view text);

struct NetworkViewInput {
  std::vector<std::string> sectors;
  std::vector<std::string> team_owners;
  std::vector<std::string> not_counted;
};
NetworkViewInput network_view_input(const MapScreen& screen);

}  // namespace qm::decisions::maps
