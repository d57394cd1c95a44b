#include "core-lib/workers/transcription_outcome.h"

#include <fmt/core.h>

#include "base/fs_error.h"
#include "base/log.h"
#include "core-lib/workers/note_writers.h"
#include "core-lib/workers/status_words.h"

namespace qm::workers {

namespace {
constexpr std::string_view kTranscriptionOutcomeLog = "quillmoor::workers::whisper_processor";
}

std::string item_type_of(bool is_video) { return is_video ? "video" : "voice_memo"; }

bool all_substates_complete(const models::AssetFrontmatter& fm) {
  using models::AudioStatus;
  using models::VisualStatus;
  const bool visual = fm.visual_status == VisualStatus::done || fm.visual_status == VisualStatus::not_applicable;
  const bool audio = fm.audio_status == AudioStatus::done || fm.audio_status == AudioStatus::not_applicable ||
                     fm.audio_status == AudioStatus::cancelled;
  return visual && audio;
}

void apply_transcription_outcome(models::AssetFrontmatter& fm, const TranscriptionOutcome& outcome,
                                 const OutcomeFacts& facts) {
  using models::AssetStatus;
  using models::AudioStatus;
  switch (outcome.kind) {
    case OutcomeKind::timeout:
      fm.audio_status = AudioStatus::failed;
      fm.transcription_error = std::string(kTimeoutText);
      fm.status = AssetStatus::failed;
      break;
    case OutcomeKind::failed:
      fm.audio_status = AudioStatus::failed;
      fm.transcription_error = outcome.text;
      fm.status = AssetStatus::failed;
      break;
    case OutcomeKind::not_applicable:
      fm.audio_status = AudioStatus::not_applicable;
      fm.transcription_error.reset();
      if (all_substates_complete(fm)) fm.status = AssetStatus::done;
      break;
    case OutcomeKind::transcript: {
      fm.transcription.reset();
      fm.transcribed_at = base::UtcTime::from(facts.now);
      if (outcome.detected_language)
        fm.transcription_language = outcome.detected_language;
      else if (facts.effective_language == "auto")
        fm.transcription_language.reset();
      else
        fm.transcription_language = facts.effective_language;
      fm.transcription_translated = facts.translate;
      fm.audio_status = AudioStatus::done;
      std::string warnings;
      for (const auto* w : {&facts.coverage_warning, &facts.quality_issues}) {
        if (!*w) continue;
        if (!warnings.empty()) warnings += ' ';
        warnings += **w;
      }
      if (facts.coverage_warning) fm.transcription_coverage_secs = outcome.covered_secs;
      if (warnings.empty()) {
        fm.transcription_error.reset();
        fm.transcription_partial.reset();
      } else {
        fm.transcription_error = warnings;
        fm.transcription_partial = true;
      }
      fm.transcription_elapsed_secs = facts.elapsed_secs;
      if (facts.probed_duration_secs)
        fm.duration_secs = facts.probed_duration_secs;
      else if (outcome.covered_secs)
        fm.duration_secs = outcome.covered_secs;
      if (facts.source_xxhash) fm.source_file_xxhash = facts.source_xxhash;
      if (all_substates_complete(fm)) fm.status = AssetStatus::done;
      break;
    }
  }
  fm.lock.reset();
}

Result<OutcomeWrite> write_outcome_note(const std::filesystem::path& note, models::AssetFrontmatter& fm, bool is_video,
                                        const std::string& transcript, std::optional<std::uint16_t> port) {
  auto full = is_video ? write_video_transcript_note(note, fm, transcript, port)
                       : write_voice_memo_transcript_note(note, fm, transcript);
  if (full) {
    const bool partial = fm.transcription_partial.value_or(false);
    return OutcomeWrite{true, fm.audio_status == models::AudioStatus::done && !partial};
  }
  const std::string shown = base::display_path(note);
  log::error(kTranscriptionOutcomeLog,
             "Failed to write full asset body for {}: {}. Falling back to frontmatter-only write.", shown,
             full.error().display());
  // The body could not take the transcript: the front matter keeps it.
  if (!transcript.empty()) fm.transcription = transcript;
  if (auto fallback = rewrite_asset_frontmatter(note, fm); !fallback) {
    log::error(kTranscriptionOutcomeLog, "Fallback frontmatter write also failed for {}: {}", shown,
               fallback.error().display());
    return std::unexpected(Error(fmt::format("Body write failed: {}; fallback frontmatter write also failed: {}",
                                             full.error().display(), fallback.error().display())));
  }
  log::info(kTranscriptionOutcomeLog,
            "Fallback frontmatter write succeeded for {} \u2014 status persisted, transcript kept in the "
            "front matter",
            shown);
  return OutcomeWrite{false, false};
}

AssetStatusUpdate final_status_update(std::string file_path, const models::AssetFrontmatter& fm, bool is_video,
                                      std::optional<std::string> partial_text) {
  AssetStatusUpdate u;
  u.file_path = std::move(file_path);
  u.status = asset_status_word(fm.status);
  u.audio_status = audio_status_word(fm.audio_status);
  u.visual_status = visual_status_word(fm.visual_status);
  u.item_type = item_type_of(is_video);
  u.detail = "completed";
  u.progress_percent = 100.0;
  u.partial_text = std::move(partial_text);
  return u;
}

}  // namespace qm::workers
