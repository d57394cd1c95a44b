#include "core-lib/services/transcription/voice_timeline.h"

#include <chrono>
#include <future>

#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/services/vault/vault_paths.h"
#include "core-lib/vault/note_rewrites.h"
#include "core-lib/vault/source_access.h"
#include "core/models/asset_frontmatter.h"

namespace qm::services {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kVoiceTimelineLog = "quillmoor::services::timeline_service";

template <class E>
std::optional<std::string> lower(const std::optional<E>& value) {
  if (!value) return std::nullopt;
  return models::lower_name(*value);
}

long long millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::optional<index::TimelineItem> voice_timeline_item(const fs::path& note,
                                                       const std::optional<fs::path>& apple_voice_memos_folder) {
  auto text = vault::read_note_text(note);
  if (!text) return std::nullopt;
  auto fm = models::parse_asset_frontmatter(*text);
  if (!fm) return std::nullopt;
  const auto date = models::parse_frontmatter_datetime(*fm);

  index::TimelineItem item;
  const std::string stem = note.stem().native();
  item.id = "voice-memo-" + (stem.empty() || !base::is_valid_utf8(stem) ? std::string("unknown") : stem);
  item.type = "voice_memo";
  item.date = date.day;
  item.timestamp = date.epoch_ms;
  item.title = "Voice Memo";
  item.transcription = fm->transcription;
  item.file_path = base::lossy_utf8(note.native());
  item.processed = fm->status == models::AssetStatus::done;
  item.status = fm->status == models::AssetStatus::processing ? "processing"
                : fm->status == models::AssetStatus::done     ? "done"
                                                              : "pending";
  item.transcription_error = fm->transcription_error;
  item.media_type = "audio";
  item.audio_status = lower(fm->audio_status);
  item.review_status = lower(fm->review_status);
  if (fm->reviewed_at) item.reviewed_at = base::format_rfc3339(*fm->reviewed_at, "+00:00");
  item.intent = lower(fm->intent);
  item.intent_notes = fm->intent_notes;
  item.life_domains = fm->life_domains;
  item.is_from_current_identity = true;
  item.is_accessible = vault::source_is_accessible(*fm, apple_voice_memos_folder);
  item.source_file = fm->source_file;
  if (fm->voice_source) item.voice_source = std::string(models::variant_name(*fm->voice_source));
  item.source_file_xxhash = fm->source_file_xxhash;
  item.transcript_only = fm->transcript_only;
  item.why_captured = fm->why_captured;
  item.transcription_language = fm->transcription_language;
  item.language_override = fm->language_override;
  item.transcription_elapsed_secs = fm->transcription_elapsed_secs;
  return item;
}

Result<std::vector<index::TimelineItem>> scan_voice_timeline_items(const TimelineScanSettings& settings) {
  std::vector<fs::path> notes;
  for (const fs::path& folder : base::find_voice_dirs(settings.root)) {
    auto files = base::list_asset_files(folder);
    if (!files) return fail(std::move(files.error()));
    notes.insert(notes.end(), files->begin(), files->end());
  }
  // Reading the notes dominates: spread them over a few threads, keeping order.
  const std::size_t workers = std::min<std::size_t>(4, std::max<std::size_t>(1, notes.size() / 64));
  std::vector<std::optional<index::TimelineItem>> items(notes.size());
  std::vector<std::future<void>> running;
  for (std::size_t w = 0; w < workers; ++w) {
    running.push_back(std::async(std::launch::async, [&, w] {
      for (std::size_t i = w; i < notes.size(); i += workers) {
        items[i] = voice_timeline_item(notes[i], settings.apple_voice_memos_folder);
      }
    }));
  }
  for (auto& r : running) r.get();
  std::vector<index::TimelineItem> out;
  for (auto& item : items) {
    if (item) out.push_back(std::move(*item));
  }
  return out;
}

TimelineScan load_timeline_items_by_scan(const TimelineScanSettings& settings) {
  const auto t0 = std::chrono::steady_clock::now();
  TimelineScan scan;
  const auto t1 = std::chrono::steady_clock::now();
  log::debug(kVoiceTimelineLog, "get_photo_items took {}ms ({} items)", millis_since(t1), 0);
  const auto t2 = std::chrono::steady_clock::now();
  if (auto voice = scan_voice_timeline_items(settings)) scan.voice = std::move(*voice);
  log::debug(kVoiceTimelineLog, "get_voice_items took {}ms ({} items)", millis_since(t2), scan.voice.size());
  log::info(kVoiceTimelineLog, "Loaded timeline items in {}ms ({} photos, {} voice)", millis_since(t0), 0,
            scan.voice.size());
  return scan;
}

}  // namespace qm::services
