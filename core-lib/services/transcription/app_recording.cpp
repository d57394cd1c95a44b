#include "core-lib/services/transcription/app_recording.h"

#include <fmt/core.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "core-lib/services/photos/pending_media_asset.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/file_transcription_records.h"
#include "platform/files.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kAppRecordingLog = "quillmoor::services::transcription_workflow";
constexpr int kNameAttempts = 1000;

// Puts the recording at `audio` unless something lies there: true when
// placed, false when the name is taken.
Result<bool> place_new(const RecordingBytes& recording, const fs::path& audio) {
  if (!recording.file) {
    auto written = platform::write_new_private_file(audio, recording.bytes);
    if (written) return true;
    if (written.error().os_error() == EEXIST) return false;
    return fail(written.error());
  }
  auto moved = platform::rename_no_replace(*recording.file, audio);
  if (moved) return *moved;
  if (moved.error().os_error() != EXDEV) return fail(moved.error());
  // Another file system: copy it.
  auto copied = platform::copy_to_new_private_file(*recording.file, audio);
  if (copied) return true;
  if (copied.error().os_error() == EEXIST) return false;
  std::error_code ignored;
  fs::remove(audio, ignored);  // a half copy
  return fail(copied.error());
}
}  // namespace

std::uint64_t RecordingBytes::size() const {
  if (!file) return bytes.size();
  std::error_code ec;
  const auto n = fs::file_size(*file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

std::string clean_recording_extension(std::string_view ext) {
  while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  std::string out;
  for (char c : ext) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out.empty() ? models::default_record_ext() : out;
}

std::string recording_stamp(base::UtcTime time) {
  const std::string text = base::format_rfc3339(base::UtcTime{time.seconds, 0});  // YYYY-MM-DDThh:mm:ssZ
  return text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + "-" + text.substr(11, 2) + text.substr(14, 2) +
         text.substr(17, 2);
}

Result<fs::path> save_app_recording(const models::AppConfig& config, index::RegistryIndex* index,
                                    const RecordingBytes& recording, const AppRecording& details) {
  // With no vault configured there is no Media folder to write into (never
  // the daemon's working folder).
  const fs::path media = fs::path(config.quillmoor_path) / "Media";
  std::error_code ec;
  if (config.quillmoor_path.empty()) return fail(fmt::format("Failed to create Media folder {}", media.string()));
  fs::create_directories(media, ec);
  if (ec || !fs::is_directory(media, ec)) return fail(fmt::format("Failed to create Media folder {}", media.string()));

  const auto now = base::UtcTime::from(std::chrono::system_clock::now());
  const base::UtcTime saved_at{now.seconds, 0};
  const std::string stamp = recording_stamp(saved_at);
  const std::uint64_t size = recording.size();
  std::string stem;
  fs::path audio;
  std::optional<MediaFileClaim> claim;
  for (int n = 1;; ++n) {
    stem = n == 1 ? "memo-" + stamp : fmt::format("memo-{}-{}", stamp, n);
    audio = media / (stem + "." + details.ext);
    claim.emplace(audio);
    auto placed = place_new(recording, audio);
    if (placed && *placed) break;
    if (!placed) return fail(Error(fmt::format("Failed to save audio file {}", audio.string()), placed.error()));
    if (n >= kNameAttempts) return fail(fmt::format("Failed to save audio file {}", audio.string()));
  }
  log::info(kAppRecordingLog, "Saved app-recorded audio: {} ({} bytes)", audio.string(), size);

  PendingVoiceInputs in;
  in.source_audio = audio;
  in.note_stem = stem;
  in.language = details.language;
  in.source_clip = details.source_clip;
  in.captured_at = details.captured_at.value_or(saved_at);
  in.note_time = saved_at;
  in.ephemeral = details.ephemeral;
  in.voice_source = models::VoiceSource::app_recorded;
  auto note = create_pending_voice_asset(in, index);
  // The recording stays in Media when its note cannot be made: the person's
  // words are never lost, and the media watcher files it in its turn.
  if (!note) return std::unexpected(std::move(note.error()));
  log::info(kAppRecordingLog, "Saved app-recorded voice memo markdown: {}", note->string());
  return *note;
}

}  // namespace qm::services
