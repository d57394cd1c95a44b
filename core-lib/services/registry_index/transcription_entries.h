// The transcription list: every voice memo of the index as one
// `TranscriptionEntry`, the record the transcription list reply carries under
// `entries`, newest capture first. An entry holds exactly the values of the
// index's voice-memo row, so it is that record, with its JSON form declared
// here.
#pragma once

#include <string>
#include <vector>

#include "codec/describe.h"
#include "core-lib/services/registry_index/voice_memos.h"
#include "platform/error.h"

namespace qm::index {

using TranscriptionEntry = VoiceMemoRow;

// The voice memos of the index in listing order; the listing's failure is
// handed up unchanged.
inline Result<std::vector<TranscriptionEntry>> list_transcriptions(RegistryIndex& index) {
  return list_voice_memos(index);
}

// Appends the entry's JSON text as its value would write it: keys in byte
// order, absent values null, `title` left out when absent. Written straight
// from the row, with no value tree of it, for a list written as it is read.
void append_entry_json(std::string& out, const TranscriptionEntry& entry);

}  // namespace qm::index

namespace qm {

// The JSON form: every key but `title` always written, absent values as null;
// `title` left out when absent.
template <>
inline constexpr auto codec::describe<index::TranscriptionEntry> = codec::record<index::TranscriptionEntry>(
    "TranscriptionEntry", codec::field(&index::TranscriptionEntry::file_path, "file_path"),
    codec::field(&index::TranscriptionEntry::captured_at, "captured_at"),
    codec::field(&index::TranscriptionEntry::transcription, "transcription"),
    codec::field(&index::TranscriptionEntry::audio_status, "audio_status"),
    codec::field(&index::TranscriptionEntry::status, "status"),
    codec::field(&index::TranscriptionEntry::voice_source, "voice_source"),
    codec::field(&index::TranscriptionEntry::transcription_accepted, "transcription_accepted"),
    codec::field(&index::TranscriptionEntry::transcript_only, "transcript_only"),
    codec::field(&index::TranscriptionEntry::source_file, "source_file"),
    codec::field(&index::TranscriptionEntry::duration_secs, "duration_secs"),
    codec::field(&index::TranscriptionEntry::transcription_error, "transcription_error"),
    codec::field(&index::TranscriptionEntry::title, "title").omit_if_none());

}  // namespace qm
