#include "core-lib/services/registry_index/incremental.h"

#include <fmt/core.h>

#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/statement_helpers.h"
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

// What the scan found: the notes below the registry's photos, voice and
// media folders (in that order, not merged) whose file time differs from
// their row's, or that have none; and the rows whose notes are gone.
struct Scan {
  std::vector<fs::path> candidates;
  std::vector<std::string> gone;
};

// Whether the note failed to read or parse and has not changed since: it is
// left alone until it does, so its failure is warned about once per change
// and not at every run.
bool unchanged_since_failure(RegistryIndex::UnreadableNotes& unreadable, const std::string& key, const fs::path& note) {
  std::lock_guard lock(unreadable.lock);
  auto failed = unreadable.by_path.find(key);
  if (failed == unreadable.by_path.end()) return false;
  return platform::file_stamp(note) == failed->second;
}

Scan scan_notes(RegistryIndex& index, std::unordered_map<std::string, std::int64_t>& indexed) {
  const fs::path& registry = index.registry_dir();
  std::vector<fs::path> dirs = utils::find_photos_dirs(registry);
  for (auto& d : utils::find_voice_dirs(registry)) dirs.push_back(std::move(d));
  for (auto& d : utils::find_media_dirs(registry)) dirs.push_back(std::move(d));
  const services::VaultFence fence = services::VaultFence::for_registry(registry);
  Scan scan;
  std::unordered_set<std::string> seen;
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) continue;
    auto notes = utils::list_asset_files(dir);
    if (!notes) continue;
    for (fs::path& note : fence.notes_inside(std::move(*notes), kLogTarget)) {
      std::string key = path_text(note);
      auto known = indexed.find(key);
      const bool changed = known == indexed.end() || known->second != file_mtime_seconds(note);
      if (changed && !unchanged_since_failure(index.unreadable_notes, key, note))
        scan.candidates.push_back(std::move(note));
      seen.insert(std::move(key));
    }
  }
  {
    std::lock_guard lock(index.unreadable_notes.lock);
    std::erase_if(index.unreadable_notes.by_path, [&](const auto& entry) { return !seen.contains(entry.first); });
  }
  // A row that no listed note claims keeps its place unless its note is
  // plainly gone: it may lie outside the searched folders, or in a folder
  // that cannot be read just now.
  for (auto& [key, mtime] : indexed) {
    if (!seen.contains(key) && note_is_gone(key)) scan.gone.push_back(key);
  }
  return scan;
}

// Drops the rows (and full-text rows) of notes that no longer exist, in one
// transaction; a note that came back meanwhile keeps its row.
Result<std::size_t> remove_gone_notes(Connection& db, const std::vector<std::string>& gone) {
  std::size_t removed = 0;
  auto done = in_transaction(db, [&]() -> Result<void> {
    for (const std::string& path : gone) {
      if (!note_is_gone(path)) continue;
      if (auto r = delete_item_rows(db, path); !r) return r;
      ++removed;
    }
    return {};
  });
  if (!done) return fail(done.error());
  return removed;
}

Result<std::uint64_t> incremental_update(RegistryIndex& index, const IndexProgress& progress) {
  std::unordered_map<std::string, std::int64_t> indexed;
  bool unmounted = false;
  {
    auto db = index.lock();
    const std::int64_t newest = db->query_int(kMaxIndexedMtime).value_or(0);
    log::debug(kLogTarget, "Incremental update: max indexed file_mtime = {} ({})", newest, utc_rfc3339(newest).value_or("unknown"));
    if (auto r = read_indexed_mtimes(*db, indexed); !r) return fail(r.error());
    // Notes of an unmounted drive look deleted: their rows stay.
    unmounted = registry_absence(*db, index.registry_dir()).has_value();
  }

  // The scan runs without the connection lock.
  progress(10, "Scanning for new files...");
  Scan scan = scan_notes(index, indexed);
  indexed.clear();
  if (unmounted) scan.gone.clear();
  const std::vector<fs::path>& candidates = scan.candidates;
  const std::size_t n = candidates.size();
  log::debug(kLogTarget, "Incremental update: found {} files new or changed since they were indexed", n);
  if (n == 0 && scan.gone.empty()) {
    progress(100, "Index is up to date");
    return 0;
  }

  auto db = index.lock();
  if (!scan.gone.empty()) {
    auto removed = remove_gone_notes(*db, scan.gone);
    if (!removed) {
      log::warn(kLogTarget, "Failed to remove the rows of deleted notes: {}", removed.error().display());
    } else if (*removed > 0) {
      log::info(kLogTarget, "Incremental update: removed the rows of {} deleted notes", *removed);
    }
  }
  if (n == 0) {
    checkpoint_wal(*db);
    progress(100, "Index is up to date");
    return 0;
  }

  progress(30, fmt::format("Re-indexing {} changed files...", n));
  std::uint64_t reindexed = 0;
  std::size_t failures = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    const fs::path& note = candidates[i - 1];
    // The stamp before the read: a change made while it is read is a change.
    const auto stamp = platform::file_stamp(note);
    auto row = build_registry_item_row(note);
    auto r = row ? write_registry_items_row(*db, *row) : Result<void>(fail(row.error()));
    {
      std::lock_guard lock(index.unreadable_notes.lock);
      if (!row && stamp) {
        index.unreadable_notes.by_path.insert_or_assign(path_text(note), *stamp);
      } else {
        index.unreadable_notes.by_path.erase(path_text(note));
      }
    }
    if (r) {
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
