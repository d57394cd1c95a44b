#include "core-lib/services/registry_index/incremental.h"

#include <fmt/core.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/row_builder.h"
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
// Notes re-indexed per transaction, so that one transaction's pages (held in
// memory and the write-ahead log until it commits) stay of a bounded size.
constexpr std::size_t kBatchSize = 2000;

constexpr std::string_view kIndexedMtimes =
    "SELECT file_path, file_mtime FROM registry_items WHERE item_type != 'time_entry'";

// The file time of every indexed note, by path text, in one query; answers
// the newest of them (0 when none). A row that cannot be read is left out (its
// note then counts as new); a stepping failure ends the reading quietly.
Result<std::int64_t> read_indexed_mtimes(Connection& db, std::unordered_map<std::string, std::int64_t>& times) {
  auto stmt = db.prepare(kIndexedMtimes);
  if (!stmt) return fail(stmt.error());
  std::int64_t newest = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) break;
    auto path = stmt->text(0);
    auto mtime = stmt->optional_integer(1);
    if (!path || !mtime) continue;
    if (*mtime) newest = std::max(newest, **mtime);
    times.emplace(std::move(*path), mtime->value_or(0));
  }
  return newest;
}

// A note found on disk, with its key and file time.
struct ListedNote {
  fs::path path;
  std::string key;
  std::int64_t mtime = 0;
};

// Every note below the registry's photos, voice and media folders (in that
// order, not merged) that lies inside the vault, with its file time. The
// fence's check and the file time cost a system call or two per note, so
// they are spread over the processor cores; the order stays.
std::vector<ListedNote> list_notes_with_times(const fs::path& registry) {
  std::vector<fs::path> dirs = utils::find_photos_dirs(registry);
  for (auto& d : utils::find_voice_dirs(registry)) dirs.push_back(std::move(d));
  for (auto& d : utils::find_media_dirs(registry)) dirs.push_back(std::move(d));
  std::vector<fs::path> notes;
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) continue;
    auto listed = utils::list_asset_files(dir);
    if (!listed) continue;
    notes.insert(notes.end(), std::make_move_iterator(listed->begin()), std::make_move_iterator(listed->end()));
  }
  const services::VaultFence fence = services::VaultFence::for_registry(registry);
  constexpr std::size_t kNotesPerThread = 1024;
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                      notes.size() / kNotesPerThread + 1);
  const std::size_t share = (notes.size() + threads - 1) / threads;
  std::vector<std::vector<ListedNote>> parts(threads);
  std::vector<std::exception_ptr> failures(threads);
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        try {
          const std::size_t first = std::min(notes.size(), t * share);
          const std::size_t last = std::min(notes.size(), first + share);
          std::vector<fs::path> mine(std::make_move_iterator(notes.begin() + static_cast<std::ptrdiff_t>(first)),
                                     std::make_move_iterator(notes.begin() + static_cast<std::ptrdiff_t>(last)));
          for (fs::path& note : fence.notes_inside(std::move(mine), kLogTarget)) {
            std::string key = path_text(note);
            const std::int64_t mtime = file_mtime_seconds(note);
            parts[t].push_back(ListedNote{std::move(note), std::move(key), mtime});
          }
        } catch (...) {  // a thread must not end by an exception
          failures[t] = std::current_exception();
        }
      });
    }
  }
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  std::vector<ListedNote> out;
  out.reserve(notes.size());
  for (auto& part : parts) out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  return out;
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

Scan scan_notes(RegistryIndex& index, std::vector<ListedNote>& listed,
               const std::unordered_map<std::string, std::int64_t>& indexed) {
  Scan scan;
  std::unordered_set<std::string> seen;
  seen.reserve(listed.size());
  for (ListedNote& note : listed) {
    auto known = indexed.find(note.key);
    const bool changed = known == indexed.end() || known->second != note.mtime;
    if (changed && !unchanged_since_failure(index.unreadable_notes, note.key, note.path))
      scan.candidates.push_back(std::move(note.path));
    seen.insert(std::move(note.key));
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

// One note's rows written whole or not at all inside the caller's transaction.
Result<void> write_under_savepoint(Connection& db, ItemRowWriter& writer, const RegistryItemRow& row) {
  if (auto r = db.execute("SAVEPOINT item_row"); !r) return r;
  auto written = writer.write(row);
  if (!written) {
    if (db.autocommit()) return written;  // the whole transaction is gone already
    (void)db.execute("ROLLBACK TO item_row");
  }
  if (auto r = db.execute("RELEASE item_row"); !r && written) return r;
  return written;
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
  std::vector<ListedNote> listed;
  {
    // The walk of the folders runs beside the query, without the lock.
    std::exception_ptr walk_failure;
    std::jthread walk([&] {
      try {
        listed = list_notes_with_times(index.registry_dir());
      } catch (...) {
        walk_failure = std::current_exception();
      }
    });
    Result<std::int64_t> newest = 0;
    {
      auto db = index.lock();
      newest = read_indexed_mtimes(*db, indexed);
      // Notes of an unmounted drive look deleted: their rows stay.
      if (newest) unmounted = registry_absence(*db, index.registry_dir()).has_value();
    }
    walk.join();
    if (!newest) return fail(newest.error());
    if (walk_failure) std::rethrow_exception(walk_failure);
    log::debug(kLogTarget, "Incremental update: max indexed file_mtime = {} ({})", *newest,
               utc_rfc3339(*newest).value_or("unknown"));
  }

  progress(10, "Scanning for new files...");
  Scan scan = scan_notes(index, listed, indexed);
  indexed.clear();
  listed.clear();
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
  // The notes are read and parsed on all cores while their rows are written,
  // in transactions of up to kBatchSize notes (one per note would flush the
  // full-text index and the item indexes note by note). Each note is written
  // under a savepoint of its own, so a note that fails leaves no half row and
  // costs the others nothing.
  ParallelRows rows(candidates, true);
  std::uint64_t reindexed = 0;
  std::size_t failures = 0;
  ItemRowWriter writer(*db, ItemTable::live);
  for (std::size_t first = 0; first < n; first += kBatchSize) {
    auto tx = Transaction::begin(*db);
    if (!tx) return fail(tx.error());
    const std::size_t last = std::min(n, first + kBatchSize);
    for (std::size_t i = first; i < last; ++i) {
      const fs::path& note = candidates[i];
      ParallelRows::Built built = rows.take(i);
      Result<void> r = built.row ? write_under_savepoint(*db, writer, *built.row) : Result<void>(fail(built.row.error()));
      // A failure that ended the transaction (a full disk, an I/O error)
      // took the batch's earlier rows with it: the update fails, and the
      // next one finds those notes changed still.
      if (!r && db->autocommit()) return fail(r.error());
      {
        std::lock_guard lock(index.unreadable_notes.lock);
        if (!built.row && built.stamp) {
          index.unreadable_notes.by_path.insert_or_assign(path_text(note), *built.stamp);
        } else {
          index.unreadable_notes.by_path.erase(path_text(note));
        }
      }
      if (r) {
        ++reindexed;
      } else if (++failures <= kFailureWarningsShown) {
        log::warn(kLogTarget, "Failed to re-index {}: {}", log::quoted(note.string()), r.error().display());
      }
      const std::size_t done = i + 1;
      if (done % kReportEvery == 0 || done == n)
        progress(static_cast<std::uint32_t>(30 + done * 65 / n), fmt::format("Re-indexing... ({}/{})", done, n));
    }
    if (auto r = tx->commit(); !r) return fail(r.error());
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
