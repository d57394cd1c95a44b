#include "core-lib/workers/whisper_candidates.h"

#include <algorithm>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/log_rate.h"
#include "base/paths.h"
#include "base/text.h"
#include "core-lib/workers/note_writers.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/asset_lock.h"

namespace qm::workers {

namespace {

constexpr std::string_view kWhisperCandidatesLog = "quillmoor::workers::whisper_processor";
constexpr std::string_view kEpoch = "1970-01-01T00:00:00Z";

std::string file_name_text(const std::filesystem::path& path) { return base::lossy_utf8(path.filename().string()); }

bool exists_now(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(path, ec));
}

enum class Claim { go, locked, not_pending };

// Pending with no live lock, or processing with a lock nobody holds any more
// (this process's own lock included, once no job of it works on the note).
Claim claim_state(const models::AssetFrontmatter& fm, const std::filesystem::path& note, std::string_view kind) {
  if (!fm.audio_status) return Claim::not_pending;
  const bool live_lock =
      fm.lock && models::asset_lock_is_active(fm.lock) && !lock_is_left_by_this_process(*fm.lock, note);
  if (*fm.audio_status == models::AudioStatus::pending) return live_lock ? Claim::locked : Claim::go;
  if (*fm.audio_status == models::AudioStatus::processing && !live_lock) {
    log::info(kWhisperCandidatesLog, "Whisper: Retrying stuck Processing {} {} (stale/missing lock)", kind,
              file_name_text(note));
    return Claim::go;
  }
  return Claim::not_pending;
}

std::optional<models::AssetFrontmatter> read_front_matter(const std::filesystem::path& note, bool quiet) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) {
    if (!quiet)
      log::debug(kWhisperCandidatesLog, "Whisper: Cannot read {}: {}", base::display_path(note),
                 text.error().display());
    return std::nullopt;
  }
  auto fm = models::read_asset_note(*text);
  if (!fm) {
    if (!quiet)
      log::debug(kWhisperCandidatesLog, "Whisper: Cannot parse frontmatter in {}: {}", base::display_path(note),
                 fm.error().display());
    return std::nullopt;
  }
  return std::move(*fm);
}

CandidateCheck not_pending() { return CandidateCheck{}; }

}  // namespace

CandidateCheck check_voice_memo_candidate(const std::filesystem::path& note) {
  auto fm = read_front_matter(note, false);
  if (!fm) return not_pending();
  switch (claim_state(*fm, note, "voice memo")) {
    case Claim::locked:
      return CandidateCheck{CheckOutcome::Locked, {}, {}};
    case Claim::not_pending:
      return not_pending();
    case Claim::go:
      break;
  }
  if (fm->source_file && fm->voice_source) {
    auto audio = services::resolve_audio_source_path(note, *fm->source_file, *fm);
    if (!audio || !exists_now(*audio)) {
      log::debug(kWhisperCandidatesLog, "Voice memo source file not found: {}",
                 audio ? base::display_path(*audio) : audio.error().display());
      return CandidateCheck{CheckOutcome::SourceMissing, {}, {}};
    }
  }
  std::string sort = fm->captured_at     ? *fm->captured_at
                     : fm->md_created_at ? *fm->md_created_at
                                         : timestamp_from_file_name(note).value_or(std::string(kEpoch));
  // A memo the person asked for (recorded in the application, or imported
  // from the command line, which waits for it) counts as theirs: it is taken
  // up with voice-memo capture off, and first.
  const bool app =
      fm->voice_source == models::VoiceSource::app_recorded || fm->voice_source == models::VoiceSource::cli_imported;
  return CandidateCheck{CheckOutcome::Candidate, WhisperCandidate{std::nullopt, note, false, app}, std::move(sort)};
}

CandidateCheck check_video_candidate(const std::filesystem::path& note) {
  auto fm = read_front_matter(note, true);
  if (!fm) return not_pending();
  switch (claim_state(*fm, note, "video")) {
    case Claim::locked:
      return CandidateCheck{CheckOutcome::Locked, {}, {}};
    case Claim::not_pending:
      return not_pending();
    case Claim::go:
      break;
  }
  std::string sort = fm->captured_at ? *fm->captured_at : fm->md_created_at.value_or(std::string(kEpoch));
  return CandidateCheck{CheckOutcome::Candidate, WhisperCandidate{std::nullopt, note, true, false}, std::move(sort)};
}

int candidate_sort_group(const WhisperCandidate& candidate) {
  if (candidate.is_app_recorded) return 0;
  if (base::path_has_component(base::display_path(candidate.file_path), "media")) return 1;
  return candidate.is_video ? 3 : 2;
}

std::optional<std::string> timestamp_from_file_name(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  if (stem.size() < 15 || !base::is_valid_utf8(stem)) return std::nullopt;
  return fmt::format("{}-{}-{}T{}:{}:{}Z", stem.substr(0, 4), stem.substr(4, 2), stem.substr(6, 2), stem.substr(9, 2),
                     stem.substr(11, 2), stem.substr(13, 2));
}

namespace {

struct IndexCounts {
  std::size_t candidates = 0, voice = 0, video = 0, not_pending = 0, locked = 0, inaccessible = 0, missing = 0;
};

// The query's rows under the identity's folder (every row without one).
Result<PendingRowsMemo::Rows> identity_rows(index::RegistryIndex& index, const std::filesystem::path& registry,
                                            const std::optional<std::string>& identity, bool app_recorded_only) {
  auto all = index::pending_audio_items(index, app_recorded_only);
  if (!all) return std::unexpected(all.error());
  PendingRowsMemo::Rows rows;
  rows.total = all->size();
  const base::IdentityFolderFilter filter(registry, identity);
  for (index::PendingItem& row : *all)
    if (filter.keeps(std::filesystem::path(row.file_path))) rows.kept.push_back(std::move(row));
  return rows;
}

// Every kept row is read on disk at each pass anyway, so past this many the
// reads outweigh the query a memo spares, and holding the rows would keep
// megabytes resident for as long as they wait.
constexpr std::size_t kMemoRowsAtMost = 1000;

// Those rows, from `memo` when the index has not changed since they were
// read. The stamp is read before the query, so a write that lands between
// the two makes the next pass query again rather than keep stale rows.
Result<std::shared_ptr<const PendingRowsMemo::Rows>> pending_rows(index::RegistryIndex& index,
                                                                  const std::filesystem::path& registry,
                                                                  const std::optional<std::string>& identity,
                                                                  bool app_recorded_only, PendingRowsMemo* memo) {
  std::optional<PendingRowsMemo::Key> key;
  if (memo) {
    {
      auto db = index.lock();
      key = PendingRowsMemo::Key{index.content_stamp(*db), registry, identity, app_recorded_only};
    }
    std::lock_guard held(memo->lock);
    if (memo->rows && memo->key == key) return memo->rows;
  }
  auto rows = identity_rows(index, registry, identity, app_recorded_only);
  if (!rows) return std::unexpected(rows.error());
  auto shared = std::make_shared<const PendingRowsMemo::Rows>(std::move(*rows));
  if (memo) {
    const bool keep = shared->kept.size() <= kMemoRowsAtMost;
    std::lock_guard held(memo->lock);
    memo->key = keep ? std::move(key) : std::nullopt;
    memo->rows = keep ? shared : nullptr;
  }
  return shared;
}

std::vector<WhisperCandidate> verify_rows(const PendingRowsMemo::Rows& rows) {
  IndexCounts n;
  n.candidates = rows.total;
  log::debug(kWhisperCandidatesLog, "Whisper processor: Registry index found {} candidates, verifying on disk...",
             rows.total);
  std::vector<WhisperCandidate> kept;
  for (const index::PendingItem& row : rows.kept) {
    const std::filesystem::path note(row.file_path);
    if (!exists_now(note)) {
      ++n.missing;
      continue;
    }
    CandidateCheck check;
    if (row.item_type == "video")
      check = check_video_candidate(note);
    else if (row.item_type == "voice_memo")
      check = check_voice_memo_candidate(note);
    switch (check.outcome) {
      case CheckOutcome::Candidate:
        check.candidate.captured_at = row.captured_at;
        (check.candidate.is_video ? n.video : n.voice)++;
        kept.push_back(std::move(check.candidate));
        break;
      case CheckOutcome::Locked:
        ++n.locked;
        break;
      case CheckOutcome::SourceMissing:
        ++n.inaccessible;
        break;
      case CheckOutcome::NotPending:
        ++n.not_pending;
        break;
    }
  }
  const std::string summary = fmt::format(
      "Whisper scan (via index): {} candidates => {} pending ({} voice, {} video), {} not pending, {} locked, {} "
      "inaccessible, {} missing",
      n.candidates, kept.size(), n.voice, n.video, n.not_pending, n.locked, n.inaccessible, n.missing);
  if (base::should_log_again("whisper.scan", summary)) log::info(kWhisperCandidatesLog, "{}", summary);
  return kept;
}

std::vector<std::filesystem::path> list_notes(const std::filesystem::path& folder) {
  auto files = base::list_asset_files(folder);
  if (!files) {
    log::warn(kWhisperCandidatesLog, "Failed to scan {}: {}", base::display_path(folder), files.error().display());
    return {};
  }
  return std::move(*files);
}

std::vector<std::string> shown(const std::vector<std::filesystem::path>& dirs) {
  std::vector<std::string> out;
  for (const auto& d : dirs) out.push_back(base::display_path(d));
  return out;
}

std::vector<WhisperCandidate> walk_folders(const std::filesystem::path& registry, bool app_recorded_only) {
  struct Found {
    WhisperCandidate candidate;
    std::string sort;
  };
  std::vector<Found> found;
  std::size_t voice_md = 0, photo_md = 0, done = 0, locked = 0, inaccessible = 0;
  auto take = [&](CandidateCheck check) {
    switch (check.outcome) {
      case CheckOutcome::Candidate:
        found.push_back({std::move(check.candidate), std::move(check.sort_text)});
        break;
      case CheckOutcome::Locked:
        ++locked;
        break;
      case CheckOutcome::SourceMissing:
        ++inaccessible;
        break;
      case CheckOutcome::NotPending:
        ++done;
        break;
    }
  };
  const auto voice_dirs = base::voice_dirs_for_processing(registry);
  log::info(kWhisperCandidatesLog, "Whisper scanning {} voice directories (current account only): {}",
            voice_dirs.size(), fmt::join(shown(voice_dirs), ", "));
  if (voice_dirs.empty())
    log::warn(kWhisperCandidatesLog, "Whisper: No voice directories found for current account in registry path: {}",
              base::display_path(registry));
  for (const auto& dir : voice_dirs) {
    auto notes = list_notes(dir);
    voice_md += notes.size();
    for (const auto& note : notes) take(check_voice_memo_candidate(note));
  }
  const auto media_dirs = base::current_identity_media_dirs(registry);
  log::debug(kWhisperCandidatesLog, "Whisper scanning {} media directories (current account only): {}",
             media_dirs.size(), fmt::join(shown(media_dirs), ", "));
  for (const auto& dir : media_dirs) {
    auto notes = list_notes(dir);
    voice_md += notes.size();
    for (const auto& note : notes) {
      auto check = check_voice_memo_candidate(note);
      if (check.outcome == CheckOutcome::NotPending) check = check_video_candidate(note);
      take(std::move(check));
    }
  }
  const std::size_t before_photos = found.size();
  const auto photo_dirs = base::photo_dirs_for_processing(registry);
  log::debug(kWhisperCandidatesLog, "Whisper scanning {} photo directories (current account only): {}",
             photo_dirs.size(), fmt::join(shown(photo_dirs), ", "));
  for (const auto& dir : photo_dirs) {
    auto notes = list_notes(dir);
    photo_md += notes.size();
    for (const auto& note : notes) take(check_video_candidate(note));
  }
  log::info(kWhisperCandidatesLog,
            "Whisper scan (file scan fallback): {} voice .md, {} photo .md => {} pending ({} voice, {} video), {} "
            "already done, {} locked, {} inaccessible",
            voice_md, photo_md, found.size(), before_photos, found.size() - before_photos, done, locked, inaccessible);
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const int ga = candidate_sort_group(a.candidate), gb = candidate_sort_group(b.candidate);
    if (ga != gb) return ga < gb;
    return a.sort > b.sort;
  });
  std::vector<WhisperCandidate> out;
  for (auto& f : found)
    if (!app_recorded_only || f.candidate.is_app_recorded) out.push_back(std::move(f.candidate));
  return out;
}

constexpr std::string_view kFallback = "Whisper: Registry index unavailable, falling back to full file scan";

}  // namespace

std::vector<WhisperCandidate> find_whisper_candidates(const std::filesystem::path& registry, const SharedIndex& index,
                                                      bool app_recorded_only, PendingRowsMemo* memo) {
  std::optional<Result<std::shared_ptr<const PendingRowsMemo::Rows>>> rows;
  if (index) {
    const auto identity = base::get_current_identity_folder();
    auto guard = index->blocking_read();
    if (*guard) rows = pending_rows(**guard, registry, identity, app_recorded_only, memo);
  }
  if (!rows) {
    log::warn(kWhisperCandidatesLog, "{}", kFallback);
    return walk_folders(registry, app_recorded_only);
  }
  if (!*rows) {
    log::warn(kWhisperCandidatesLog, "Whisper: Failed to query registry index: {}", rows->error().display());
    log::warn(kWhisperCandidatesLog, "{}", kFallback);
    return walk_folders(registry, app_recorded_only);
  }
  if ((**rows)->total == 0) {
    constexpr std::string_view kNone = "Whisper processor: Registry index reports no pending audio assets";
    if (base::should_log_again("whisper.scan", kNone)) log::info(kWhisperCandidatesLog, "{}", kNone);
    return {};
  }
  return verify_rows(***rows);
}

}  // namespace qm::workers
