// The replies of the account family as records. The codec writes them in
// the byte order of their keys, the order the page has always received.
#pragma once

#include <optional>
#include <string>

#include "core-lib/codec/describe.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// A recorded clip's note: its transcription's state, and the transcript
// once done (else how far it has come).
struct ClipTranscriptReply {
  std::string audio_status;
  std::optional<double> progress_percent;
  std::optional<std::string> stage, transcript;
};

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ClipTranscriptReply> = record<desktop::ClipTranscriptReply>(
    "ClipTranscriptReply", QM_REPLY_FIELD(desktop::ClipTranscriptReply, audio_status),
    QM_REPLY_FIELD(desktop::ClipTranscriptReply, progress_percent), QM_REPLY_FIELD(desktop::ClipTranscriptReply, stage),
    QM_REPLY_FIELD(desktop::ClipTranscriptReply, transcript));
}  // namespace qm::codec
