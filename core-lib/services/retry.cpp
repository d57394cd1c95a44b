#include "core-lib/services/retry.h"

#include <algorithm>

#include <fmt/core.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/registry_index/queues.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/frontmatter.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/models/asset_frontmatter.h"
#include "core/models/vault_layout.h"

namespace qm::services {

RetryKind parse_retry_kind(std::string_view word) {
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "audio") return RetryKind::audio;
  if (lower == "visual") return RetryKind::visual;
  if (lower == "all" || lower.empty()) return RetryKind::all;
  return RetryKind::unknown;
}

namespace {

// The current identity's folder and the registry folder, the configuration
// read once for both; without one every row is kept (no identity) against
// an empty folder.
base::IdentityFolderFilter current_identity_filter() {
  std::optional<std::string> identity_folder;
  std::filesystem::path registry;
  if (auto config = config::load_config()) {
    identity_folder = base::resolve_identity_folder(*config, base::machine_name(), '/');
    registry = models::registry_dir(*config);
  }
  return base::IdentityFolderFilter(registry, std::move(identity_folder));
}

Result<std::vector<std::string>> failed_paths_kept(index::RegistryIndex& index, std::string_view kind,
                                                   const base::IdentityFolderFilter& filter) {
  Result<std::vector<index::FailedItem>> rows;
  if (kind == "audio") {
    rows = index::failed_audio_items(index);
  } else if (kind == "visual") {
    rows = index::failed_visual_items(index);
  } else {
    return std::vector<std::string>{};
  }
  if (!rows) return fail(std::move(rows).error());
  std::vector<std::string> paths;
  for (const index::FailedItem& row : *rows)
    if (filter.keeps(row.file_path)) paths.push_back(row.file_path);
  return paths;
}

}  // namespace

Result<std::vector<std::string>> failed_asset_paths(index::RegistryIndex& index, std::string_view kind) {
  return failed_paths_kept(index, kind, current_identity_filter());
}

Result<std::vector<std::string>> retry_candidates(index::RegistryIndex& index, RetryKind kind) {
  std::vector<std::string> paths;
  if (kind != RetryKind::visual) {
    auto audio = failed_asset_paths(index, "audio");
    if (!audio) return audio;
    paths = std::move(*audio);
  }
  if (kind == RetryKind::visual || kind == RetryKind::all) {
    auto visual = failed_asset_paths(index, "visual");
    if (!visual) return visual;
    paths.insert(paths.end(), visual->begin(), visual->end());
  }
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

namespace {

// Counted by SQLite over the failed rows' own index, the identity's folder
// as a range of bytes; only when the folders are not written plainly, or a
// failed row's path could be judged apart by its text and its names, are
// the rows listed and judged by their components.
Result<std::size_t> count_failed_kept(index::RegistryIndex& index, std::string_view kind,
                                      const base::IdentityFolderFilter& filter) {
  if (kind != "audio" && kind != "visual") return 0;
  const auto listed = [&]() -> Result<std::size_t> {
    auto paths = failed_paths_kept(index, kind, filter);
    if (!paths) return fail(std::move(paths).error());
    return paths->size();
  };
  std::optional<index::KeptFolder> rule;
  if (filter.has_folder()) {
    auto folders = filter.plain_folders();
    if (!folders) return listed();
    rule = index::KeptFolder{std::move(folders->first), std::move(folders->second)};
  }
  auto counted =
      index::count_failed_items(index, kind == "audio" ? index::QueueKind::audio : index::QueueKind::visual, rule);
  if (!counted) return fail(std::move(counted).error());
  if (counted->unplain > 0) return listed();
  return static_cast<std::size_t>(counted->kept);
}

}  // namespace

Result<std::size_t> count_failed_assets(index::RegistryIndex& index, std::string_view kind) {
  return count_failed_kept(index, kind, current_identity_filter());
}

Result<FailedCounts> count_failed_assets_of_both(index::RegistryIndex& index) {
  const base::IdentityFolderFilter filter = current_identity_filter();
  auto audio = count_failed_kept(index, "audio", filter);
  if (!audio) return fail(std::move(audio).error());
  auto visual = count_failed_kept(index, "visual", filter);
  if (!visual) return fail(std::move(visual).error());
  return FailedCounts{*audio, *visual};
}

std::string_view retry_kind_name(RetryKind kind) {
  switch (kind) {
    case RetryKind::audio:
      return "Audio";
    case RetryKind::visual:
      return "Visual";
    case RetryKind::all:
    case RetryKind::unknown:
      break;
  }
  return "All";
}

namespace {

constexpr std::string_view kRetryLog = "quillmoor::services::retry";

}  // namespace

std::expected<std::filesystem::path, NoteRequestFailure> check_note_inside_vault(const std::filesystem::path& note) {
  auto config = config::load_config();
  if (!config) return std::unexpected(NoteRequestFailure{std::string(kFailedToLoadConfig)});
  auto admitted = VaultFence::from_config(*config).admit(note, FenceAct::change);
  if (!admitted) return std::unexpected(NoteRequestFailure{admitted.error().message(), true});
  return std::move(*admitted);
}

Result<ResetOutcome> reset_failed_asset(const std::filesystem::path& note, index::RegistryIndex* index) {
  const std::string shown = note.string();
  auto real = check_note_inside_vault(note);
  if (!real) return fail(std::move(real.error().text));
  auto text = base::read_bounded(*real, base::FileKind::note);
  if (!text) return fail(Error(fmt::format("Failed to read {}", shown), std::move(text.error())));
  auto fm = models::parse_asset_frontmatter(*text);
  if (!fm) return fail(Error(fmt::format("Failed to parse frontmatter for {}", shown), std::move(fm.error())));

  using models::AudioStatus;
  using models::VisualStatus;
  if (fm->audio_status == AudioStatus::failed) {
    fm->audio_status = AudioStatus::pending;
    fm->transcription_error.reset();
    if (fm->visual_status == VisualStatus::failed) {
      fm->visual_status = VisualStatus::pending;
      fm->caption_error.reset();
    }
  } else if (fm->visual_status == VisualStatus::failed) {
    fm->visual_status = VisualStatus::pending;
    fm->caption_error.reset();
  } else {
    // The top-level status alone does not make a note failed; the index row
    // is brought in line with what the note says.
    if (index) {
      if (auto row = index::upsert_registry_item(*index, note); !row)
        log::warn(kRetryLog, "retry: reconcile update_item failed for {}: {}", shown, row.error().display());
    }
    return ResetOutcome::not_failed;
  }
  fm->status = models::AssetStatus::pending;
  fm->lock.reset();
  fm->error.reset();

  // Read again: the body written back is the one on disk now.
  auto again = base::read_bounded(*real, base::FileKind::note);
  if (!again) return fail(Error(fmt::format("Failed to read {}", shown), std::move(again.error())));
  auto yaml = models::serialize_asset_frontmatter(*fm);
  if (!yaml) return std::unexpected(std::move(yaml.error()));
  auto updated = base::rewrite_frontmatter_text(*again, *yaml, shown);
  if (!updated) return std::unexpected(std::move(updated.error()));
  if (auto written = base::write_file_atomically(*real, *updated); !written) return std::unexpected(written.error());
  if (index) {
    if (auto row = index::upsert_registry_item(*index, note); !row)
      log::warn(kRetryLog, "retry: wrote {} but index update failed: {}", shown, row.error().display());
  }
  return ResetOutcome::reset;
}

}  // namespace qm::services
