#include "core-lib/services/registry_index/transcription_entries.h"

#include "core-lib/services/registry_index/voice_memos.h"

namespace qm::index {

Result<std::vector<TranscriptionEntry>> list_transcriptions(RegistryIndex& index) {
  auto memos = list_voice_memos(index);
  if (!memos) return fail(memos.error());
  std::vector<TranscriptionEntry> entries;
  entries.reserve(memos->size());
  for (VoiceMemoRow& m : *memos) {
    entries.push_back(TranscriptionEntry{
        .file_path = std::move(m.file_path),
        .captured_at = std::move(m.captured_at),
        .transcription = std::move(m.transcription),
        .audio_status = std::move(m.audio_status),
        .status = std::move(m.status),
        .voice_source = std::move(m.voice_source),
        .transcription_accepted = m.transcription_accepted,
        .transcript_only = m.transcript_only,
        .source_file = std::move(m.source_file),
        .duration_secs = m.duration_secs,
        .transcription_error = std::move(m.transcription_error),
        .title = std::move(m.title),
    });
  }
  return entries;
}

}  // namespace qm::index
