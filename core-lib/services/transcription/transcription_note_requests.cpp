#include "core-lib/services/transcription/transcription_note_requests.h"

#include <fmt/core.h>

#include <system_error>

#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/optional_words.h"
#include "core/models/asset_frontmatter.h"

namespace qm::services {

namespace fs = std::filesystem;
using models::AssetFrontmatter;

namespace {

constexpr std::string_view kTranscriptionNoteRequestsLog = "quillmoor::services::transcription_workflow";

std::unexpected<NoteRequestFailure> failed(std::string text) {
  return std::unexpected(NoteRequestFailure{std::move(text), false});
}
std::unexpected<NoteRequestFailure> refused(std::string text) {
  return std::unexpected(NoteRequestFailure{std::move(text), true});
}

// The note a request works on: as named, as found (links followed), its
// whole text and its front matter.
struct LoadedNote {
  std::string named;
  fs::path file;
  std::string text;
  AssetFrontmatter frontmatter;
};

std::expected<LoadedNote, NoteRequestFailure> load_note(std::string_view file_path, const VaultFence& fence,
                                                        FenceAct act) {
  LoadedNote note;
  note.named = std::string(file_path);
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(note.named), ec);
  if (ec || !fs::exists(st)) return failed("Markdown file not found: " + note.named);
  auto inside = fence.admit(fs::path(note.named), act);
  if (!inside) return refused(inside.error().message());
  note.file = std::move(*inside);
  auto text = base::read_bounded(note.file, base::FileKind::note);
  if (!text) {
    log::debug(kTranscriptionNoteRequestsLog, "Failed to read {}: {}", note.named, text.error().display());
    return failed("Failed to read " + note.named);
  }
  note.text = std::move(*text);
  auto fm = models::parse_asset_frontmatter(note.text);
  if (!fm) return failed("Failed to parse frontmatter for " + note.named);
  note.frontmatter = std::move(*fm);
  return note;
}

NoteRequestResult write_note(const LoadedNote& note, const AssetFrontmatter& frontmatter) {
  auto written = update_asset_frontmatter(note.file, note.text, frontmatter);
  if (!written) {
    log::warn(kTranscriptionNoteRequestsLog, "Failed to update frontmatter for {}: {}", note.named,
              written.error().display());
    return failed("Failed to update frontmatter for " + note.named);
  }
  return {};
}

enum class AudioGone { deleted, missing };

// Deletes an existing recording once the fence admits it.
std::expected<AudioGone, NoteRequestFailure> delete_recording(const fs::path& audio, const VaultFence& fence) {
  std::error_code ec;
  if (!fs::exists(audio, ec)) return AudioGone::missing;
  auto inside = fence.admit(audio, FenceAct::remove);
  if (!inside) return refused(inside.error().message());
  const std::string shown = base::display_path(audio);
  if (!fs::remove(*inside, ec) || ec) {
    log::warn(kTranscriptionNoteRequestsLog, "Failed to delete source audio {}: {}", shown,
              ec ? ec.message() : std::string("it was gone"));
    return failed("Failed to delete source audio " + shown);
  }
  log::info(kTranscriptionNoteRequestsLog, "Deleted source audio: {}", shown);
  return AudioGone::deleted;
}

std::string old_audio_status(const std::optional<models::AudioStatus>& status) {
  if (!status) return std::string(base::kNoValue);
  return std::string(models::variant_name(*status));
}

// Another note the index lists that still names the recording `audio` as
// its own (older builds could file one recording under two notes), if any.
std::optional<std::string> other_note_naming(const LoadedNote& note, const fs::path& audio,
                                             index::RegistryIndex* index) {
  if (index == nullptr || !note.frontmatter.source_file) return std::nullopt;
  auto listed = index::items_by_source_file(*index, *note.frontmatter.source_file);
  if (!listed) return std::nullopt;
  for (const std::string& other : *listed) {
    std::error_code ec;
    if (other == note.named || fs::equivalent(other, note.file, ec)) continue;
    auto text = base::read_bounded(fs::path(other), base::FileKind::note);
    if (!text) continue;
    auto fm = models::parse_asset_frontmatter(*text);
    if (!fm || fm->transcript_only == true || !fm->source_file) continue;
    auto theirs = resolve_audio_source_path(fs::path(other), *fm->source_file, *fm);
    if (theirs && fs::equivalent(*theirs, audio, ec)) return other;
  }
  return std::nullopt;
}

NoteRequestResult delete_note(const LoadedNote& note, const VaultFence& fence, index::RegistryIndex* index) {
  const AssetFrontmatter& fm = note.frontmatter;
  const fs::path named(note.named);
  if (fm.transcript_only != true && fm.source_file) {
    // A recording that cannot be located is left alone; the note goes anyway.
    // So is one another note still names: deleting one of two notes of a
    // recording must not take it from the other.
    if (auto audio = resolve_audio_source_path(named, *fm.source_file, fm)) {
      if (auto other = other_note_naming(note, *audio, index)) {
        log::info(kTranscriptionNoteRequestsLog, "Kept source audio {}: {} names it too", base::display_path(*audio),
                  *other);
      } else {
        auto gone = delete_recording(*audio, fence);
        if (!gone) return std::unexpected(std::move(gone.error()));
      }
    }
  }
  std::error_code ec;
  if (!fs::remove(note.file, ec) || ec) {
    log::warn(kTranscriptionNoteRequestsLog, "Failed to delete markdown {}: {}", note.named,
              ec ? ec.message() : std::string("it was gone"));
    return failed("Failed to delete markdown " + note.named);
  }
  if (index != nullptr) {
    if (auto removed = index::delete_registry_item(*index, named); !removed)
      log::warn(kTranscriptionNoteRequestsLog, "delete_transcription: index remove failed for {}: {}", note.named,
                removed.error().display());
  }
  log::info(kTranscriptionNoteRequestsLog, "Deleted transcription + source: {}", note.named);
  return {};
}

// Accept and delete-source-audio: the recording goes, the note stays and
// says so.
NoteRequestResult drop_recording(NoteRequest request, const LoadedNote& note, const VaultFence& fence,
                                 index::RegistryIndex* index) {
  const bool accept = request == NoteRequest::accept;
  AssetFrontmatter fm = note.frontmatter;
  if (!accept && fm.transcript_only == true) return failed(std::string(kSourceAudioAlreadyDeleted));
  if (accept) fm.transcription_accepted = true;
  if (fm.source_file) {
    auto audio = resolve_audio_source_path(fs::path(note.named), *fm.source_file, fm);
    if (!audio) return failed(audio.error().message());
    auto gone = delete_recording(*audio, fence);
    if (!gone) return std::unexpected(std::move(gone.error()));
    if (*gone == AudioGone::missing)
      log::warn(kTranscriptionNoteRequestsLog, "Source audio not found at {}{}", base::display_path(*audio),
                accept ? ", marking as deleted anyway" : "");
  }
  // Accept leaves a note that never named a recording as it was.
  if (fm.source_file || !accept) fm.transcript_only = true;
  if (auto written = write_note(note, fm); !written) return written;
  refresh_index_entry(fs::path(note.named), index);
  if (accept)
    log::info(kTranscriptionNoteRequestsLog, "Accepted transcription for {}", note.named);
  else
    log::info(kTranscriptionNoteRequestsLog, "Made transcript-only: {}", note.named);
  return {};
}

NoteRequestResult abort_transcription(const LoadedNote& note, index::RegistryIndex* index) {
  AssetFrontmatter fm = note.frontmatter;
  log::warn(kTranscriptionNoteRequestsLog, "[ABORT] Cancelling transcription for {} (audio_status was {})", note.named,
            old_audio_status(fm.audio_status));
  fm.audio_status = models::AudioStatus::cancelled;
  fm.transcription_error = std::string(kCancelledByUser);
  fm.lock.reset();
  if (auto written = write_note(note, fm); !written) return written;
  refresh_index_entry(fs::path(note.named), index);
  log::warn(kTranscriptionNoteRequestsLog, "[ABORT] Transcription cancelled and persisted for {}", note.named);
  return {};
}

}  // namespace

NoteRequestResult run_note_request(NoteRequest request, std::string_view file_path, const VaultFence& fence,
                                   index::RegistryIndex* index) {
  const FenceAct act = request == NoteRequest::delete_note ? FenceAct::remove : FenceAct::change;
  auto note = load_note(file_path, fence, act);
  if (!note) return std::unexpected(std::move(note.error()));
  switch (request) {
    case NoteRequest::accept:
    case NoteRequest::delete_source_audio:
      return drop_recording(request, *note, fence, index);
    case NoteRequest::delete_note:
      return delete_note(*note, fence, index);
    case NoteRequest::abort:
      return abort_transcription(*note, index);
  }
  return {};
}

NoteRequestResult reset_for_retranscription(std::string_view file_path, const std::optional<std::string>& language,
                                            const VaultFence& fence, index::RegistryIndex* index) {
  auto loaded = load_note(file_path, fence, FenceAct::change);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const LoadedNote& note = *loaded;
  AssetFrontmatter fm = note.frontmatter;
  if (fm.transcript_only == true) return failed(std::string(kCannotRetranscribeTranscriptOnly));

  bool language_changed = false;
  bool language_cleared = false;
  if (language) {
    if (language->empty() || *language == "auto") {
      language_cleared = fm.language_override.has_value();
      language_changed = language_cleared;
      fm.language_override.reset();
    } else {
      language_changed = fm.language_override != *language;
      fm.language_override = *language;
    }
  }

  const bool already_waiting = fm.audio_status == models::AudioStatus::pending && !fm.transcription &&
                               !fm.transcription_error && !fm.lock && !fm.error;
  if (!already_waiting || language_changed) {
    if (fm.language_override)
      log::info(kTranscriptionNoteRequestsLog, "Force-retranscribe forcing language={} for {}", *fm.language_override,
                note.named);
    else if (language_cleared)
      log::info(kTranscriptionNoteRequestsLog, "Force-retranscribe reset to auto-detect for {}", note.named);
    fm.audio_status = models::AudioStatus::pending;
    fm.status = models::AssetStatus::pending;
    fm.transcription.reset();
    fm.transcription_error.reset();
    fm.transcribed_at.reset();
    fm.lock.reset();
    fm.error.reset();
    if (auto written = write_note(note, fm); !written) return written;
    refresh_index_entry(fs::path(note.named), index);
  }
  log::info(kTranscriptionNoteRequestsLog, "Force-retranscribe queued for {}", note.named);
  return {};
}

}  // namespace qm::services
