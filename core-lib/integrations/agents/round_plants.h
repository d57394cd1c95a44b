// What a round plants below the note folders for the person's own tools to
// load: a repository of its own (a ".git" folder or file, ".gitmodules",
// whose settings git runs from the person's shell prompt), ".envrc"
// (direnv), an editor's settings (".vscode", ".idea"), an Obsidian folder
// deeper than the one each note folder has, and "node_modules/.bin". A
// round may write all of these, but none may stay: each one that was not
// there when the round started is moved (never deleted) into a quarantine
// folder of the daemon's, which no round can write and which lies outside
// the vault, keeping its path below the vault under a folder named for the
// time of the move. Those there at the start are the person's and stay.
//
//   record_round_start(name, vault);        // before the round's session starts
//   settle_round_plants(live_sessions);     // each sweeper pass: rounds gone are settled
//   auto moved = recent_quarantined_entries(vault, 20);   // the processing screen
//
// While a round runs, a watch on the vault's note folders looks again
// whenever one of those names appears, so a planted entry is moved within
// a second rather than at the round's end. The records of what existed
// lie in the daemon's private folder ("round-plants"), so a daemon started
// again settles the rounds that ended while it was away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/codec/describe.h"
#include "core-lib/integrations/agents/planted_kinds.h"
#include "platform/error.h"

namespace qm::agents {

// What existed when a round started.
struct RoundPlantRecord {
  std::string session;
  std::string vault;
  std::string started_at;
  std::vector<PlantedEntry> entries;
};

// One entry moved out of the vault.
struct QuarantinedEntry {
  std::string path;      // where it was, relative to the vault
  std::string moved_to;  // where it lies now
  std::string round;     // the round that started without it
  std::string at;        // when it was moved (RFC 3339, UTC)
};

// Every such entry below the vault's note folders now. Links are never
// followed and nothing below a found entry is looked at.
std::vector<PlantedEntry> planted_entries(const std::filesystem::path& vault);

// Records what exists now for the round `session`, and starts the watch of
// the vault's note folders when none runs.
Result<void> record_round_start(std::string_view session, const std::filesystem::path& vault);
// The same with what exists given: the entries the round's sandbox plan
// found (agent_sandbox_plan's `persons_entries`) in its walk just before.
Result<void> record_round_start(std::string_view session, const std::filesystem::path& vault,
                                std::vector<PlantedEntry> there);

// Moves every entry of the vault that some given record lacks (it appeared
// after that round started); the record named first in the log and the
// screen is the earliest such round. Logs each move.
std::vector<QuarantinedEntry> quarantine_planted(const std::filesystem::path& vault,
                                                 const std::vector<RoundPlantRecord>& rounds);

// Settles every recorded round whose session is not among `live`: moves
// what it planted (judged with the rounds still running beside it), drops
// its record, and stops the watch of a vault no round runs on any more.
void settle_round_plants(const std::vector<std::string>& live);

// The last `count` entries moved out of this vault, newest first.
std::vector<QuarantinedEntry> recent_quarantined_entries(const std::filesystem::path& vault, std::size_t count);

// The quarantine folder of the vault (inside the daemon's private folder).
std::optional<std::filesystem::path> quarantine_folder(const std::filesystem::path& vault);

}  // namespace qm::agents

namespace qm::codec {

template <>
inline constexpr auto describe<agents::PlantedEntry> = record<agents::PlantedEntry>(
    "PlantedEntry", field(&agents::PlantedEntry::path, "path"), field(&agents::PlantedEntry::device, "device"),
    field(&agents::PlantedEntry::inode, "inode"), field(&agents::PlantedEntry::born_ns, "born_ns").defaulted());

template <>
inline constexpr auto describe<agents::RoundPlantRecord> = record<agents::RoundPlantRecord>(
    "RoundPlantRecord", field(&agents::RoundPlantRecord::session, "session"),
    field(&agents::RoundPlantRecord::vault, "vault"), field(&agents::RoundPlantRecord::started_at, "started_at"),
    field(&agents::RoundPlantRecord::entries, "entries").defaulted());

template <>
inline constexpr auto describe<agents::QuarantinedEntry> = record<agents::QuarantinedEntry>(
    "QuarantinedEntry", field(&agents::QuarantinedEntry::path, "path"),
    field(&agents::QuarantinedEntry::moved_to, "moved_to"), field(&agents::QuarantinedEntry::round, "round"),
    field(&agents::QuarantinedEntry::at, "at"));

}  // namespace qm::codec
