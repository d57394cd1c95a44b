#include "core-lib/workers/partial_transcript.h"

#include <fmt/core.h>

#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/workers/note_writers.h"
#include "core-lib/workers/transcription_outcome.h"
#include "core/models/asset_frontmatter.h"

namespace qm::workers {

namespace {
constexpr std::string_view kPartialTranscriptLog = "quillmoor::workers::whisper_processor";

// False when the note could not be read or parsed, or the write failed.
bool store_text(const std::filesystem::path& asked, const services::VaultFence& fence, const std::string& name,
                const PartialProgress& report) {
  auto admitted = fence.admit(asked, services::FenceAct::change);
  if (!admitted) {
    log::warn(kPartialTranscriptLog, "{}", admitted.error().message());
    return false;
  }
  const std::filesystem::path& note = *admitted;
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return false;
  auto fm = models::read_asset_note(*text);
  if (!fm) return false;
  fm->transcription = report.partial_text;
  if (auto written = rewrite_asset_frontmatter(note, *fm); !written) {
    log::warn(kPartialTranscriptLog, "Failed to update partial transcription for {}: {}", name,
              written.error().display());
    return false;
  }
  log::debug(kPartialTranscriptLog, "Updated partial transcription for {}: segment {}, {} chars", name, report.segments,
             report.partial_text.size());
  return true;
}
}  // namespace

bool stores_partial_text(std::uint64_t segments) { return segments <= 1 || segments % 20 == 0; }

AssetStatusUpdate partial_status_update(const std::string& file_path, bool is_video, const PartialProgress& report) {
  AssetStatusUpdate u;
  u.file_path = file_path;
  u.status = "processing";
  u.audio_status = "processing";
  u.item_type = item_type_of(is_video);
  u.detail = fmt::format("segment_{}", report.segments);
  if (report.progress > 0) u.progress_percent = float_figure(report.progress * 100.0f);
  u.transcribed_secs = report.transcribed_secs;
  u.partial_text = report.partial_text;
  return u;
}

std::function<void(const PartialProgress&)> make_partial_transcript_callback(
    std::filesystem::path note, bool is_video, std::shared_ptr<runtime::EventEmitter> emitter,
    services::VaultFence fence) {
  std::string file_path = base::display_path(note);
  std::string name = note.has_filename() && base::is_valid_utf8(note.filename().string()) ? note.filename().string()
                                                                                          : std::string("unknown");
  return [note = std::move(note), file_path = std::move(file_path), name = std::move(name), is_video,
          emitter = std::move(emitter), fence = std::move(fence)](const PartialProgress& report) {
    if (stores_partial_text(report.segments) && !store_text(note, fence, name, report)) return;
    if (emitter) publish_asset_status(*emitter, partial_status_update(file_path, is_video, report));
  };
}

}  // namespace qm::workers
