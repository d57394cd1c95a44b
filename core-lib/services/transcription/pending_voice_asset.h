// Pending voice asset notes: the note a new recording gets before anything
// has transcribed it. Two writers, both `create_pending_voice_asset`:
//  - with `PendingVoiceInputs`, for recordings the daemon itself files
//    (imports, app recordings, listen answers): it is told the stem and times
//    and writes the note under the dated voice tree.
//  - with a file name and a recording, for finished Voice Memos recordings:
//    it works out the capture time and content hash itself and returns the
//    note that already exists for the same recording.
//
//   auto note = create_pending_voice_asset(inputs, index.get());
//   auto memo = create_pending_voice_asset("Rec 1.m4a", path, VoiceSource::apple_voice_memos, index.get());
//
// Rules: notes are created, never replaced: the write is a create-only rename,
// so two writers racing for one path leave one note. Blocking: run on the
// blocking pool. `index` may be null (no index open).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/rfc3339.h"
#include "core/models/asset_frontmatter.h"
#include "platform/error.h"

namespace qm::index {
class RegistryIndex;
}

namespace qm::services {

inline constexpr std::string_view kFailedToLoadConfig = "Failed to load config";

struct PendingVoiceInputs {
  std::optional<std::string> content_hash;
  std::filesystem::path source_audio;
  std::string note_stem;
  std::optional<std::string> language;
  std::optional<std::string> imported_file_name;
  std::optional<std::string> source_clip;
  base::UtcTime captured_at;
  base::UtcTime note_time;
  bool ephemeral = false;
  models::VoiceSource voice_source = models::VoiceSource::app_recorded;
};

// The note's front matter and body, from the inputs and the identity.
models::AssetFrontmatter pending_voice_frontmatter(const PendingVoiceInputs& in,
                                                   const std::optional<std::string>& identity_folder,
                                                   const std::optional<std::string>& identity_id);
std::string pending_voice_body(const std::optional<std::string>& imported_file_name);

// Writes the note at <registry>/<identity folder>/voice/YYYY/MM/DD/<stem>.md
// and adds its index row (a failed row is only a warning). A note already at
// that path is kept: the new one takes the stem with "-2", "-3"... Failures:
// "Failed to load config", "Failed to create parent dir for {}", "Failed to
// create markdown content", or the write's own.
Result<std::filesystem::path> create_pending_voice_asset(const PendingVoiceInputs& in, index::RegistryIndex* index);

// Replaces the front matter of a note and keeps its body (trimmed).
// "Failed to update frontmatter for {}" when the text has no front matter or
// the note cannot be written (the cause attached).
Result<void> update_asset_frontmatter(const std::filesystem::path& path, std::string_view current,
                                      const models::AssetFrontmatter& frontmatter);

struct PendingMemo {
  std::filesystem::path path;
  bool created = false;  // false: an existing note for this recording
};

// "<YYYYmmdd HHMMSS>-<first 8 of hash>" from the capture time in UTC (the
// current time when it does not read).
std::string voice_asset_base_name(std::string_view captured_at, std::string_view hash);
// The file name without one of the audio extensions (.webm .qta .m4a .mp3
// .mp4 .ogg .wav, any case); other names whole.
std::string strip_audio_extension(std::string_view file_name);
// When a recording was made: a date in its file name ("20250307 101500",
// "2025-03-07 10.15.00" and the like), else the file's birth time on disk,
// else its modification time. Fails with "Could not determine captured_at
// for voice memo: {} (every fallback failed)".
Result<std::string> resolve_voice_memo_captured_at(std::string_view file_name, const std::filesystem::path& recording);

// `transcript`: text already heard (a live watch's), written into the new
// note as it is created, so no reader ever finds that note saying pending.
// An existing note is returned as it is.
Result<PendingMemo> create_pending_voice_asset(std::string_view file_name, const std::filesystem::path& recording,
                                               models::VoiceSource voice_source, index::RegistryIndex* index,
                                               std::optional<std::string_view> transcript = std::nullopt);

}  // namespace qm::services
