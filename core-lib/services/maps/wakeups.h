// Scheduled wake-ups of agent rounds: one small JSON file a wake-up in the
// folder "wakeups" of the vault's settings folder. Agents book them through
// a tool, the system books them for workstreams and quiet maps, and the
// round scheduler starts the rounds that are due.
//
//   for (const models::Wakeup& w : read_wakeups(vault)) ...            // sorted by `at`, then `id`
//   auto next = earliest_matching_wakeup(list, "growth-round", "shop");
//
// The folder is the daemon's: no lock is taken, each wake-up is its own
// file, replaced in one rename. A round books in a folder of its own
// (round-wakeups/<round>, named to its tool server by
// base::kRoundWakeupsVariable), where a cancel of a wake-up it cannot
// remove is an empty "<id>.cancel"; the daemon takes both in as it reads,
// never following a link or waiting on a FIFO there, so no round writes
// what another round's tool server or the scheduler reads as a wake-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/models/wakeup_record.h"
#include "platform/error.h"

namespace qm::services {

// "promised-steps.json" lies in the same folder and is never a wake-up.
inline constexpr std::string_view kPromisedStepsFile = "promised-steps.json";

// The most a wake-up's file may hold.
inline constexpr std::uint64_t kWakeupMostBytes = 64u << 10;
inline constexpr std::string_view kWakeupCancelEnding = ".cancel";

std::filesystem::path wakeups_folder(const std::filesystem::path& vault);
std::filesystem::path wakeup_file_path(const std::filesystem::path& vault, std::string_view id);
// The parent of the rounds' own wake-up folders.
std::filesystem::path round_wakeups_folder(const std::filesystem::path& vault);
// Where this program books: inside a round its own folder, else the daemon's.
std::filesystem::path wakeup_booking_folder(const std::filesystem::path& vault);

// Outside a round: moves every wake-up the rounds booked into the daemon's
// folder (under a free id when its own is taken) and carries out their
// cancels; what is no regular file, or does not read as a wake-up, is
// refused and logged with the round's name. read_wakeups does this first.
void take_in_round_wakeups(const std::filesystem::path& vault);

// True for a local date and minute written "YYYY-MM-DDTHH:MM", nothing after.
bool is_minute_time(std::string_view text);

// Every wake-up of the vault; a file that does not read is left out with a
// warning; a missing folder gives none. Inside a round: the daemon's and the
// round's own, less those the round asked to cancel.
std::vector<models::Wakeup> read_wakeups(const std::filesystem::path& vault);
// Stores one wake-up under its id, replacing the file of that id, in the
// booking folder.
Result<void> write_wakeup(const std::filesystem::path& vault, const models::Wakeup& wakeup);
// The wake-up that next starts a round of `cadence` for `map`: one of that
// cadence for the map or for every map, the earliest first.
std::optional<models::Wakeup> earliest_matching_wakeup(const std::vector<models::Wakeup>& wakeups,
                                                       std::string_view cadence, std::string_view map);

// True when a wake-up of cadence "workstream" names the workstream exactly.
bool has_workstream_wakeup(const std::filesystem::path& vault, std::string_view workstream);

}  // namespace qm::services
