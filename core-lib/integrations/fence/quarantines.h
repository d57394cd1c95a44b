// Where what rounds planted is kept: one quarantine on each file system a
// round's places may lie on (in the vault's settings folder, in the
// daemon's private folder, in the sessions folder), so that moving an entry
// into the one beside it is a single rename(2), never a copy. A round's
// sandbox hides them all, the vault's commits leave out the one in the
// vault, and each one's top folder keeps no read or search bit but while
// the daemon itself moves into it or reads it: nothing in it is ever found
// as a repository. Beside the private one lies the list of what was moved,
// which the desktop reads while the quarantines stay closed.
//
//   const QuarantinePlaces places = quarantine_places(vault);   // quarantine_places.h
//   if (const auto top = ...) { OpenQuarantine open(*top); move_entry_out(root, rel, *top / stamp); }
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::agents {

// The list an older daemon kept inside the quarantine of its private folder.
inline constexpr std::string_view kOlderMovedList = "moved.jsonl";
inline constexpr std::uint64_t kMovedListLimit = 4 * 1024 * 1024;

// What a vault's quarantines are placed by, filled by the caller: the
// vault, the key its private folders are kept under, and the agents'
// sessions folder.
struct QuarantinePlaces {
  std::filesystem::path vault;
  std::string key;
  std::filesystem::path sessions_folder;
};

// The quarantines of the vault, the one in its settings folder first (an
// older daemon had only the private folder's).
std::vector<std::filesystem::path> quarantine_folders(const QuarantinePlaces& places);

// The same, each made (closed) where missing: those a round's sandbox
// hides. Those that cannot be made are left out, with a line in the log.
std::vector<std::filesystem::path> prepared_quarantine_folders(const QuarantinePlaces& places);

// The quarantine of the daemon's private folder.
std::optional<std::filesystem::path> private_quarantine(const QuarantinePlaces& places);

// The list of what was moved out of the vault (beside the private one).
std::optional<std::filesystem::path> moved_list(const QuarantinePlaces& places);

// An older daemon's list, inside the private quarantine (still open, as
// that daemon left it), joins the list beside it.
void take_in_older_list(const QuarantinePlaces& places);

// Makes the quarantine's top folder `top` where it is missing, and closes it.
Result<void> make_quarantine(const QuarantinePlaces& places, const std::filesystem::path& top);

// The file every process of this user locks with the quarantines.
std::optional<std::filesystem::path> quarantines_lock_file();

// Held while a quarantine is opened or closed, moved into, pruned or put
// back from: by one thread of this process at a time, and by one process of
// this user (the daemon, whose watch moves into the quarantines and prunes
// them, and the window, where the person puts an entry back), so that no
// one closes a quarantine under another's move, nor prunes what is being
// put back. The lock lies in the daemon's private folder, which no round
// can open; where that folder cannot be had, only this process's threads
// take turns.
class QuarantinesHeld {
 public:
  QuarantinesHeld();
  ~QuarantinesHeld();
  QuarantinesHeld(const QuarantinesHeld&) = delete;
  QuarantinesHeld& operator=(const QuarantinesHeld&) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
  int fd_ = -1;
};

// A quarantine's top folder opened for the daemon while this is held, and
// closed again after; no other opens or closes one meanwhile (see
// QuarantinesHeld).
class OpenQuarantine {
 public:
  explicit OpenQuarantine(std::filesystem::path top);
  ~OpenQuarantine();
  OpenQuarantine(const OpenQuarantine&) = delete;
  OpenQuarantine& operator=(const OpenQuarantine&) = delete;
  bool opened() const { return opened_; }

 private:
  QuarantinesHeld hold_;
  std::filesystem::path top_;
  bool opened_ = false;
};

}  // namespace qm::agents
