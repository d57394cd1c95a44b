// Recordings the desktop application sends the daemon (a recorded answer, a
// memo made in the app): the audio is filed in the vault's Media folder under
// a time-stamped name and gets its pending voice asset note, which the
// transcription scanner picks up.
//
//   RecordingBytes bytes{.bytes = body};                   // or .file = &kept_body
//   AppRecording rec{.ext = "m4a", .ephemeral = false};
//   auto note = save_app_recording(*config, index, bytes, rec);
//   // failures: "Failed to create Media folder <path>", "Failed to save
//   // audio file <path>", or the note creator's text
//
// Rules: nothing stored is replaced (a second recording in the same second
// gets "-2" on its audio and note); the extension must already be clean
// (clean_recording_extension) so the audio always lies directly in Media. Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/rfc3339.h"
#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::index {
class RegistryIndex;
}

namespace qm::services {

// The recording's bytes: in memory, or in a file (a large request body the
// HTTP server kept on disk; it is moved into Media when it can be, else
// copied).
struct RecordingBytes {
  std::string_view bytes;
  const std::filesystem::path* file = nullptr;
  std::uint64_t size() const;
};

struct AppRecording {
  std::string ext;
  std::optional<std::string> language;
  std::optional<std::string> source_clip;
  std::optional<base::UtcTime> captured_at;  // none: the time it is saved
  bool ephemeral = false;
};

// An extension a client asked for, as filed: leading dots removed, ASCII
// letters lower-cased, every character other than an ASCII letter or digit
// dropped; "m4a" when nothing is left. What it gives never leaves Media.
std::string clean_recording_extension(std::string_view ext);

// "%Y%m%d-%H%M%S" of the instant in UTC.
std::string recording_stamp(base::UtcTime time);

// Files the audio as "memo-<stamp>.<ext>" in <vault>/Media and creates its
// pending note (source `app_recorded`), with the index row when `index` is
// given. The path of the note. When the note cannot be made, the audio stays
// in Media and the failure keeps the system's cause.
Result<std::filesystem::path> save_app_recording(const models::AppConfig& config, index::RegistryIndex* index,
                                                 const RecordingBytes& recording, const AppRecording& details);

}  // namespace qm::services
