// The end of one transcription: the engine's answer (or why there is none)
// recorded in the asset note's front matter, the note written in full with
// its transcript, and the status update the dispatch publishes.
//
//   apply_transcription_outcome(fm, outcome, facts);
//   auto written = write_outcome_note(note, fm, is_video, transcript, port);
//   if (written && written->may_delete_source) ...     // auto-delete, ephemeral
//   AssetStatusUpdate u = final_status_update(note_text, fm, is_video, partial);
//
// Rules: when the full write fails, the front matter alone is written and
// then keeps the transcript itself (`transcription`), so nothing heard is
// lost; such a note, and one whose transcript is partial, never has its
// recording deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core-lib/workers/asset_status.h"
#include "core/models/asset_frontmatter.h"
#include "platform/error.h"

namespace qm::workers {

inline constexpr std::string_view kTimeoutText = "Transcription stalled \u2014 no progress from sona for 10 minutes";

enum class OutcomeKind { transcript, timeout, not_applicable, failed };

struct TranscriptionOutcome {
  OutcomeKind kind = OutcomeKind::failed;
  std::string text;  // the transcript, or the failure text
  std::optional<double> covered_secs;
  std::optional<std::string> detected_language;
};

// What the processor learnt around the engine call.
struct OutcomeFacts {
  std::string effective_language;
  bool translate = false;
  double elapsed_secs = 0;
  std::optional<double> probed_duration_secs;
  std::optional<std::string> coverage_warning;
  std::optional<std::string> quality_issues;
  std::optional<std::string> source_xxhash;
  std::chrono::system_clock::time_point now{};  // transcribed_at
};

// Sets the statuses, error, language, timing and identity keys and removes
// the lock.
void apply_transcription_outcome(models::AssetFrontmatter& fm, const TranscriptionOutcome& outcome,
                                 const OutcomeFacts& facts);

// Done (status `done`) when the visual side is done or not applicable and the
// audio side done, not applicable or cancelled.
bool all_substates_complete(const models::AssetFrontmatter& fm);

struct OutcomeWrite {
  bool full = false;  // the body holds the transcript
  bool may_delete_source = false;
};

// The full write, else the front-matter-only fallback (keeping the
// transcript in the front matter). Fails only when both writes failed, with
// "Body write failed: {}; fallback frontmatter write also failed: {}".
Result<OutcomeWrite> write_outcome_note(const std::filesystem::path& note, models::AssetFrontmatter& fm, bool is_video,
                                        const std::string& transcript, std::optional<std::uint16_t> port);

AssetStatusUpdate final_status_update(std::string file_path, const models::AssetFrontmatter& fm, bool is_video,
                                      std::optional<std::string> partial_text);

// "video" or "voice_memo".
std::string item_type_of(bool is_video);

}  // namespace qm::workers
