// The map home of the growth maps: the vault's maps and the chosen one, its
// headline, one status line per map and per studio lane, the cards studios
// raised about each map, the running scan round and its messages, the line
// about what the agent is doing, and the words of the screen. Built afresh
// from what the caller gathered; pure apart from the text tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/json_value.h"
#include "decisions/maps/map_records.h"
#include "decisions/question_reading.h"
#include "decisions/text_tables.h"
#include "desktop-app/maps/map_replies.h"

namespace qm::desktop {

struct MapHomeInput {
  std::optional<decisions::maps::VaultFileSet> files;     // none without Notes/lurewell
  std::vector<decisions::desk::QuestionCard> open_cards;  // newest asked first
  std::optional<json::Value> sessions;                    // the daemon's session list; none when it did not answer
  json::Value states;                                     // the maps' states (a list; anything else counts as none)
  std::optional<std::string> map;
  std::string today;
  std::int64_t offset_min = 0;
  std::optional<std::int64_t> dismissed;
  std::int64_t now = 0;  // seconds since 1970
  bool codex = false;
  // The person has not let the rounds work as them yet (their consent card
  // is open): the daemon starts no map's round.
  bool rounds_wait_for_consent = false;
  decisions::TextLocale locale;
};

MapHomeReply map_home_reply(const MapHomeInput& in);

// Whether the daemon's session list shows a growth round: true when one of
// its `sessions` texts begins with the growth round's prefix; none without a
// session list.
std::optional<bool> growth_round_running(const std::optional<json::Value>& sessions);

// "HH:MM" of a moment shifted by the page's offset.
std::string local_clock_text(std::int64_t unix_seconds, std::int64_t offset_min);

}  // namespace qm::desktop
