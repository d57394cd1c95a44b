// What a live watch has heard of the recording it follows, kept on disk from
// the moment it finds the recording until its note is filed, so that a
// daemon killed in between still files the recording, with that text, at
// its next start. The recording app, not the daemon, moves a finished
// recording out of the capture folder, so the gap cannot be closed by
// ordering the daemon's own steps.
//
//   keep_live_record({.recording = active, .recordings_dir = dir, .text = heard});  // each find, each chunk
//   drop_live_record(active);                                                      // the watch filed it
//   finish_live_records(index, events);                                            // at start
//
// Rules: the records lie in the daemon's own folder for the vault (never in
// the vault, which vault sync commits), one file for each recording, each
// replaced whole and flushed to disk. A record whose recording is still in
// the capture folder is left for the watch that takes it up, or a later
// start; one whose recording reached the recordings folder is filed there
// (an existing note for it is kept, and the text heard is put beside it);
// one whose recording is nowhere is dropped with a warning. Blocking.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::runtime {
class EventEmitter;
}
namespace qm::index {
class RegistryIndex;
}

namespace qm::services {

struct LiveRecordingRecord {
  std::filesystem::path recording;       // where the watch found it, in the capture folder
  std::filesystem::path recordings_dir;  // where the app puts it once finished
  std::string text;                      // the live transcript heard so far
  friend bool operator==(const LiveRecordingRecord&, const LiveRecordingRecord&) = default;
};

// "<note path without extension>.live.txt": the live transcript beside a note.
std::filesystem::path live_transcript_path(const std::filesystem::path& note);

// <the vault's settings folder>/live-recordings: a move of the vault takes
// the records along, and vault sync never commits them. A vault without a
// settings folder keeps them in its cache folder, as older builds did.
std::filesystem::path live_records_dir();
// <the vault's cache folder>/live-recordings, where older builds kept them:
// still read, so that nothing they recorded is lost.
std::filesystem::path cached_live_records_dir();

Result<void> keep_live_record(const LiveRecordingRecord& record);
void drop_live_record(const std::filesystem::path& recording);
// Every record readable in the folder.
std::vector<LiveRecordingRecord> live_records();

// Files the recording of each record whose recording has been finished, as
// above; the number of notes written. `events` may be null. A filing that
// fails keeps its record and is told to `failed` (when given).
using FilingFailed =
    std::function<void(const LiveRecordingRecord& record, const std::filesystem::path& finished, const Error& failure)>;
std::size_t finish_live_records(index::RegistryIndex* index, const runtime::EventEmitter* events,
                                const FilingFailed& failed = {});

}  // namespace qm::services
