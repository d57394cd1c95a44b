// POST /transcriptions/record: a recording made in the desktop application
// enters the library. The audio (the raw request body, up to 512 MiB, kept
// on disk by the HTTP server when large) is filed in the vault's Media
// folder, gets its pending voice asset note, is queued for transcription,
// optionally linked to the setup question card it answers, and announced.
//
//   RecordReply r = handle_transcriptions_record(*state, query, {.bytes = body});
//   // {"answers_linked":null,"file_path":".../memo-20250307-101500.md","ok":true}
//
// Every outcome of the handler itself is a 200 reply; failures carry `error`
// ("Empty audio body", "Failed to load config", "Failed to create Media
// folder <path>", "Failed to save audio file <path>", or the note creator's
// text). Blocking: runs where blocking handlers run.
#pragma once

#include <string>
#include <string_view>

#include "core-lib/services/transcription/app_recording.h"
#include "core/models/file_transcription_records.h"

namespace qm::daemon {

struct DaemonState;

inline constexpr std::string_view kEmptyAudioBody = "Empty audio body";

models::RecordReply handle_transcriptions_record(DaemonState& state, const models::RecordQuery& query,
                                                 const services::RecordingBytes& body);

}  // namespace qm::daemon
