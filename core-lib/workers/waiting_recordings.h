// Finished recordings whose note could not be written yet (the vault's disk
// full, a folder that cannot be written, any failure that can pass): kept
// in a list of their own with the daemon's state for the vault, tried again
// with a growing wait and at once when the vault's disk has room again, and
// taken up by the next start.
//
//   if (!filed) wait_for_filing({.recording = path, .text = heard}, filed.error());  // a filing failed
//   file_waiting_recordings(index, events);   // each second: files those due, the count filed
//   recordings_waiting_count();               // GET /status
//
// Rules: one entry a recording (by path); the text a live watch heard is
// kept with it and goes into its note. The list is replaced whole at each
// change in the daemon's private folder, which lies outside the vault: a
// full vault never stops it being kept. A recording that is gone is
// dropped with a warning. Filing is that of create_pending_voice_asset, so
// a recording filed meanwhile (by content or by path) is not filed twice.
// Blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::runtime {
class EventEmitter;
}
namespace qm::index {
class RegistryIndex;
}

namespace qm::workers {

struct WaitingRecording {
  std::string recording;  // the finished recording's path
  std::string text;       // what a live watch heard of it; empty for a dropped one
  std::string since;      // when its first filing failed, UTC
  std::string failure;    // why its last filing failed
  friend bool operator==(const WaitingRecording&, const WaitingRecording&) = default;
};

// Files a finished Voice Memos recording with the text heard (none: a
// pending note): its note, the live transcript beside it, its index row.
// `created` false when a note for it was there already.
struct FiledRecording {
  std::filesystem::path note;
  bool created = false;
};
Result<FiledRecording> file_finished_recording(const std::filesystem::path& recording, std::string_view text,
                                               index::RegistryIndex* index);

// Puts a recording whose filing failed on the list (once; a text heard
// replaces an empty one), logged with the failure.
void wait_for_filing(WaitingRecording recording, const Error& failure);
std::vector<WaitingRecording> waiting_recordings();
// The number held now, without reading anything (the list of the vault in
// force is read by the first of the other calls).
std::size_t recordings_waiting_count();

// Tries each recording whose wait is over (every one when the vault's disk
// has more room than at its last try); each one filed is logged, announced
// ("registry-updated", "timeline-updated", "recording-filed" with its path
// and note) and leaves the list. Gives the number filed. `events` may be null.
std::size_t file_waiting_recordings(index::RegistryIndex* index, const runtime::EventEmitter* events);

// The longest wait between two tries of one recording.
inline constexpr std::chrono::seconds kLongestFilingWait{10};

// For tests: forgets the list held in memory, so that the next call reads
// the kept one as a new start does.
void forget_waiting_recordings_for_test();

}  // namespace qm::workers
