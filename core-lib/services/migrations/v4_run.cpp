#include "core-lib/services/migrations/v4_run.h"

#include <fmt/core.h>

#include <array>
#include <chrono>
#include <vector>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/migrations/folder_merge.h"
#include "core-lib/services/migrations/identity_keys.h"
#include "core-lib/services/migrations/ledger.h"
#include "core-lib/services/migrations/v4_scan.h"
#include "core-lib/services/vault/vault_skeleton.h"
#include "base/atomic_write.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core/models/vault_layout.h"
#include "platform/files.h"

namespace qm::migrations {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kV4RunLog = "quillmoor::services::migrations::v4_run";
constexpr std::string_view kJournal = ".v4-migration-primary";
constexpr std::size_t kGuardCap = 100;

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

Result<void> make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return fail(fmt::format("create folder {}: {}", p.string(), ec.message()));
  return {};
}

// A whole folder moved with one rename, never over an existing one.
Result<bool> move_folder(const fs::path& from, const fs::path& to) {
  auto renamed = platform::rename_no_replace(from, to);
  if (!renamed) return fail(renamed.error().context(fmt::format("move {} to {}", from.string(), to.string())));
  return *renamed;
}

void progress(const runtime::EventEmitter& emitter, std::string_view phase, std::string_view message, bool done,
              bool error = false) {
  json::Value payload = json::Value::object();
  payload["migration"] = "v4";
  payload["phase"] = phase;
  payload["message"] = message;
  payload["done"] = done;
  if (error) payload["error"] = true;
  emitter.emit("migration-progress", std::move(payload));
}

std::vector<std::string> old_account_folders(const fs::path& registry, std::string_view identity_id) {
  static constexpr std::array<std::string_view, 8> kSkip = {
      "time", "voice", "media", "photos", "_unmapped", "breadcrumbs", "parsed-time-logs", "time-tracking-rollups"};
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(registry, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    const std::string name = it->path().filename().string();
    if (!base::is_valid_utf8(name) || name == identity_id) continue;
    if (std::find(kSkip.begin(), kSkip.end(), name) != kSkip.end()) continue;
    if (is_dir(it->path() / "photos") || is_dir(it->path() / "voice") || is_account_hash_name(name)) {
      names.push_back(name);
    }
  }
  return names;
}

// Moves `source` to `target`: one rename when the target is free, else a merge.
Result<void> move_or_merge(const fs::path& source, const fs::path& target, std::string_view identity_id,
                           std::vector<fs::path>& conflicts) {
  if (!services::entry_present(target)) {
    auto moved = move_folder(source, target);
    if (!moved) return fail(moved.error());
    if (*moved) return {};
  }
  auto merged = merge_folder_tree(source, target, identity_id);
  if (!merged) return fail(merged.error());
  conflicts.insert(conflicts.end(), merged->conflicts.begin(), merged->conflicts.end());
  return {};
}

}  // namespace

std::optional<std::string> interrupted_v4_primary(const fs::path& registry) {
  auto text = platform::read_file(registry / kJournal);
  if (!text) return std::nullopt;
  std::string name = *text;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  if (name.empty()) return std::nullopt;
  return name;
}

Result<std::string> run_v4_migration(const models::AppConfig& config, std::string_view primary,
                                     const runtime::EventEmitter& emitter) {
  const fs::path registry = models::registry_dir(config);
  const std::string identity_id = config.active_identity_id.value_or("personal");
  const std::vector<std::string> old_folders = old_account_folders(registry, identity_id);

  if (primary.empty() || primary == "." || primary == ".." || primary.find('/') != std::string_view::npos ||
      primary.find('\\') != std::string_view::npos || primary.find('\0') != std::string_view::npos) {
    return fail(
        fmt::format("refused primary folder name '{}': it must name a folder directly under the registry", primary));
  }
  const fs::path icloud = registry / identity_id / "cloud" / "icloud";
  const fs::path unmapped = registry / "_unmapped";
  const fs::path primary_dir = registry / std::string(primary);
  std::vector<std::string> parked;
  std::vector<fs::path> conflicts;

  if (is_dir(registry)) {
    if (auto journal = base::write_file_atomically(registry / kJournal, std::string(primary) + "\n"); !journal) {
      return fail(journal.error().context("record the run's primary folder"));
    }
  }

  if (is_dir(primary_dir)) {
    progress(emitter, "migrating", fmt::format("Moving {} \xe2\x86\x92 {}/cloud/icloud/...", primary, identity_id),
             false);
    for (std::string_view sub : {"photos", "voice"}) {
      const fs::path source = primary_dir / sub;
      if (!services::entry_present(source)) continue;
      const fs::path dest = icloud / sub;
      if (auto made = make_dirs(dest.parent_path()); !made) return fail(made.error());
      if (!services::entry_present(dest)) {
        auto moved = move_folder(source, dest);
        if (!moved) return fail(moved.error());
        if (*moved) continue;
      }
      const std::size_t src_count = count_notes_capped(source, kGuardCap);
      const std::size_t dst_count = count_notes_capped(dest, kGuardCap);
      if (src_count < kGuardCap || dst_count < kGuardCap) {
        auto merged = merge_folder_tree(source, dest, identity_id);
        if (!merged) return fail(merged.error());
        conflicts.insert(conflicts.end(), merged->conflicts.begin(), merged->conflicts.end());
        continue;
      }
      const std::string conflict_name = fmt::format("{}-{}-conflicted", primary, sub);
      if (auto made = make_dirs(unmapped); !made) return fail(made.error());
      log::warn(kV4RunLog,
                "Migration guard: both src ({}) and dst ({}) have substantial content for {}. Redirecting src to "
                "_unmapped/{}.",
                src_count, dst_count, sub, conflict_name);
      progress(emitter, "migrating",
               fmt::format("Warning: {} already populated \xe2\x80\x94 moving {} \xe2\x86\x92 _unmapped/{}/", sub,
                           primary, conflict_name),
               false);
      if (auto moved = move_or_merge(source, unmapped / conflict_name, "", conflicts); !moved)
        return fail(moved.error());
      parked.push_back(conflict_name);
    }
    progress(emitter, "migrating", "Updating frontmatter...", false);
    rewrite_identity_in_folder(icloud, identity_id);
    remove_if_no_files(primary_dir);
  }

  for (std::string_view sub : {"photos", "voice"}) {
    const fs::path legacy = registry / sub;
    if (!is_dir(legacy)) continue;
    const fs::path target = icloud / sub;
    if (auto made = make_dirs(target); !made) return fail(made.error());
    auto merged = merge_folder_tree(legacy, target, identity_id);
    if (!merged) return fail(merged.error());
    conflicts.insert(conflicts.end(), merged->conflicts.begin(), merged->conflicts.end());
    remove_if_no_files(legacy);
  }

  for (const std::string& name : old_folders) {
    if (name == primary) continue;
    const fs::path folder = registry / name;
    if (!services::entry_present(folder)) continue;
    if (auto made = make_dirs(unmapped); !made) return fail(made.error());
    progress(emitter, "migrating", fmt::format("Moving {} \xe2\x86\x92 _unmapped/...", name), false);
    const fs::path target = unmapped / name;
    if (!services::entry_present(target)) {
      auto moved = move_folder(folder, target);
      if (!moved) return fail(moved.error());
      if (*moved) {
        parked.push_back(name);
        continue;
      }
    }
    auto merged = merge_folder_tree(folder, target, "");
    if (!merged) return fail(merged.error());
    conflicts.insert(conflicts.end(), merged->conflicts.begin(), merged->conflicts.end());
    remove_if_no_files(folder);
    parked.push_back(name);
  }

  auto saved = config::update_config([&identity_id](models::AppConfig& fresh) {
    for (models::BreadcrumbSource& source : fresh.breadcrumb_sources) {
      if (source.identity_id.empty()) source.identity_id = identity_id;
    }
    mark_migration_done(fresh, kV4IdentitySourceModel);
    return true;
  });
  if (!saved) return fail(std::move(saved.error()));
  std::error_code ec;
  fs::remove(registry / kJournal, ec);

  std::string summary = fmt::format("Migration complete: {} moved to {}/cloud/icloud/", primary, identity_id);
  if (!parked.empty()) {
    std::string names;
    for (std::size_t i = 0; i < parked.size(); ++i) names += (i ? ", " : "") + parked[i];
    summary += fmt::format("; {} folder(s) moved to Registry/_unmapped/: {}", parked.size(), names);
  }
  if (!conflicts.empty()) {
    std::string names;
    for (std::size_t i = 0; i < conflicts.size(); ++i) {
      std::error_code rel_ec;
      fs::path rel = fs::relative(conflicts[i], registry, rel_ec);
      names += (i ? ", " : "") + (rel_ec ? conflicts[i] : rel).generic_string();
    }
    summary += fmt::format("; {} file(s) kept under a conflict name: {}", conflicts.size(), names);
  }
  return summary;
}

void ensure_v4_identity(models::AppConfig& config, const V4RunBody& body) {
  const std::string now = base::format_rfc3339(base::UtcTime::from(std::chrono::system_clock::now()));
  const bool has_identity = std::any_of(config.identities.begin(), config.identities.end(),
                                        [&](const models::Identity& i) { return i.id == body.identity_id; });
  if (!has_identity) {
    models::Identity identity;
    identity.id = body.identity_id;
    identity.display_name = body.display_name;
    identity.created_at = now;
    identity.is_default = true;
    config.identities.push_back(std::move(identity));
    config.active_identity_id = body.identity_id;
  }
  const bool has_source = std::any_of(config.cloud_sources.begin(), config.cloud_sources.end(), [&](const auto& s) {
    return s.identity_id == body.identity_id && s.provider == "icloud";
  });
  if (has_source) return;
  models::CloudSource source;
  source.id = "icloud";
  source.identity_id = body.identity_id;
  source.provider = "icloud";
  source.label = "iCloud";
  if (config.current_account_token) {
    source.auth_token = config.current_account_token;
  } else if (!config.known_accounts.empty() && !config.known_accounts.front().token.empty()) {
    source.auth_token = config.known_accounts.front().token;
  }
  for (const models::AccountInfo& account : config.known_accounts) {
    if (account.token.empty() || (source.auth_token && account.token == *source.auth_token)) continue;
    source.known_tokens.push_back(account.token);
  }
  source.content_types = {"photos", "voice"};
  source.created_at = now;
  source.last_seen = now;
  config.cloud_sources.push_back(std::move(source));
}

Result<std::string> run_v4_migration_job(const V4RunBody& body, const runtime::EventEmitter& emitter) {
  auto config = config::update_config([&body](models::AppConfig& c) {
    ensure_v4_identity(c, body);
    return true;
  });
  if (!config) {
    log::error(kV4RunLog, "v4 migration failed: {}", config.error().display());
    return fail(std::move(config.error()));
  }
  progress(emitter, "preparing", "Preparing migration...", false);
  Result<std::string> summary = run_v4_migration(*config, body.primary_folder, emitter);

  // The index of the old location lists paths that no longer exist.
  const fs::path stale = base::app_cache_dir() / "registry_index.sqlite";
  std::error_code ec;
  if (fs::exists(stale, ec) && fs::remove(stale, ec)) {
    log::info(kV4RunLog, "V4 migration: deleted stale registry index (path={})", stale.string());
  }
  if (summary) {
    progress(emitter, "complete", *summary, true);
    log::info(kV4RunLog, "v4 migration: {}", *summary);
  } else {
    progress(emitter, "complete", fmt::format("Migration failed: {}", summary.error().display()), true, true);
    log::error(kV4RunLog, "v4 migration failed: {}", summary.error().display());
  }
  return summary;
}

}  // namespace qm::migrations
