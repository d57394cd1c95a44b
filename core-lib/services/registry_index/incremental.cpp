#include "core-lib/services/registry_index/incremental.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/plan_statistics.h"
#include "core-lib/services/registry_index/row_builder.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log_rate.h"
#include "base/text.h"
#include "platform/folder_times.h"
#include "platform/idle_memory.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFailureWarningsShown = 5;
constexpr std::size_t kReportEvery = 100;
// Notes re-indexed per transaction, so that one transaction's pages (held in
// memory and the write-ahead log until it commits) stay of a bounded size.
constexpr std::size_t kBatchSize = 2000;
// An update that re-indexed at least this many notes (a vault grown or put
// back under the daemon) hands back what it took once it is over.
constexpr std::uint64_t kHandBackAfter = kBatchSize;
// And one whose walk listed at least this many: the walk's lists are freed
// on the pool thread that made them, whose allocator keeps their pages
// until that thread next asks it for memory, which may be much later (at a
// million notes a few hundred megabytes, held beside the other workers'
// first passes).
constexpr std::size_t kHandBackAfterListing = 50'000;

constexpr std::string_view kIndexedMtimes =
    "SELECT file_path, file_mtime FROM registry_items WHERE item_type != 'time_entry'";

// The registry's notes that lie inside the vault, each with its key (the
// path text its row has) and file time, in the order of the walk.
struct ListedNotes {
  struct Note {
    std::uint32_t walked = 0;  // index into walk.notes
    std::uint32_t part = 0;    // the part of the work that made it: its buffer among `keys`
    std::uint32_t key_at = 0;  // its key's place in that buffer
    std::uint32_t key_size = 0;
    std::int64_t mtime = 0;
  };
  base::WalkedNotes walk;
  std::vector<std::string> keys;  // one buffer per part of the work
  std::vector<Note> notes;
  // Whether a watch of the registry's tree sees every change that this walk
  // would: no folder was passed over and nothing was reached through a link.
  bool watchable = true;

  std::string_view key(const Note& note) const {
    return std::string_view(keys[note.part]).substr(note.key_at, note.key_size);
  }
};

// Whether a folder link led the walk to `folder`, or out of the registry,
// or the folder lies on another file system (one mounted inside the tree).
bool reached_beyond_the_tree(const fs::path& registry, const fs::path& canonical_registry, dev_t device,
                             const fs::path& folder) {
  std::error_code ec;
  const fs::path real = fs::canonical(folder, ec);
  struct stat st {};
  return ec || real != (canonical_registry / folder.lexically_relative(registry)).lexically_normal() ||
         ::stat(real.c_str(), &st) != 0 || st.st_dev != device;
}

// file_mtime_seconds from a stat already made, where that is sure to give the
// same: the whole seconds, or 0 before 1970, within the range of the file
// clock's conversions (about 292 years either side of 1970); a time outside
// it, or a stat that failed, is read again its way.
std::int64_t mtime_seconds(const std::optional<platform::EntryFacts>& facts, const base::WalkedNotes& walk,
                           const base::WalkedNotes::Note& note) {
  constexpr std::int64_t kSafeSeconds = 9'000'000'000;
  if (facts && facts->mtime_seconds > -kSafeSeconds && facts->mtime_seconds < kSafeSeconds)
    return std::max<std::int64_t>(facts->mtime_seconds, 0);
  return file_mtime_seconds(walk.path(note));
}

// The notes of walk.notes[first, last) that lie inside the fence, with their
// keys (into `keys`, the buffer of part `part`) and file times, written from
// `out` on; answers how many. Stats are made relative to the open folder.
std::size_t check_and_time(const ListedNotes& listed, const services::VaultFence& fence, std::size_t part,
                           std::size_t first, std::size_t last, std::string& keys, ListedNotes::Note* out) {
  const base::WalkedNotes& walk = listed.walk;
  services::VaultFence::NoteCheck check(fence, kLogTarget);
  std::size_t key_bytes = 0;
  for (std::size_t i = first; i < last; ++i)
    key_bytes += walk.folders[walk.notes[i].folder].native().size() + 1 + walk.notes[i].name_size;
  keys.reserve(key_bytes);
  std::optional<platform::FolderListing> open;
  std::uint32_t open_folder = 0;
  std::string full;
  std::size_t kept = 0;
  for (std::size_t i = first; i < last; ++i) {
    const base::WalkedNotes::Note& note = walk.notes[i];
    const std::filesystem::path& folder = walk.folders[note.folder];
    if (!((!note.link && check.admits_plain_notes_of(folder)) || check.admits(walk.path(note), note.link))) continue;
    if (!open || open_folder != note.folder) {
      open.emplace(folder);
      open_folder = note.folder;
      // The path text of the folder's notes starts as the path does.
      full = (folder / "x").native();
      full.pop_back();
    }
    const std::size_t folder_size = full.size();
    full.append(walk.name(note));
    const std::int64_t mtime = mtime_seconds(open->facts(walk.name(note), true), walk, note);
    const std::size_t at = keys.size();
    if (base::is_valid_utf8(full)) {
      keys.append(full);
    } else {
      keys.append(base::lossy_utf8(full));
    }
    out[kept++] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(part), static_cast<std::uint32_t>(at),
                   static_cast<std::uint32_t>(keys.size() - at), mtime};
    full.resize(folder_size);
  }
  return kept;
}

// Every note below the registry's photos, voice and media folders (in that
// order, not merged) that lies inside the vault, with its file time. The
// walk lists the folders; the fence's check and the file times (a stat per
// note) are spread over the processor cores, and the order stays.
void list_notes_with_times(const fs::path& registry, ListedNotes& listed) {
  base::FolderWalk walk;
  std::vector<fs::path> dirs = base::find_photos_dirs(registry, &walk);
  for (auto& d : base::find_voice_dirs(registry, &walk)) dirs.push_back(std::move(d));
  for (auto& d : base::find_media_dirs(registry, &walk)) dirs.push_back(std::move(d));
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) continue;
    base::list_asset_notes(dir, listed.walk, walk);
  }
  listed.watchable = walk.skipped_folders() == 0 && std::none_of(listed.walk.notes.begin(), listed.walk.notes.end(),
                                                                 [](const auto& n) { return n.link; });
  if (listed.watchable) {
    std::error_code ec;
    const fs::path canonical_registry = fs::canonical(registry, ec);
    struct stat st {};
    listed.watchable = !ec && ::stat(canonical_registry.c_str(), &st) == 0 &&
                       std::none_of(listed.walk.folders.begin(), listed.walk.folders.end(), [&](const fs::path& f) {
                         return reached_beyond_the_tree(registry, canonical_registry, st.st_dev, f);
                       });
  }
  const services::VaultFence fence = services::VaultFence::for_registry(registry);
  const std::size_t count = listed.walk.notes.size();
  const std::size_t ranges = range_count(count);
  listed.keys.resize(ranges);
  // Each part writes its notes into its own stretch of the list, which then
  // closes up in place: no second copy of the list is ever held.
  listed.notes.resize(count);
  std::vector<std::size_t> begins(ranges), kept(ranges);
  for_each_range(count, [&](std::size_t range, std::size_t begin, std::size_t end) {
    begins[range] = begin;
    kept[range] = check_and_time(listed, fence, range, begin, end, listed.keys[range], listed.notes.data() + begin);
  });
  std::size_t at = 0;
  for (std::size_t range = 0; range < ranges; ++range) {
    std::copy(listed.notes.begin() + static_cast<std::ptrdiff_t>(begins[range]),
              listed.notes.begin() + static_cast<std::ptrdiff_t>(begins[range] + kept[range]),
              listed.notes.begin() + static_cast<std::ptrdiff_t>(at));
    at += kept[range];
  }
  listed.notes.resize(at);
}

// What the scan found: the notes below the registry's photos, voice and
// media folders (in that order, not merged) whose file time differs from
// their row's, or that have none; and the rows whose notes are gone.
struct Scan {
  NoteList candidates;
  std::vector<std::string> gone;
};

// Whether the note failed to read or parse and has not changed since: it is
// left alone until it does, so its failure is warned about once per change
// and not at every run. The caller holds the set's lock.
bool unchanged_since_failure(const RegistryIndex::UnreadableNotes& unreadable, std::string_view key,
                             const fs::path& note) {
  if (unreadable.by_path.empty()) return false;
  auto failed = unreadable.by_path.find(std::string(key));
  if (failed == unreadable.by_path.end()) return false;
  return platform::file_stamp(note) == failed->second;
}

// The listed notes in the order of their keys, to find a row's note in.
struct KeyOrder {
  explicit KeyOrder(const ListedNotes& l) : listed(l), by_key(l.notes.size()) {
    for (std::size_t i = 0; i < by_key.size(); ++i) by_key[i] = static_cast<std::uint32_t>(i);
    std::sort(by_key.begin(), by_key.end(), [&](std::uint32_t a, std::uint32_t b) {
      return listed.key(listed.notes[a]) < listed.key(listed.notes[b]);
    });
  }
  std::vector<std::uint32_t>::const_iterator first_with(std::string_view key) const {
    return std::lower_bound(by_key.begin(), by_key.end(), key,
                            [&](std::uint32_t i, std::string_view k) { return listed.key(listed.notes[i]) < k; });
  }
  bool is_listed(std::string_view key) const {
    auto it = first_with(key);
    return it != by_key.end() && listed.key(listed.notes[*it]) == key;
  }
  const ListedNotes& listed;
  std::vector<std::uint32_t> by_key;
};

// The listed notes matched with the rows as the rows are read, one at a
// time: a note without a row, or whose row holds another file time, has
// changed (`changed`, by the note's place, starts all true). No copy of the
// rows is kept, so the scan's memory is the listed notes' alone (at a
// million notes the rows' copy, sorted, had doubled it); the paths of the
// rows that no listed note claims go to `unclaimed`, when given. A row that cannot be
// read is passed over (its note then counts as new); a stepping failure
// ends the reading quietly. Answers the newest file time of the rows read
// (0 when none). The caller holds the connection's lock.
Result<std::int64_t> match_rows(Connection& db, const KeyOrder& order, std::vector<char>& changed,
                                std::vector<std::string>* unclaimed) {
  const ListedNotes& listed = order.listed;
  auto stmt = db.prepare(kIndexedMtimes);
  if (!stmt) return fail(stmt.error());
  std::int64_t newest = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) break;
    // The checks of Statement::text and optional_integer, without a string
    // made per row.
    if (stmt->column_type(0) != ColumnType::text) continue;
    const std::string_view path = stmt->raw_text(0);
    if (!base::is_valid_utf8(path)) continue;
    std::int64_t mtime = 0;
    if (const ColumnType type = stmt->column_type(1); type == ColumnType::integer) {
      auto value = stmt->integer(1);
      if (!value) continue;
      mtime = *value;
    } else if (type != ColumnType::null) {
      continue;
    }
    newest = std::max(newest, mtime);
    bool claimed = false;
    for (auto it = order.first_with(path); it != order.by_key.end() && listed.key(listed.notes[*it]) == path; ++it) {
      changed[*it] = listed.notes[*it].mtime != mtime;
      claimed = true;
    }
    if (!claimed && unclaimed) unclaimed->emplace_back(path);
  }
  return newest;
}

// What the match found, made into the scan's lists. A row that no listed
// note claims keeps its place unless its note is plainly gone: it may lie
// outside the searched folders, or in a folder that cannot be read just
// now.
Scan scan_notes(RegistryIndex& index, const KeyOrder& order, const std::vector<char>& changed,
                std::vector<std::string> unclaimed) {
  const ListedNotes& listed = order.listed;
  Scan scan;
  {
    std::lock_guard lock(index.unreadable_notes.lock);
    for (std::size_t i = 0; i < listed.notes.size(); ++i) {
      if (!changed[i]) continue;
      const ListedNotes::Note& note = listed.notes[i];
      fs::path path = listed.walk.path(listed.walk.notes[note.walked]);
      if (!unchanged_since_failure(index.unreadable_notes, listed.key(note), path))
        scan.candidates.push_back(path.native());
    }
    std::erase_if(index.unreadable_notes.by_path, [&](const auto& entry) { return !order.is_listed(entry.first); });
  }
  std::erase_if(unclaimed, [](const std::string& path) { return !note_is_gone(path); });
  scan.gone = std::move(unclaimed);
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

// Writes the rows of notes [first, last) in one transaction, the rows into
// `batch` and the outcome of each into `written`
// (a note whose row could not be built fails with that reason); fails when
// the transaction cannot be begun or committed, or when a failure ended it
// (a full disk, an I/O error: it took the batch's earlier rows with it, and
// `written` then ends with that note's failure).
//
// Each note is written whole or not at all: the batch is first written
// straight through, and only when a note fails is it rolled back and
// written again with each note under a savepoint of its own, so that the
// note that fails leaves no half row and costs the others nothing. Written
// straight through, the full-text index keeps its new terms in memory until
// the commit; a savepoint makes it flush them, note by note.
Result<void> write_batch(Connection& db, ItemRowWriter& writer, ParallelRows& rows, std::size_t first, std::size_t last,
                         std::vector<ParallelRows::Built>& batch, std::vector<Result<void>>& written) {
  batch.clear();
  batch.reserve(last - first);
  for (const bool each_under_savepoint : {false, true}) {
    written.clear();
    auto tx = Transaction::begin(db);
    if (!tx) return fail(tx.error());
    bool rolled_back = false;
    for (std::size_t k = 0; k < last - first; ++k) {
      if (k == batch.size())
        batch.push_back(std::move(*rows.take(first + k)));  // each row is taken once, as it is built
      const ParallelRows::Built& built = batch[k];
      if (!built.row) {
        written.push_back(fail(built.row.error()));
        continue;
      }
      Result<void> r = each_under_savepoint ? write_under_savepoint(db, writer, *built.row) : writer.write(*built.row);
      if (!r && db.autocommit()) return fail(r.error());
      if (!r && !each_under_savepoint) {
        rolled_back = true;
        break;  // the transaction's destructor rolls it back
      }
      written.push_back(std::move(r));
    }
    if (rolled_back) continue;
    return tx->commit();
  }
  return {};  // not reached: the second pass always ends the loop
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

// Reads once more each note whose row was made from an early reading, once
// the second after its file time is over (from then on any write gives it
// a later time): one that still has that time but holds another text was
// written again within that second, which no comparison of times can see,
// and gets its row again. Only these notes are read, by path: no walk.
// Answers how many rows were written.
std::uint64_t reread_early_notes(RegistryIndex& index) {
  std::vector<std::pair<fs::path, EarlyRead>> due;
  {
    std::lock_guard lock(index.early_reads.lock);
    auto& by_path = index.early_reads.by_path;
    if (by_path.empty()) return 0;
    const long long now_ns = platform::file_clock_ns();
    std::erase_if(by_path, [&](const auto& entry) {
      if (read_early(entry.second.file_mtime, now_ns)) return false;
      due.emplace_back(entry.first, entry.second);
      return true;
    });
  }
  std::uint64_t rewritten = 0;
  for (const auto& [note, read] : due) {
    platform::ReadFileState state;
    auto text = base::read_bounded(note, base::FileKind::note, state);
    // A note gone, unreadable or given another time is the ordinary
    // comparison's to find.
    if (!text || file_mtime_seconds(state.stamp.modified_ns) != read.file_mtime ||
        note_text_hash(*text) == read.text_hash)
      continue;
    if (auto r = upsert_registry_item(index, note); r) {
      ++rewritten;
    } else {
      log::warn(kLogTarget, "Failed to re-index {}: {}", log::quoted(note.string()), r.error().display());
    }
  }
  if (rewritten > 0)
    log::info(kLogTarget, "Incremental update: re-indexed {} files changed again within the second they were read",
              rewritten);
  return rewritten;
}

std::atomic<std::uint64_t> g_note_walks{0};

// The index's side of the stamps, read with its lock held.
RegistryIndex::WalkMemo::Stamps index_stamps(RegistryIndex& index, Connection& db, std::uint64_t activity) {
  return RegistryIndex::WalkMemo::Stamps{activity, index.content_stamp(db)};
}

bool same_stamps(const RegistryIndex::WalkMemo::Stamps& a, const RegistryIndex::WalkMemo::Stamps& b) {
  return a.activity == b.activity && a.content == b.content;
}

Result<std::uint64_t> incremental_update(RegistryIndex& index, const IndexProgress& progress, std::size_t& listed_out) {
  // What a walk would find when the watch saw nothing in the tree and no row
  // was written since the last walk that found nothing to do: nothing.
  std::optional<std::uint64_t> activity;
  {
    std::lock_guard memo(index.walk_memo.lock);
    if (index.walk_memo.watch) {
      activity = index.walk_memo.watch->activity_mark();
      const auto& last = index.walk_memo.last;
      if (last && index.walk_memo.watch->quiet_since(last->activity)) {
        auto db = index.lock();
        if (same_stamps(*last, index_stamps(index, *db, last->activity))) {
          // The reports of a walk that found nothing, as the listeners know them.
          progress(10, "Scanning for new files...");
          progress(100, "Index is up to date");
          return 0;
        }
      }
      index.walk_memo.last.reset();
    }
  }
  g_note_walks.fetch_add(1, std::memory_order_relaxed);
  ListedNotes listed;
  list_notes_with_times(index.registry_dir(), listed);
  listed_out = listed.notes.size();
  bool unmounted = false;
  std::optional<RegistryIndex::WalkMemo::Stamps> before;
  std::optional<KeyOrder> order(std::in_place, listed);
  std::vector<char> changed(listed.notes.size(), 1);
  std::vector<std::string> unclaimed;
  Result<std::int64_t> newest = 0;
  progress(10, "Scanning for new files...");
  {
    auto db = index.lock();
    if (activity) before = index_stamps(index, *db, *activity);
    // Notes of an unmounted drive look deleted: their rows stay.
    unmounted = registry_absence(*db, index.registry_dir()).has_value();
    newest = match_rows(*db, *order, changed, unmounted ? nullptr : &unclaimed);
  }
  if (!newest) return fail(newest.error());
  log::debug(kLogTarget, "Incremental update: max indexed file_mtime = {} ({})", *newest,
             utc_rfc3339(*newest).value_or("unknown"));
  Scan scan = scan_notes(index, *order, changed, std::move(unclaimed));
  const bool watchable = listed.watchable;
  order.reset();
  changed = {};
  listed = {};
  const NoteList& candidates = scan.candidates;
  const std::size_t n = candidates.size();
  log::debug(kLogTarget, "Incremental update: found {} files new or changed since they were indexed", n);
  if (n == 0 && scan.gone.empty()) {
    // Only a walk that wrote nothing is kept: its stamps, taken as it read
    // the rows, are those of the rows it compared.
    if (before && watchable && !unmounted) {
      std::lock_guard memo(index.walk_memo.lock);
      index.walk_memo.last = before;
    }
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

  // A large batch (a vault grown or put back under the daemon) frees its
  // rows as it goes, parsed on other threads, while the daemon's other
  // workers meet the same burst (the watchers' events, the sweeps, the
  // commit): kept by the allocator for reuse on threads that then wait, the
  // pages freed meanwhile stayed with the daemon long after.
  std::optional<platform::PromptMemoryReturn> prompt;
  if (n >= kHandBackAfter) prompt.emplace();
  progress(30, fmt::format("Re-indexing {} changed files...", n));
  // The notes are read and parsed on all cores while their rows are written,
  // in transactions of up to kBatchSize notes (one per note would flush the
  // full-text index and the item indexes note by note).
  ParallelRows rows(candidates, true);
  std::uint64_t reindexed = 0;
  std::size_t failures = 0;
  ItemRowWriter writer(*db, ItemTable::live);
  // Notes the outcome of note i: its place among the unreadable notes, the
  // counts, a warning and the progress.
  const auto tell = [&](std::size_t i, const ParallelRows::Built& built, const Result<void>& r) {
    {
      std::lock_guard lock(index.unreadable_notes.lock);
      if (!built.row) {
        index.unreadable_notes.by_path.insert_or_assign(path_text(candidates[i]), built.stamp);
      } else {
        index.unreadable_notes.by_path.erase(path_text(candidates[i]));
      }
    }
    if (r) {
      ++reindexed;
    } else if (++failures <= kFailureWarningsShown) {
      log::warn(kLogTarget, "Failed to re-index {}: {}", log::quoted(candidates[i].string()), r.error().display());
    }
    const std::size_t done = i + 1;
    if (done % kReportEvery == 0 || done == n)
      progress(static_cast<std::uint32_t>(30 + done * 65 / n), fmt::format("Re-indexing... ({}/{})", done, n));
  };
  std::vector<ParallelRows::Built> batch;
  std::vector<Result<void>> written;
  for (std::size_t first = 0; first < n; first += kBatchSize) {
    const std::size_t last = std::min(n, first + kBatchSize);
    auto outcome = write_batch(*db, writer, rows, first, last, batch, written);
    for (std::size_t k = 0; k < written.size(); ++k) tell(first + k, batch[k], written[k]);
    if (!outcome) return fail(outcome.error());
    for (std::size_t k = 0; k < written.size(); ++k)
      if (written[k]) note_early_read(index, *batch[k].row, batch[k].early);
  }
  if (auto r = refresh_statistics_if_due(*db); !r)
    log::warn(kLogTarget, "Could not gather the query planner's statistics: {}", r.error().display());
  checkpoint_wal(*db);
  progress(100, fmt::format("Incremental update: {} files re-indexed", reindexed));
  log::info(kLogTarget, "Incremental update: re-indexed {} files ({} errors)", reindexed, failures);
  return reindexed;
}

}  // namespace

void keep_walk_between_changes(RegistryIndex& index) {
  std::lock_guard memo(index.walk_memo.lock);
  if (index.walk_memo.watch) return;
  // A note changed by another machine on a shared folder raises no event here.
  if (!platform::FolderWatcher::sees_every_change(index.registry_dir())) {
    log::debug(kLogTarget, "The registry's notes are walked at every update: its file system is not watched whole");
    return;
  }
  // The batches themselves are not needed, only whether anything happened:
  // handed over (and dropped) soon, so that a burst of writes is not held.
  auto watch = platform::FolderWatcher::start(
      index.registry_dir(), std::chrono::milliseconds(100), [](std::vector<platform::FolderEvent>) {},
      platform::WatchScope::tree, platform::AttributeChanges::seen);
  if (!watch) {
    log::debug(kLogTarget, "The registry's notes are walked at every update: {}", watch.error().display());
    return;
  }
  index.walk_memo.watch = std::move(*watch);
  index.walk_memo.last.reset();
}

std::uint64_t note_walks() { return g_note_walks.load(std::memory_order_relaxed); }

Result<std::uint64_t> update_registry_index(RegistryIndex& index, const IndexProgress& progress) {
  if (index.rebuild_in_progress.load()) {
    log::info(kLogTarget, "Full rebuild in progress, skipping incremental update");
    return 0;
  }
  const auto start = Clock::now();
  log::debug(kLogTarget, "Starting incremental registry index update");
  Result<std::uint64_t> n;
  std::size_t listed = 0;  // the notes the walk listed; none when it did not walk
  try {
    // Before the walk, which then compares the rows these write: written
    // after it, they would send a watched tree's next update on a walk again.
    const std::uint64_t reread = reread_early_notes(index);
    n = incremental_update(index, progress, listed);
    if (n) *n += reread;
  } catch (const std::exception& e) {
    n = fail(fmt::format("Incremental registry index update failed: {}", e.what()));
  }
  if (!n) return n;
  if (*n >= kHandBackAfter || listed >= kHandBackAfterListing) {
    // The notes' rows and lists are freed by now and the connection's
    // pages beyond its cache can go: a daemon whose vault grew tenfold
    // would otherwise sit on the burst's memory for as long as it runs.
    (void)index.lock()->execute("PRAGMA shrink_memory");
    platform::release_idle_thread_memory();
  }
  const std::string summary = fmt::format("Incremental update complete: {} files re-indexed", *n);
  if (*n > 0 || base::should_log_again("index.incremental", summary))
    log::info(kLogTarget, "Incremental update complete: {} files re-indexed in {}", *n,
              format_elapsed(Clock::now() - start));
  return n;
}

}  // namespace qm::index
