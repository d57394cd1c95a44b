// The index's disk: the room a rebuild of the index needs, and reads it fails.
//
// Copies of a damaged index are kept beside it for a look at what went
// wrong, but never at the rebuild's cost: at most kKeptDamagedIndexes of
// them, and none while the disk's free room is under twice the index. A
// rebuild that fails for room is told as the disk's state, with the room it
// needs, and tried again ever less often (room_back_off).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::index {

// The copies of a damaged index kept beside it, the "<name>.corrupt" file
// of an open and every "<name>.damaged-*" set counted together.
inline constexpr std::size_t kKeptDamagedIndexes = 1;

// Removes kept copies of the index at `db_path`, oldest first, each removal
// logged: those beyond kKeptDamagedIndexes, and the rest while the disk's
// free room is under twice the index's size (a copy is only a look at what
// went wrong; the room is what the rebuild needs). A removed copy is emptied
// first, so its room comes back even while a connection still holds it.
void trim_kept_index_copies(const std::filesystem::path& db_path);

// A disk without the room a rebuild of the index needs: the folder the
// index lies in, the bytes free there and the bytes the rebuild needs
// (twice the index's size).
struct IndexRoomShortage {
  std::filesystem::path folder;
  std::uint64_t free = 0;
  std::uint64_t needed = 0;
  friend bool operator==(const IndexRoomShortage&, const IndexRoomShortage&) = default;
};

// The shortage that made `failure`, a failed open or rebuild of the index
// at `db_path`: SQLite's or the system's full disk, or less room than the
// rebuild needs. None for a failure of another kind.
std::optional<IndexRoomShortage> room_shortage_of(const std::filesystem::path& db_path, const Error& failure);

// The process's record of the index's disk: set while a rebuild of the
// index cannot be made for room, cleared once one is; the daemon's status
// tells it as its disk's state.
void note_index_room_shortage(std::optional<IndexRoomShortage> shortage);
std::optional<IndexRoomShortage> index_room_shortage();

// The words a statement, a list and the daemon's disk state give while the
// disk has no room for the rebuild. Their fixed opening is what readers
// key on: "The disk holding <folder> is full: <free> is free, and the daemon
// needs at least <needed> to rebuild the vault's index. ...", the sizes as
// base::room_text writes them ("4.1 kB", "68 MB").
std::string index_room_text(const IndexRoomShortage& shortage);

// How long a recovery that failed for room waits before it is tried again:
// a second, doubling with each failure in a row, at most a minute.
std::chrono::milliseconds room_back_off(unsigned failures_in_a_row);

// A disk that fails the index's reads (EIO, the index's file read again
// outside SQLite: base/sqlite_db.h, answer_read_errors_with) is told as the
// disk's state, not as damage: the file may be whole, the notes beside it
// are at risk. A recovering handle moves such an index aside no more than
// once in kReadErrorMoveAsideEvery (its copy keeps the unreadable part of
// the disk out of use), and its state is told for kReadErrorsToldFor after
// the last read error met.
inline constexpr std::chrono::minutes kReadErrorMoveAsideEvery{1};
inline constexpr std::chrono::minutes kReadErrorsToldFor{1};

// The words a statement, a list and the daemon's disk state give while the
// disk under `folder` fails the index's reads. Their fixed opening is what
// readers key on: "The disk holding <folder> reported read errors while the
// index was read: ..."
std::string index_read_errors_text(const std::filesystem::path& folder);
// True for words of index_read_errors_text.
bool says_index_read_errors(std::string_view text);

// The process's record of the index's disk failing its reads: noted at each
// read error met, told while the last is under kReadErrorsToldFor old. The
// folder the index lies in, while told.
void note_index_read_errors(const std::filesystem::path& folder);
std::optional<std::filesystem::path> index_read_errors();

}  // namespace qm::index
