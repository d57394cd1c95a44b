#include "core-lib/services/registry_index/incremental.h"

#include <fmt/core.h>

#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/writers.h"
#include "core-lib/utils/log.h"
#include "core-lib/services/vault_fence.h"
#include "core-lib/services/vault_paths.h"
#include "core-lib/utils/log_rate.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFailureWarningsShown = 5;
constexpr std::size_t kReportEvery = 100;

constexpr std::string_view kMaxIndexedMtime =
    "SELECT COALESCE(MAX(file_mtime), 0) FROM registry_items WHERE item_type != 'time_entry'";
constexpr std::string_view kIndexedMtimes =
    "SELECT file_path, file_mtime FROM registry_items WHERE item_type != 'time_entry'";

// The file time of every indexed note, by path text. A row that cannot be
// read is left out (its note then counts as new); a stepping failure ends the
// reading quietly.
Result<void> read_indexed_mtimes(Connection& db, std::unordered_map<std::string, std::int64_t>& times) {
  auto stmt = db.prepare(kIndexedMtimes);
  if (!stmt) return fail(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto path = stmt->text(0);
    auto mtime = stmt->optional_integer(1);
    if (!path || !mtime) continue;
    times.emplace(std::move(*path), mtime->value_or(0));
  }
  return {};
}

// Notes below the registry's photos, voice and media folders (in that order,
// not merged) whose file time differs from their row's, or that have none;
// notes that lead outside the vault are left out.
std::vector<fs::path> changed_notes(const fs::path& registry,
                                    const std::unordered_map<std::string, std::int64_t>& indexed) {
  std::vector<fs::path> dirs = utils::find_photos_dirs(registry);
  for (auto& d : utils::find_voice_dirs(registry)) dirs.push_back(std::move(d));
  for (auto& d : utils::find_media_dirs(registry)) dirs.push_back(std::move(d));
  const services::VaultFence fence = services::VaultFence::for_registry(registry);
  std::vector<fs::path> candidates;
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) continue;
    auto notes = utils::list_asset_files(dir);
    if (!notes) continue;
    for (fs::path& note : fence.notes_inside(std::move(*notes), kLogTarget)) {
      auto known = indexed.find(path_text(note));
      if (known == indexed.end() || known->second != file_mtime_seconds(note)) candidates.push_back(std::move(note));
    }
  }
  return candidates;
}

Result<std::uint64_t> incremental_update(RegistryIndex& index, const IndexProgress& progress) {
  std::unordered_map<std::string, std::int64_t> indexed;
  {
    auto db = index.lock();
    const std::int64_t newest = db->query_int(kMaxIndexedMtime).value_or(0);
    log::debug(kLogTarget, "Incremental update: max indexed file_mtime = {} ({})", newest, utc_rfc3339(newest).value_or("unknown"));
    if (auto r = read_indexed_mtimes(*db, indexed); !r) return fail(r.error());
  }

  // The scan runs without the connection lock.
  progress(10, "Scanning for new files...");
  const std::vector<fs::path> candidates = changed_notes(index.registry_dir(), indexed);
  indexed.clear();
  const std::size_t n = candidates.size();
  log::debug(kLogTarget, "Incremental update: found {} files new or changed since they were indexed", n);
  if (n == 0) {
    progress(100, "Index is up to date");
    return 0;
  }

  progress(30, fmt::format("Re-indexing {} changed files...", n));
  auto db = index.lock();
  std::uint64_t reindexed = 0;
  std::size_t failures = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    const fs::path& note = candidates[i - 1];
    if (auto r = write_registry_items_row(*db, note); r) {
      ++reindexed;
    } else if (++failures <= kFailureWarningsShown) {
      log::warn(kLogTarget, "Failed to re-index {}: {}", log::quoted(note.string()), r.error().display());
    }
    if (i % kReportEvery == 0 || i == n)
      progress(static_cast<std::uint32_t>(30 + i * 65 / n), fmt::format("Re-indexing... ({}/{})", i, n));
  }
  checkpoint_wal(*db);
  progress(100, fmt::format("Incremental update: {} files re-indexed", reindexed));
  log::info(kLogTarget, "Incremental update: re-indexed {} files ({} errors)", reindexed, failures);
  return reindexed;
}

}  // namespace

Result<std::uint64_t> update_registry_index(RegistryIndex& index, const IndexProgress& progress) {
  if (index.rebuild_in_progress.load()) {
    log::info(kLogTarget, "Full rebuild in progress, skipping incremental update");
    return 0;
  }
  const auto start = Clock::now();
  log::debug(kLogTarget, "Starting incremental registry index update");
  Result<std::uint64_t> n;
  try {
    n = incremental_update(index, progress);
  } catch (const std::exception& e) {
    n = fail(fmt::format("Incremental registry index update failed: {}", e.what()));
  }
  if (!n) return n;
  const std::string summary = fmt::format("Incremental update complete: {} files re-indexed", *n);
  if (*n > 0 || utils::should_log_again("index.incremental", summary))
    log::info(kLogTarget, "Incremental update complete: {} files re-indexed in {}", *n,
              format_elapsed(Clock::now() - start));
  return n;
}

}  // namespace qm::index
