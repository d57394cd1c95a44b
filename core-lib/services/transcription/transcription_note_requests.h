// What the person's transcription requests do to a voice or video asset's
// note and its recording: accept the transcript (and drop the recording),
// drop only the recording, delete the whole asset, cancel its transcription,
// or reset it for another transcription. The daemon's handlers hold the
// index lock around these, and emit the events and wake the workers after.
//
//   auto fence = VaultFence::from_config(*config);
//   auto done = run_note_request(NoteRequest::accept, body.file_path, fence, index.get());
//   if (!done && done.error().outside_vault) ... 403 ...
//   else if (!done) ... {"error": done.error().text, "ok": false} ...
//
// Rules: the note is named by the path the client gave, used as given in
// every text; it, and any recording deleted, must lie inside the vault's
// folders with links followed (VaultFence), and the work is done on the
// resolved file. `index` may be null (no index open). Blocking: files are
// read, written and deleted.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/vault/vault_fence.h"

namespace qm::index {
class RegistryIndex;
}

namespace qm::services {

inline constexpr std::string_view kCancelledByUser = "Cancelled by user";
inline constexpr std::string_view kSourceAudioAlreadyDeleted = "Source audio already deleted";
inline constexpr std::string_view kCannotRetranscribeTranscriptOnly =
    "Cannot retranscribe \u2014 source audio has been deleted (transcript_only=true)";

// The text a failed request shows, and whether it was refused because a path
// lies outside the vault.
struct NoteRequestFailure {
  std::string text;
  bool outside_vault = false;
};
using NoteRequestResult = std::expected<void, NoteRequestFailure>;

enum class NoteRequest {
  accept,               // transcription_accepted; recording deleted and transcript_only
  delete_source_audio,  // recording deleted; transcript_only
  delete_note,          // recording (unless transcript-only) and note deleted; index rows removed
  abort,                // audio_status cancelled, transcription_error, lock removed
};

NoteRequestResult run_note_request(NoteRequest request, std::string_view file_path, const VaultFence& fence,
                                   index::RegistryIndex* index);

// Makes the asset wait for transcription again: `language` absent keeps the
// forced language, "" or "auto" clears it, anything else forces it as given.
// A note already waiting with nothing to clear and the same language is not
// rewritten.
NoteRequestResult reset_for_retranscription(std::string_view file_path, const std::optional<std::string>& language,
                                            const VaultFence& fence, index::RegistryIndex* index);

}  // namespace qm::services
