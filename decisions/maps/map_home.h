// What the map home and the map view read of the growth maps: every note
// under Notes/lurewell as one file set, the daemon's session list, the
// person's asks to a map's round (a new one, and the latest with its answer),
// the headline at the top of the map home, and a map's growth plan.
//
//   auto files = read_growth_file_set(vault);            // absent without Notes/lurewell
//   auto ask = latest_map_ask(*files, "rovu");           // the newest note of asks/
//   auto next = new_map_ask("rovu", words, about, now);  // note to write, words for the round
//   auto head = map_headline(2, 0, 0, std::nullopt, false);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/map_ask.h"
#include "decisions/maps/growth_plan.h"
#include "decisions/maps/map_records.h"
#include "decisions/text_tables.h"

namespace qm::decisions::maps {

// Every ".md" note below <vault>/Notes/lurewell, keyed "Notes/lurewell/..."
// with "/" separators. Links are not followed and notes that are not UTF-8
// are left out. Absent when that folder does not exist.
std::optional<VaultFileSet> read_growth_file_set(const std::filesystem::path& vault);

// GET of a daemon path: the reply body, none when the request failed.
using DaemonGet = std::function<std::optional<std::string>(std::string_view path)>;
// The reply of /dreamer/sessions, kept only when it is an object with
// "ok": true.
std::optional<json::Value> fetch_session_list(const DaemonGet& get_from_daemon);

struct MapAsk {
  std::optional<std::int64_t> asked_at;
  std::string path;
  std::string question;
  std::optional<std::string> answer;
  bool done = false;
  bool has_card = false;
  bool operator==(const MapAsk&) const = default;
};

std::optional<MapAsk> latest_map_ask(const VaultFileSet& files, std::string_view slug);

// `text` is the note to write at `path`, `chat` the message for the round.
using NewMapAsk = decisions::MapAsk;
// Absent when no words are left once an "About <about>:" prefix is removed,
// and for a slug that is not one plain folder name.
std::optional<NewMapAsk> new_map_ask(std::string_view slug, std::string_view words,
                                     std::optional<std::string_view> about, std::int64_t now);

struct MapHeadline {
  std::string title;
  std::string button;     // empty: no button
  std::string ask_words;  // what the button sends to the round
  bool ask = false;
  bool operator==(const MapHeadline&) const = default;
};

// The title and button in the person's language (English unless told); the
// words the button sends to the round stay English, for the round.
MapHeadline map_headline(std::uint64_t moved_closer, std::uint64_t late_promises, std::uint64_t yours_to_do,
                         const std::optional<std::string>& open_card, bool round_working,
                         const TextLocale& locale = TextLocale{"en", std::nullopt});

// The plan of one map (open steps, sectors, bets, reviews due, doubts);
// absent when the map has no map.md.
using GrowthPlan = Plan;
std::optional<GrowthPlan> read_growth_plan(const VaultFileSet& files, std::string_view slug, std::string_view today);

}  // namespace qm::decisions::maps
