#include "core-lib/services/migrations/v4_scan.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/services/migrations/note_lines.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/bounded_read.h"
#include "base/text.h"
#include "core-lib/vault/note_rewrites.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"

namespace qm::migrations {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kPhotoSample = 200;

bool is_scan_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool has_media_subfolder(const fs::path& folder) {
  return is_scan_dir(folder / "photos") || is_scan_dir(folder / "voice");
}

std::uint64_t note_count(const fs::path& folder) {
  if (!is_scan_dir(folder)) return 0;
  auto files = base::list_asset_files(folder);
  return files ? files->size() : 0;
}

// The first `limit` lines of a note, line ends removed; none when unreadable.
std::optional<std::vector<std::string>> first_lines(const fs::path& file, std::size_t limit) {
  auto text = base::read_bounded(file, base::FileKind::note);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return note_lines(*text, limit);
}

std::vector<fs::directory_entry> listing(const fs::path& folder, bool* ok = nullptr) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ok) *ok = !ec;
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  return entries;
}

std::uint64_t transcribed_voice_notes(const fs::path& voice) {
  std::uint64_t done = 0;
  std::vector<fs::path> stack{voice};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    for (const auto& entry : listing(dir)) {
      std::error_code ec;
      if (entry.is_directory(ec)) {
        stack.push_back(entry.path());
      } else if (entry.path().extension() == ".md") {
        auto lines = first_lines(entry.path(), 10);
        if (lines && std::find(lines->begin(), lines->end(), "audio_status: done") != lines->end()) ++done;
      }
    }
  }
  return done;
}

struct PhotoSample {
  std::uint64_t captioned = 0, triaged = 0, processed = 0;
};

PhotoSample sample_photos(const fs::path& photos, std::size_t size) {
  PhotoSample sample;
  std::vector<fs::path> children;
  for (const auto& entry : listing(photos)) children.push_back(entry.path());
  std::sort(children.begin(), children.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  // The newest folder (last by name) is often still being filled: set aside.
  if (children.size() >= 2) children.pop_back();
  std::size_t examined = 0;
  for (auto top = children.rbegin(); top != children.rend() && examined < size; ++top) {
    std::vector<fs::path> stack{*top};
    while (!stack.empty() && examined < size) {
      const fs::path dir = std::move(stack.back());
      stack.pop_back();
      std::vector<fs::path> subfolders;
      for (const auto& entry : listing(dir)) {
        if (examined >= size) break;
        std::error_code ec;
        if (entry.is_directory(ec)) {
          subfolders.push_back(entry.path());
          continue;
        }
        if (entry.path().extension() != ".md") continue;
        auto lines = first_lines(entry.path(), 40);
        if (!lines) continue;
        ++examined;
        auto any = [&](auto pred) { return std::any_of(lines->begin(), lines->end(), pred); };
        if (any([](const std::string& l) { return l.starts_with("caption:"); })) ++sample.captioned;
        if (any([](const std::string& l) { return l.starts_with("triage_status:"); })) ++sample.triaged;
        if (any([](const std::string& l) { return l == "visual_status: done"; })) ++sample.processed;
      }
      std::sort(subfolders.begin(), subfolders.end());
      for (auto& sub : subfolders) stack.push_back(std::move(sub));
    }
  }
  return sample;
}

std::uint8_t pct(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, part * 100 / whole));
}

OldFolderInfo folder_info(const fs::path& folder, std::string name) {
  OldFolderInfo info;
  info.name = std::move(name);
  info.photo_count = note_count(folder / "photos");
  info.voice_count = note_count(folder / "voice");
  if (info.voice_count > 0)
    info.voice_transcribed_pct = pct(transcribed_voice_notes(folder / "voice"), info.voice_count);
  if (info.photo_count > 0) {
    const std::size_t size = std::min<std::uint64_t>(info.photo_count, kPhotoSample);
    const PhotoSample s = sample_photos(folder / "photos", size);
    info.captioned_pct = pct(s.captioned, size);
    info.triaged_pct = pct(s.triaged, size);
    info.processed_pct = pct(s.processed, size);
  }
  info.enrichment_score = static_cast<std::uint8_t>(
      (40u * info.voice_transcribed_pct + 35u * info.captioned_pct + 25u * info.triaged_pct) / 100u);
  return info;
}

std::string display_name_of_active(const models::AppConfig& config) {
  const models::Identity* identity = models::active_identity(config);
  return identity ? identity->display_name : std::string();
}

}  // namespace

bool is_account_hash_name(std::string_view name) {
  return name.size() == 8 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool has_pre_v4_layout(const fs::path& registry, const std::vector<std::string>& identity_ids) {
  if (!is_scan_dir(registry)) return false;
  if (has_media_subfolder(registry)) return true;
  static constexpr std::array<std::string_view, 7> kSkip = {
      "time", "voice", "media", "photos", "breadcrumbs", "parsed-time-logs", "time-tracking-rollups"};
  for (const auto& entry : listing(registry)) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    if (!base::is_valid_utf8(name)) continue;
    if (std::find(kSkip.begin(), kSkip.end(), name) != kSkip.end()) continue;
    if (std::find(identity_ids.begin(), identity_ids.end(), name) != identity_ids.end()) continue;
    if (has_media_subfolder(entry.path()) || is_account_hash_name(name)) return true;
  }
  return false;
}

namespace {

// The scan, or with `answer_only` just its needs_migration, which then stops
// at the first thing the migration would move: a legacy folder's first note
// or the first old account folder, counting nothing.
V4MigrationPreview scan_of(const models::AppConfig& config, const fs::path& registry, bool answer_only) {
  V4MigrationPreview preview;
  preview.identity_exists = !config.identities.empty();
  if (migration_done(config, kV4IdentitySourceModel)) {
    preview.identity_id = config.active_identity_id.value_or(std::string());
    preview.identity_display_name = display_name_of_active(config);
    return preview;
  }
  const bool config_test = !config.known_accounts.empty() && config.identities.empty();
  std::vector<std::string> identity_ids;
  for (const models::Identity& identity : config.identities) identity_ids.push_back(identity.id);
  if (!has_pre_v4_layout(registry, identity_ids) && !config_test) return preview;

  static constexpr std::array<std::string_view, 7> kSkip = {
      "time", "media", "personal", "_unmapped", "breadcrumbs", "parsed-time-logs", "time-tracking-rollups"};
  std::vector<fs::path> old_paths;
  for (const auto& entry : listing(registry)) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    if (!base::is_valid_utf8(name)) continue;
    if (std::find(kSkip.begin(), kSkip.end(), name) != kSkip.end()) continue;
    if (std::find(identity_ids.begin(), identity_ids.end(), name) != identity_ids.end()) continue;
    if (name == "photos" || name == "voice") {
      if (answer_only) {
        if (base::holds_asset_note(entry.path())) {
          preview.needs_migration = true;
          return preview;
        }
        continue;
      }
      auto files = base::list_asset_files(entry.path());
      if (files && !files->empty()) preview.legacy_dirs.push_back({name, files->size()});
      continue;
    }
    if (has_media_subfolder(entry.path()) || is_account_hash_name(name)) {
      if (answer_only) {
        preview.needs_migration = true;
        return preview;
      }
      preview.old_folders.push_back(folder_info(entry.path(), name));
    }
  }
  if (answer_only) {
    preview.needs_migration = config_test;
    return preview;
  }
  if (preview.old_folders.size() >= 2) {
    for (std::size_t i = 0; i < preview.old_folders.size(); ++i) {
      if (preview.old_folders[i].enrichment_score >=
          preview.old_folders[preview.recommended_primary_idx].enrichment_score) {
        preview.recommended_primary_idx = i;
      }
    }
  }
  preview.identity_id = config.active_identity_id.value_or("personal");
  const models::Identity* identity = models::active_identity(config);
  preview.identity_display_name = identity ? identity->display_name : "Personal";
  preview.needs_migration = !preview.old_folders.empty() || !preview.legacy_dirs.empty() || config_test;
  return preview;
}

}  // namespace

V4MigrationPreview scan_v4_layout_of(const models::AppConfig& config, const fs::path& registry) {
  return scan_of(config, registry, false);
}

bool v4_needs_migration_of(const models::AppConfig& config, const fs::path& registry) {
  return scan_of(config, registry, true).needs_migration;
}

Result<bool> v4_needs_migration() {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()));
  return v4_needs_migration_of(*config, models::registry_dir(*config));
}

Result<V4MigrationPreview> scan_v4_layout() {
  auto config = config::load_config();
  if (!config) return fail(std::move(config.error()));
  return scan_v4_layout_of(*config, models::registry_dir(*config));
}

json::Value serialize_v4_migration_preview(const V4MigrationPreview& preview) {
  json::Value out = json::Value::object();
  out["needs_migration"] = preview.needs_migration;
  json::Value old_folders = json::Value::array();
  for (const OldFolderInfo& f : preview.old_folders) {
    json::Value o = json::Value::object();
    o["name"] = f.name;
    o["photo_count"] = static_cast<unsigned long long>(f.photo_count);
    o["voice_count"] = static_cast<unsigned long long>(f.voice_count);
    o["voice_transcribed_pct"] = static_cast<unsigned>(f.voice_transcribed_pct);
    o["captioned_pct"] = static_cast<unsigned>(f.captioned_pct);
    o["triaged_pct"] = static_cast<unsigned>(f.triaged_pct);
    o["processed_pct"] = static_cast<unsigned>(f.processed_pct);
    o["enrichment_score"] = static_cast<unsigned>(f.enrichment_score);
    old_folders.push_back(std::move(o));
  }
  out["old_folders"] = std::move(old_folders);
  json::Value legacy = json::Value::array();
  for (const LegacyDirInfo& d : preview.legacy_dirs) {
    json::Value o = json::Value::object();
    o["name"] = d.name;
    o["file_count"] = static_cast<unsigned long long>(d.file_count);
    legacy.push_back(std::move(o));
  }
  out["legacy_dirs"] = std::move(legacy);
  out["recommended_primary_idx"] = static_cast<unsigned long long>(preview.recommended_primary_idx);
  out["identity_id"] = preview.identity_id;
  out["identity_display_name"] = preview.identity_display_name;
  out["identity_exists"] = preview.identity_exists;
  return out;
}

}  // namespace qm::migrations
