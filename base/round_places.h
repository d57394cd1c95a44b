// A round's own places: the folders of one round alone that the programs
// running inside its fence (the tool server, the hooks) write in place of the
// shared ones, named to them by a variable, and the careful reading of what
// a round left in them.
//
//   if (auto own = round_own_folder(kRoundWakeupsVariable)) ...  // inside a round only
//   auto text = read_round_control_file(folder / "x.json", "tf-…", 1 << 20);
//
// Rules a caller must know:
// - round_own_folder answers only inside a sandbox and for an absolute path:
//   outside one the variable means nothing (a person's shell may carry it).
// - What a round wrote is data: read_round_control_file never follows a
//   link, never waits on a FIFO and reads at most its cap; an entry of any
//   other kind is refused, logged with the round's name and removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::base {

// The round's own log folder (the tool server's and the hooks' log).
inline constexpr std::string_view kRoundLogsVariable = "QM_ROUND_LOGS";
// The round's own folder for the refused requests of its permission hook.
inline constexpr std::string_view kRoundHookDropVariable = "QM_ROUND_HOOK_DROP";
// The round's own folder for the wake-ups it books and the cancels it asks.
inline constexpr std::string_view kRoundWakeupsVariable = "QM_ROUND_WAKEUPS";

// The program's log file name, in the log folder or a round's own.
inline constexpr std::string_view kProgramLogFileName = "daemon.log";

// The folder the variable names, inside a sandbox and when absolute.
std::optional<std::filesystem::path> round_own_folder(std::string_view variable);

// The log this program writes: "daemon.log" in the round's own log folder
// inside a round, else in the application's log folder.
std::filesystem::path program_log_path();

// A round's folder under a parent of the rounds' folders: named after it.
struct RoundFolder {
  std::string round;
  std::filesystem::path folder;
};
// The rounds' folders under `parent`: real folders only (the parent is the
// daemon's; a link or file there is no round's folder and is passed over);
// none when `parent` cannot be listed.
std::vector<RoundFolder> round_folders(const std::filesystem::path& parent);

// The whole of a control file a round wrote; none when nothing is there or
// it was refused (not a regular file, a link, over `max_bytes`: logged with
// the round's name; an entry of the wrong kind is removed).
std::optional<std::string> read_round_control_file(const std::filesystem::path& path, std::string_view round,
                                                   std::uint64_t max_bytes);

// Whether the entry at `path` is a regular file; anything else there (a
// link, FIFO, device, folder) is refused, logged with the round's name and
// removed. False when nothing is there.
bool round_entry_is_regular(const std::filesystem::path& path, std::string_view round);

// Removes a round's folder once it is empty and has not changed for two
// days (a round lives one day at most, so its fence no longer holds it).
void remove_round_folder_when_done(const std::filesystem::path& folder);

// The folder of the rounds' own log folders (Logs/rounds/<name>).
std::filesystem::path rounds_logs_folder_path();

// How many log folders of ended rounds are kept for the diagnostics and bug
// reports of a recent round.
inline constexpr std::size_t kEndedRoundLogsKept = 20;

// Removes the log folders of rounds that have ended (not `is_live`, and not
// changed for ten minutes, so that a starting round's folder stays), all but
// the `keep` most recently changed of them. Nothing there is followed: an
// entry that is no real folder is removed as it is, and a link inside a
// round's folder goes with the folder, never its target.
void prune_ended_round_logs(const std::function<bool(const std::string&)>& is_live,
                            std::size_t keep = kEndedRoundLogsKept);

}  // namespace qm::base
