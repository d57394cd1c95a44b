// The transcription list: every voice memo of the index as one
// `TranscriptionEntry`, the record the transcription list reply carries under
// `entries`, newest capture first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/describe.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

struct TranscriptionEntry {
  std::string file_path;
  std::optional<std::string> captured_at;  // RFC 3339 in UTC, "+00:00"
  std::optional<std::string> transcription;
  std::optional<std::string> audio_status;
  std::string status;  // "pending" when the row has none
  std::optional<std::string> voice_source;
  std::optional<bool> transcription_accepted;
  std::optional<bool> transcript_only;
  std::optional<std::string> source_file;
  std::optional<double> duration_secs;
  std::optional<std::string> transcription_error;
  std::optional<std::string> title;

  friend bool operator==(const TranscriptionEntry&, const TranscriptionEntry&) = default;
};

// The voice memos of the index taken over field by field, in listing order;
// the listing's failure is handed up unchanged.
Result<std::vector<TranscriptionEntry>> list_transcriptions(RegistryIndex& index);

}  // namespace qm::index

namespace qm {

// The JSON form: every key but `title` always written, absent values as null;
// `title` left out when absent.
template <>
inline constexpr auto codec::describe<index::TranscriptionEntry> = codec::record<index::TranscriptionEntry>(
    "TranscriptionEntry",
    codec::field(&index::TranscriptionEntry::file_path, "file_path"),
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
