// What the map home shows of a growth map's agent rounds, from the daemon's
// session list: the rounds that work on the map, whether its round is held
// back and why, how far the running round has got, the one-sentence activity
// line about the person's last ask, which question cards belong on the map,
// and the UTC stamps the map's notes are written with.
//
//   auto rounds = map_round_list(sessions, "rovu", 300);
//   if (auto hold = map_hold(sessions, "rovu")) show(hold->state);  // "limit", ...
//   utc_stamp(0);                                                   // "1970-01-01T00:00:00Z"
//
// Pure: a missing or malformed member of the session list is no entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/maps/session_lines.h"
#include "decisions/text_tables.h"

namespace qm::decisions::maps {

// "map-scan", "map_scan", "growth-round" or "growth_round", exactly.
bool is_map_round_word(std::string_view text);

// One round of the list: `spawned_at` is when it started, `recent` its
// last messages, each text on one line and cut to the limit.
using MapRound = RoundSessionRow;
using RoundMessage = Message;

// The sessions in the list's order; with a slug only the map rounds that
// concern it (a round without a text `map` concerns every map).
std::vector<MapRound> map_round_list(const json::Value& session_list, std::optional<std::string_view> slug,
                                     std::size_t limit);

struct MapHold {
  std::string state;  // "signed_out", "retrying", "restarting" or "limit"
  std::optional<std::int64_t> next_try;
  std::optional<std::string> resets_at;
  bool operator==(const MapHold&) const = default;
};

struct MapProgress {
  std::optional<std::int64_t> moved_at;
  std::optional<std::int64_t> started_at;
  std::optional<std::string> now;
  bool operator==(const MapProgress&) const = default;
};

std::optional<MapHold> map_hold(const json::Value& session_list, std::optional<std::string_view> slug);
std::optional<MapProgress> map_progress(const json::Value& session_list, std::optional<std::string_view> slug);

enum class HoldKind { signed_out = 0, usage_limit = 1, retrying = 2, restarting = 3, none = 4 };

struct MapActivityFacts {
  bool has_ask = false;
  std::int64_t asked_at = 0;
  std::optional<std::int64_t> dismissed;
  HoldKind hold = HoldKind::none;
  std::optional<std::string> hold_text;  // "HH:MM", or the coding agent's name when signed out
  std::string today;                     // "YYYY-MM-DD"
  std::string home_view;
  std::optional<std::string> asked_clock;  // "HH:MM"
  std::optional<std::string> ask_text;
  std::optional<std::string> last_update_day;
  std::optional<std::string> reply_text;
  bool running = false;
  bool ask_done = false;
  bool ask_has_card = false;
};

// The line in the person's language; English unless told.
std::string activity_line(const MapActivityFacts& facts, const TextLocale& locale = TextLocale{"en", std::nullopt});

// Whether a question card shows on the map `slug`: a studio's card never,
// a card about no map or an unknown map always, else only on its own map.
bool card_belongs_to_map(const std::optional<std::string>& books, const std::optional<std::string>& studio,
                         std::optional<std::string_view> slug, const std::vector<std::string>& map_slugs);

// YYYY-MM-DDTHH:MM:SSZ, proleptic Gregorian.
std::string utc_stamp(std::int64_t unix_seconds);
// A stamp of that form, with an optional fraction (ignored) and "Z" or a
// "+HH:MM"/"-HH:MM" offset; fields outside their ranges carry over.
std::optional<std::int64_t> parse_utc_stamp(std::string_view text);

// The text trimmed; more than `n` characters become its first n - 1 and "…".
std::string shorten_text(std::string_view text, std::size_t n);

// "5 Mar" for the fifth of March of today's year, "5 Mar 2025" in another
// year; a day that does not read as YYYY-MM-DD is shown as written.
std::string short_date_label(std::string_view day, std::string_view today);
// The same in the person's language ("5. März", "3月5日"), the English form
// for a language without date patterns.
std::string short_date_label(std::string_view day, std::string_view today, const TextLocale& locale);

}  // namespace qm::decisions::maps
