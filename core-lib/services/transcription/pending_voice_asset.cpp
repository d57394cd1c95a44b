#include "core-lib/services/transcription/pending_voice_asset.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include <fmt/core.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/asset_note_names.h"
#include "base/atomic_write.h"
#include "base/content_hash.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/timeline_records.h"
#include "core/models/vault_layout.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kWorkflowTarget = "quillmoor::services::transcription_workflow";
constexpr std::string_view kMarkdownTarget = "quillmoor::services::markdown_service";
constexpr int kMaxSuffix = 1000;

std::string rfc3339_offset(base::UtcTime t) { return base::format_rfc3339(t, "+00:00"); }

fs::path note_path(const fs::path& registry, const std::optional<std::string>& identity_folder,
                   std::string_view captured_at, std::string_view stem) {
  if (identity_folder) return base::identity_voice_asset_path(registry, *identity_folder, captured_at, stem);
  return base::voice_asset_path(registry, captured_at, stem);
}

std::string lossy(const fs::path& p) { return base::lossy_utf8(p.native()); }
}  // namespace

models::AssetFrontmatter pending_voice_frontmatter(const PendingVoiceInputs& in,
                                                   const std::optional<std::string>& identity_folder,
                                                   const std::optional<std::string>& identity_id) {
  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::pending;
  fm.visual_status = models::VisualStatus::not_applicable;
  fm.audio_status = models::AudioStatus::pending;
  fm.source_file = lossy(in.source_audio);
  fm.source_file_xxhash = in.content_hash;
  if (in.language && !in.language->empty() && *in.language != "auto") fm.language_override = in.language;
  fm.md_created_at = rfc3339_offset(in.note_time);
  fm.captured_at = rfc3339_offset(in.captured_at);
  fm.original_filename = in.imported_file_name;
  fm.voice_source = in.voice_source;
  fm.source_clip = in.source_clip;
  fm.identity = identity_id;
  if (identity_folder && identity_folder->find("/local/") != std::string::npos) {
    fm.registry_source = "local";
    auto slash = identity_folder->rfind('/');
    fm.registry_provider = identity_folder->substr(slash + 1);
  } else {
    fm.registry_source = "cloud";
    fm.registry_provider = "icloud";
  }
  if (in.ephemeral) fm.ephemeral = true;
  return fm;
}

std::string pending_voice_body(const std::optional<std::string>& imported_file_name) {
  if (!imported_file_name) return "# Voice Memo\n\n## Transcription\n\n_Pending transcription..._\n";
  return fmt::format("# Voice Memo\n\n_Imported from `{}`_\n\n## Transcription\n\n_Pending transcription..._\n",
                     *imported_file_name);
}

Result<fs::path> create_pending_voice_asset(const PendingVoiceInputs& in, index::RegistryIndex* index) {
  auto config = config::load_config();
  if (!config) return fail(Error(std::string(kFailedToLoadConfig), std::move(config.error())));
  const fs::path registry = models::registry_dir(*config);
  const auto identity_folder = base::get_current_identity_folder();
  const auto identity_id = base::load_active_identity_id();

  const auto fm = pending_voice_frontmatter(in, identity_folder, identity_id);
  auto text = models::compose_asset_markdown(fm, pending_voice_body(in.imported_file_name));
  if (!text) return fail(Error("Failed to create markdown content", std::move(text.error())));

  const std::string captured = base::format_rfc3339(in.captured_at);
  fs::path path;
  for (int n = 1; n <= kMaxSuffix; ++n) {
    std::string stem = n == 1 ? in.note_stem : fmt::format("{}-{}", in.note_stem, n);
    path = note_path(registry, identity_folder, captured, stem);
    auto created = base::create_file_atomically(path, *text);
    if (!created) return std::unexpected(std::move(created.error()));
    if (*created) break;
    if (n == kMaxSuffix) return fail(fmt::format("Failed to find a free note name for {}", path.string()));
  }
  if (index) {
    if (auto row = index::upsert_registry_item(*index, path); !row)
      log::warn(kWorkflowTarget, "create_pending_voice_asset: index update failed for {}: {}", path.string(),
                row.error().display());
  } else {
    index::owe_registry_item(path);
  }
  return path;
}

Result<void> update_asset_frontmatter(const fs::path& path, std::string_view current,
                                      const models::AssetFrontmatter& frontmatter) {
  auto fail_update = [&](Error cause) {
    return fail(Error(fmt::format("Failed to update frontmatter for {}", path.string()), std::move(cause)));
  };
  auto split = base::split_frontmatter(current);
  if (!split) return fail_update(std::move(split.error()));
  auto text = models::compose_asset_markdown(frontmatter, split->body);
  if (!text) return fail_update(std::move(text.error()));
  if (auto written = base::write_file_atomically(path, *text); !written) return fail_update(std::move(written.error()));
  return {};
}

std::string voice_asset_base_name(std::string_view captured_at, std::string_view hash) {
  auto t = base::parse_rfc3339(captured_at);
  auto when = t ? *t : base::UtcTime::from(std::chrono::system_clock::now());
  auto text = base::format_rfc3339(base::UtcTime{when.seconds, 0});  // YYYY-MM-DDTHH:MM:SSZ
  std::string stamp = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) + " " + text.substr(11, 2) +
                      text.substr(14, 2) + text.substr(17, 2);
  return stamp + "-" + std::string(hash.substr(0, 8));
}

std::string strip_audio_extension(std::string_view file_name) {
  static constexpr std::string_view kExts[] = {".webm", ".qta", ".m4a", ".mp3", ".mp4", ".ogg", ".wav"};
  for (auto ext : kExts) {
    if (file_name.size() <= ext.size()) continue;
    auto tail = file_name.substr(file_name.size() - ext.size());
    bool same = true;
    for (std::size_t i = 0; i < ext.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(tail[i])) == ext[i];
    if (same) return std::string(file_name.substr(0, file_name.size() - ext.size()));
  }
  return std::string(file_name);
}

namespace {
// "YYYYMMDD HHMMSS" / "YYYY-MM-DD HH.MM.SS" / "YYYY-MM-DD" somewhere in a
// file name, read as UTC.
std::optional<std::string> date_in_file_name(std::string_view name) {
  std::string digits;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) continue;
    start = i;
    digits.clear();
    std::size_t j = i;
    while (j < name.size() && digits.size() < 14 &&
           (std::isdigit(static_cast<unsigned char>(name[j])) ||
            ((name[j] == '-' || name[j] == ' ' || name[j] == '.' || name[j] == '_' || name[j] == ':') &&
             !digits.empty()))) {
      if (std::isdigit(static_cast<unsigned char>(name[j]))) digits.push_back(name[j]);
      ++j;
    }
    if (digits.size() == 14 || digits.size() == 8) break;
    digits.clear();
    start = std::string_view::npos;
  }
  if (start == std::string_view::npos) return std::nullopt;
  if (digits.size() == 8) digits += "000000";
  auto text = fmt::format("{}-{}-{}T{}:{}:{}Z", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2),
                          digits.substr(8, 2), digits.substr(10, 2), digits.substr(12, 2));
  auto t = base::parse_rfc3339(text, base::Rfc3339::strict);
  if (!t || t->seconds < 0) return std::nullopt;
  return base::format_rfc3339(*t);
}
}  // namespace

Result<std::string> resolve_voice_memo_captured_at(std::string_view file_name, const fs::path& recording) {
  if (auto from_name = date_in_file_name(file_name)) return *from_name;
  struct statx sx {};
  if (::statx(AT_FDCWD, recording.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    const auto& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return base::format_rfc3339(base::UtcTime{ts.tv_sec, ts.tv_nsec});
  }
  return fail(fmt::format("Could not determine captured_at for voice memo: {} (every fallback failed)", file_name));
}

Result<PendingMemo> create_pending_voice_asset(std::string_view file_name, const fs::path& recording,
                                               models::VoiceSource voice_source, index::RegistryIndex* index,
                                               std::optional<std::string_view> transcript) {
  auto config = config::load_config();
  if (!config) return std::unexpected(std::move(config.error()));
  const fs::path registry = models::registry_dir(*config);
  const auto identity_id = base::load_active_identity_id();
  const auto identity_folder = base::get_current_identity_folder();

  auto captured = resolve_voice_memo_captured_at(file_name, recording);
  if (!captured) return std::unexpected(std::move(captured.error()));

  std::optional<std::string> hash;
  if (auto h = base::file_xxhash(recording)) {
    hash = std::move(*h);
  } else {
    log::warn(kMarkdownTarget, "create_pending_voice_asset: xxhash failed for {}: {} \u2014 skipping dedup",
              recording.string(), h.error().display());
  }

  if (hash && index) {
    auto rows = index::find_by_hash(*index, *hash);
    if (rows && !rows->empty() && (*rows)[0].file_path) {
      fs::path existing = *(*rows)[0].file_path;
      std::error_code ec;
      if (fs::exists(existing, ec)) {
        log::info(kMarkdownTarget, "Voice memo dedup hit ({}): {} already indexed at {}", *hash, file_name,
                  existing.string());
        return PendingMemo{existing, false};
      }
    }
  }

  const std::string stem = hash ? voice_asset_base_name(*captured, *hash) : strip_audio_extension(file_name);
  const fs::path path = note_path(registry, identity_folder, *captured, stem);

  models::AssetFrontmatter fm;
  fm.status = models::AssetStatus::pending;
  fm.visual_status = models::VisualStatus::not_applicable;
  fm.audio_status = models::AudioStatus::pending;
  fm.source_file = std::string(file_name);
  fm.source_file_xxhash = hash;
  fm.md_created_at = base::format_rfc3339(base::UtcTime::from(std::chrono::system_clock::now()));
  fm.captured_at = *captured;
  fm.voice_source = voice_source;
  // This system has no Voice Memos database to take a title from.
  fm.identity = identity_id;
  fm.registry_source = "cloud";
  fm.registry_provider = "icloud";
  std::string body = "# Voice Memo\n\n*Pending transcription...*";
  if (transcript) {
    fm.transcription = std::string(*transcript);
    body = "# Voice Memo\n\n## Transcription\n\n" + std::string(*transcript);
  }
  auto text = models::compose_asset_markdown(fm, body);
  if (!text) return std::unexpected(std::move(text.error()));

  // Create-only: a note already at the path (another watcher, an import, an
  // earlier run) is the note of this recording.
  auto created = base::create_file_atomically(path, *text);
  if (!created) return std::unexpected(std::move(created.error()));
  if (!*created) return PendingMemo{path, false};
  log::info(kMarkdownTarget, "Created pending voice asset: {} (source: {})", path.string(),
            models::variant_name(voice_source));
  return PendingMemo{path, true};
}

}  // namespace qm::services
