// Every note under the vault's "Notes/lurewell" folder read into the file
// set the growth-map readers take, and the maps' entries of the map list.
//
//   auto notes = list_map_notes(vault);        // notes.files, notes.truncated
//   auto maps = list_map_states(vault, now);   // one entry a growth map, by slug
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/wakeup_record.h"
#include "decisions/maps/map_records.h"

namespace qm::services {

// Local wall-clock "YYYY-MM-DDTHH:MM" as Unix seconds in this computer's
// time zone: the earlier instant when the time occurs twice (the hour a
// clock is set back), none when it does not occur (the hour it skips).
std::optional<std::int64_t> local_minute_to_unix(std::string_view at);

// The walk stops at this many notes.
inline constexpr std::size_t kMapNotesLimit = 20'000;

struct MapNotes {
  decisions::maps::VaultFileSet files;
  bool truncated = false;
};

// Regular ".md" files under Notes/lurewell (links not followed), keyed by
// their vault-relative path with "/"; a file that is not UTF-8 text is left
// out. Never fails: a missing folder gives none.
MapNotes list_map_notes(const std::filesystem::path& vault);

struct NextRound {
  std::string at;                       // local "YYYY-MM-DDTHH:MM"
  std::optional<std::int64_t> at_unix;  // none for a local time the clock skips
  std::optional<std::string> reason;
  bool auto_ = false;
};

struct MapStateEntry {
  std::string slug;
  std::string name;
  bool paused = false;
  std::optional<std::string> paused_at;
  std::optional<NextRound> next_round;
};

// One map of the map list: its name, pause state and when its next round
// comes: a growth-round wake-up of the map or of every map, or 07:00 on the
// day of the next step its rounds promised to do themselves.
MapStateEntry map_state_entry(const decisions::maps::VaultFileSet& notes, std::string_view today,
                              const std::vector<models::Wakeup>& wakeups, std::string_view slug);
// Every growth map of the vault, in slug order.
std::vector<MapStateEntry> list_map_states(const std::filesystem::path& vault,
                                           std::chrono::system_clock::time_point now);

}  // namespace qm::services

namespace qm::codec {

template <>
inline constexpr auto describe<services::NextRound> = record<services::NextRound>(
    "NextRound", field(&services::NextRound::at, "at"), field(&services::NextRound::at_unix, "at_unix"),
    field(&services::NextRound::reason, "reason"), field(&services::NextRound::auto_, "auto"));

template <>
inline constexpr auto describe<services::MapStateEntry> = record<services::MapStateEntry>(
    "MapStateEntry", field(&services::MapStateEntry::slug, "slug"), field(&services::MapStateEntry::name, "name"),
    field(&services::MapStateEntry::paused, "paused"), field(&services::MapStateEntry::paused_at, "paused_at"),
    field(&services::MapStateEntry::next_round, "next_round"));

}  // namespace qm::codec
