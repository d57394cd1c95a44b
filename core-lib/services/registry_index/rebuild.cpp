#include "core-lib/services/registry_index/rebuild.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "core-lib/services/registry_index/index_room.h"
#include "core-lib/services/registry_index/full_text_apart.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/plan_statistics.h"
#include "core-lib/services/registry_index/rebuild_file.h"
#include "core-lib/services/registry_index/rebuild_passes.h"
#include "core-lib/services/registry_index/row_builder.h"
#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/registry_index/time_entries.h"
#include "core-lib/services/registry_index/writers.h"
#include "base/log.h"
#include "core-lib/services/vault/vault_fence.h"
#include "core-lib/services/vault/vault_paths.h"
#include "core/models/asset_time.h"
#include "platform/idle_memory.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kParseReportEvery = 5000;
constexpr std::size_t kInsertReportEvery = 10000;
constexpr std::size_t kParseWarningsShown = 20;
constexpr std::size_t kInsertWarningsShown = 5;

// The most of a first index's full-text rows, and of the table made of them,
// held in memory to build the table apart while the item indexes are made;
// a larger one is made in place after them.
constexpr std::size_t kFullTextApartBudget = std::size_t{32} << 20;

constexpr std::string_view kWriteMetadata = "INSERT OR REPLACE INTO index_metadata (key, value) VALUES (?1, ?2)";

std::string quoted_list(const std::vector<fs::path>& dirs) {
  std::string out = "[";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (i > 0) out += ", ";
    out += log::quoted(dirs[i].string());
  }
  return out + "]";
}

// The folders of notes below the registry, each kind found by a walk of its
// own, the three walks side by side.
struct NoteFolders {
  std::vector<fs::path> photos;
  std::vector<fs::path> voice;
  std::vector<fs::path> media;
};

NoteFolders note_folders(const fs::path& registry, base::FolderWalk& walk) {
  log::info(kLogTarget, "Collecting photo directories from {}", log::quoted(registry.string()));
  log::info(kLogTarget, "Collecting voice directories from {}", log::quoted(registry.string()));
  log::info(kLogTarget, "Collecting media directories from {}", log::quoted(registry.string()));
  NoteFolders found;
  std::vector<base::FolderWalk> walks{walk.branch(), walk.branch(), walk.branch()};
  for_each_apart(walks.size(), [&](std::size_t i) {
    if (i == 0) found.photos = base::find_photos_dirs(registry, &walks[i]);
    if (i == 1) found.voice = base::find_voice_dirs(registry, &walks[i]);
    if (i == 2) found.media = base::find_media_dirs(registry, &walks[i]);
  });
  log::info(kLogTarget, "Found {} photo directories", found.photos.size());
  log::info(kLogTarget, "Found {} voice directories: {}", found.voice.size(), quoted_list(found.voice));
  log::info(kLogTarget, "Found {} media directories: {}", found.media.size(), quoted_list(found.media));
  return found;
}

// The notes of each folder, as list_asset_files finds them, the folders
// listed side by side; a missing folder has none, folders that cannot be
// listed are counted in `walk`.
std::vector<base::WalkedNotes> notes_of(const std::vector<fs::path>& dirs, const base::FolderWalk& walk) {
  std::vector<base::WalkedNotes> notes(dirs.size());
  for_each_apart(dirs.size(), [&](std::size_t i) {
    std::error_code ec;
    if (!fs::exists(dirs[i], ec)) return;
    base::FolderWalk mine = walk.branch();
    base::list_asset_notes(dirs[i], notes[i], mine);
  });
  return notes;
}

// Adds the notes of folders [begin, end) in folder order that lie inside
// the vault's fence (a plain note by its folder, a link by where it leads)
// to `notes`; what was listed of them is let go.
void add_notes_inside(NoteList& notes, std::vector<base::WalkedNotes>& listed, std::size_t begin, std::size_t end,
                      const services::VaultFence& fence) {
  // Room for them all at once: a list grown by doubling held up to twice
  // its size while it was copied.
  std::size_t count = 0, name_bytes = 0;
  for (std::size_t i = begin; i < end; ++i) {
    count += listed[i].notes.size();
    name_bytes += listed[i].names.size();
  }
  notes.reserve(count, name_bytes);
  services::VaultFence::NoteCheck check(fence, kLogTarget);
  for (std::size_t i = begin; i < end; ++i) {
    const base::WalkedNotes& walk = listed[i];
    std::string full;
    std::uint32_t at_folder = UINT32_MAX;
    for (const base::WalkedNotes::Note& note : walk.notes) {
      const fs::path& folder = walk.folders[note.folder];
      if (!((!note.link && check.admits_plain_notes_of(folder)) || check.admits(walk.path(note), note.link))) continue;
      if (note.folder != at_folder) {
        // The path text of the folder's notes starts as the path does.
        full = (folder / "x").native();
        full.pop_back();
        at_folder = note.folder;
      }
      const std::size_t folder_size = full.size();
      full.append(walk.name(note));
      notes.push_back(full);
      full.resize(folder_size);
    }
    listed[i] = {};
  }
}

// Counters shared by the parsing threads of one run.
struct ParseState {
  std::size_t total = 0;
  std::size_t photo_media = 0;  // the first notes of the list; the rest are voice notes
  std::atomic<std::size_t> processed{0};
  std::atomic<std::size_t> failures{0};
  std::atomic<std::size_t> photo_rows{0};
  std::atomic<std::size_t> voice_rows{0};
  // Notes whose parse is over, its report and warning included.
  std::atomic<std::size_t> settled{0};
};

// What each parsing thread does after a note: count it, report every 5000th,
// warn about the first failures.
ParallelRows::OnBuilt count_parsed(const NoteList& notes, ParseState& state, const IndexProgress& progress) {
  return [&notes, &state, &progress](std::size_t i, const Result<RegistryItemRow>& row) {
    const std::size_t processed = state.processed.fetch_add(1) + 1;
    if (processed % kParseReportEvery == 0) {
      const std::size_t total = std::max<std::size_t>(state.total, 1);
      progress(static_cast<std::uint32_t>(5 + processed * 30 / total),
               fmt::format("Parsing files... ({}/{})", processed, state.total));
    }
    if (row) {
      (i < state.photo_media ? state.photo_rows : state.voice_rows).fetch_add(1);
    } else {
      const std::size_t failures = state.failures.fetch_add(1) + 1;
      if (failures <= kParseWarningsShown)
        log::warn(kLogTarget, "Failed to parse {}: {}", log::quoted(notes[i].string()), row.error().display());
    }
    state.settled.fetch_add(1);
  };
}

// The end of the parse stage: its summary in the log, then the start of the
// insert stage in the log and the progress.
void report_parse_end(const ParseState& state, Clock::time_point parse_start, const IndexProgress& progress) {
  const std::size_t failures = state.failures.load();
  if (failures > 0)
    log::error(kLogTarget, "Registry index build: {} files failed to parse (check warnings above)", failures);
  if (failures > kParseWarningsShown)
    log::error(kLogTarget, "(Only first 20 errors were logged, {} more suppressed)", failures - kParseWarningsShown);
  log::info(kLogTarget, "Parsed {} photo files and {} voice files ({} errors) in {}", state.photo_rows.load(),
            state.voice_rows.load(), failures, format_elapsed(Clock::now() - parse_start));
  progress(40, "Inserting into index...");
  log::info(kLogTarget, "Starting bulk insert with prepared statement...");
  log::info(kLogTarget, "Inserting {} items in single transaction...", state.total - failures);
}

// Inserts the rows into the shadow table in list order, inside the
// rebuild's transaction, with one prepared statement, while the parsing
// threads are still making the later ones: the database work overlaps the
// reading and parsing instead of waiting for it. The progress and the log
// still tell the two stages apart: the insert stage is announced once every
// note is parsed, with the reports it owes by then. Failing rows are counted
// and skipped.
Result<std::size_t> insert_rows(RegistryIndex& index, Connection& db, ParallelRows& rows, const ParseState& state,
                                Clock::time_point parse_start, const IndexProgress& progress) {
  const auto start = Clock::now();
  std::size_t inserted = 0;
  std::size_t failed = 0;
  std::size_t reported = 0;    // inserted rows reported so far
  std::size_t total_rows = 0;  // known once every note is parsed
  bool parsed = state.total == 0;
  if (parsed) report_parse_end(state, parse_start, progress);
  auto report_inserted = [&] {
    while (parsed && reported + kInsertReportEvery <= inserted) {
      reported += kInsertReportEvery;
      progress(static_cast<std::uint32_t>(40 + reported * 30 / std::max<std::size_t>(total_rows, 1)),
               fmt::format("Indexing... ({}/{})", reported, total_rows));
    }
  };
  auto load = [&]() -> Result<void> {
    auto insert = db.prepare(kInsertShadowItemSql);
    if (!insert) return fail(insert.error());
    for (std::size_t i = 0; i < state.total; ++i) {
      const std::unique_ptr<ParallelRows::Built> taken = rows.take(i);
      const ParallelRows::Built& built = *taken;
      if (built.row) {
        if (auto r = bind_registry_item_row(*insert, *built.row); r) {
          ++inserted;
          // Kept only: the rows are live once the swap is done, and an older
          // early reading let go before that would be lost if it failed.
          if (built.early) note_early_read(index, *built.row, built.early);
        } else {
          // A failure that ended the transaction (a full disk, an I/O error)
          // is the rebuild's failure; later rows would only hide it.
          if (db.autocommit()) return fail(r.error());
          if (++failed <= kInsertWarningsShown)
            log::warn(kLogTarget, "Failed to insert item {}: {}", built.row->file_path, r.error().display());
        }
      }
      if (!parsed && state.settled.load() == state.total) {
        parsed = true;
        total_rows = state.total - state.failures.load();
        report_parse_end(state, parse_start, progress);
      }
      report_inserted();
    }
    return {};
  };
  if (auto loaded = load(); !loaded) return fail(loaded.error());
  log::info(kLogTarget, "Prepared statement bulk insert complete: {} items ({} errors) in {}", inserted, failed,
            format_elapsed(Clock::now() - start));
  return inserted;
}

Result<void> write_metadata(Connection& db) {
  if (auto r = run_with(db, kWriteMetadata, "schema_version", kSchemaVersion); !r) return r;
  if (auto r = run_with(db, kWriteMetadata, "last_full_rebuild", rfc3339_utc(std::chrono::system_clock::now())); !r)
    return r;
  return clear_rebuild_pending(db);
}

// Which notes were deleted after they were listed (while the notes were
// parsed and loaded): such a note must not come back with the new table.
// Only a note that is plainly gone counts; one whose folder cannot be read
// now keeps its row. The notes are looked at on all cores, a stat each.
std::vector<char> notes_gone(const NoteList& notes) {
  std::vector<char> gone(notes.size(), 0);
  for_each_range(notes.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) gone[i] = note_is_gone(notes[i]) ? 1 : 0;
  });
  return gone;
}

Result<void> drop_rows_of_deleted_notes(Connection& db, const NoteList& notes, const std::vector<char>& gone) {
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!gone[i]) continue;
    if (auto r = run_with(db, "DELETE FROM registry_items_new WHERE file_path = ?1", path_text(notes[i])); !r) return r;
    ++dropped;
  }
  if (dropped > 0) log::info(kLogTarget, "Left out {} notes deleted while the index was built", dropped);
  return {};
}

// Empties `table`, when there is one, inside the transaction. A table that
// is dropped inside a transaction first copies every page it frees into a
// statement journal, a temporary file of the library, to be able to undo the
// drop alone; emptying it with no condition frees the same pages, zeroed
// all the same, without that copy. Dropped once empty, a table frees only
// its root pages.
Result<void> empty_table(Connection& db, std::string_view table) {
  if (!table_exists(db, table)) return {};
  return db.execute(fmt::format("DELETE FROM {}", table));
}

// Retires the old full-text table: its stored tables are emptied, then it is
// dropped. It is opened first: opening it reads what its emptied tables no
// longer hold.
Result<void> retire_old_fts(Connection& db) {
  if (!table_exists(db, "registry_fts")) return {};
  if (auto r = db.execute("SELECT rowid FROM registry_fts WHERE rowid = 0"); !r) return r;
  for (std::string_view table :
       {"registry_fts_data", "registry_fts_idx", "registry_fts_content", "registry_fts_docsize"})
    if (auto r = empty_table(db, table); !r) return r;
  return db.execute("DROP TABLE registry_fts");
}

// Puts the shadow table in the place of the old one (retired at the start of
// the rebuild's transaction) and rebuilds what hangs on it (photo facts, the
// indexes, the full-text mirror, the period-close tables) and records the
// build, all still inside that transaction.
Result<std::size_t> swap_tables(Connection& db, const fs::path& registry, NoteList notes, FullTextApart& full_text,
                                RebuildFile& file, const IndexProgress& progress) {
  // The old full-text table is retired while the notes are looked at once
  // more, which needs no database.
  Result<void> retired;
  std::vector<char> gone;
  for_each_apart(2, [&](std::size_t i) {
    if (i == 0) retired = retire_old_fts(db);
    if (i == 1) gone = notes_gone(notes);
  });
  if (!retired) return fail(retired.error());
  if (auto r = drop_rows_of_deleted_notes(db, notes, gone); !r) return fail(r.error());
  // The list is let go of before the indexes and the full-text table are
  // made, the build's largest pieces of work in memory.
  notes = {};
  gone = {};
  // What the notes do not give, taken from the live index as late as can
  // be, so that little written there meanwhile is left behind.
  if (auto r = file.carry_over(); !r) return fail(r.error());
  progress(93, "Swapping tables...");
  log::info(kLogTarget, "Swapping tables: dropping old, renaming new...");
  if (auto r = db.execute("ALTER TABLE registry_items_new RENAME TO registry_items"); !r) return fail(r.error());
  if (auto r = db.execute(kCreatePhotoFactsSql); !r) return fail(r.error());
  if (auto r = apply_photo_facts(db, std::nullopt); !r) return fail(r.error());
  // The items are final: the full-text table is built from them apart while
  // their indexes are made. What the log reports is the time the full-text
  // table took on this connection.
  auto fts_start = Clock::now();
  if (auto r = full_text.start(); !r) return fail(r.error());
  Clock::duration fts_time = Clock::now() - fts_start;
  progress(96, "Recreating indexes...");
  if (auto r = db.execute(kCreateItemIndexesSql); !r) return fail(r.error());
  fts_start = Clock::now();
  if (auto r = full_text.finish(); !r) return fail(r.error());
  if (auto r = db.execute(kCreateFtsPathIndexSql); !r) return fail(r.error());
  fts_time += Clock::now() - fts_start;
  log::info(kLogTarget, "FTS5 repopulate complete in {}", format_elapsed(fts_time));
  progress(99, "Finalizing index...");
  auto period_close = index_period_close_notes(db, registry);
  if (!period_close) return fail(period_close.error());
  if (auto r = write_metadata(db); !r) return fail(r.error());
  return period_close->unreadable;
}

// The build connection's settings for the length of its transaction, put
// back by `end()` once it is over, and on every way out (the page cache
// emptied down to its usual size):
// - commits that are not synced and no automatic checkpoint: the new file
//   is synced once, whole, before it is swapped in;
// - a page cache of a batch of pages, the same at every size of vault: the
//   pages beyond it are written to the new file as the build goes (its
//   journal holds only the few pages the file had before), so the build's
//   memory does not grow with the vault.
class RebuildSettings {
 public:
  explicit RebuildSettings(Connection& db)
      : db_(db),
        autocheckpoint_(db.query_int("PRAGMA wal_autocheckpoint").value_or(kDefaultAutocheckpoint)),
        cache_size_(db.query_int("PRAGMA cache_size").value_or(kDefaultCacheSize)) {}
  Result<void> start() {
    if (auto r = db_.execute(kRebuildCacheSize); !r) return r;
    if (auto r = db_.execute("PRAGMA wal_autocheckpoint=0"); !r) return r;
    return db_.execute("PRAGMA synchronous=OFF");
  }
  ~RebuildSettings() { end(); }
  void end() {
    if (ended_) return;
    ended_ = true;
    (void)db_.execute("PRAGMA synchronous=NORMAL");
    (void)db_.execute(fmt::format("PRAGMA wal_autocheckpoint={}", autocheckpoint_));
    (void)db_.execute(fmt::format("PRAGMA cache_size={}", cache_size_));
    (void)db_.execute("PRAGMA shrink_memory");
  }
  RebuildSettings(const RebuildSettings&) = delete;
  RebuildSettings& operator=(const RebuildSettings&) = delete;

 private:
  static constexpr std::int64_t kDefaultAutocheckpoint = 1000;
  static constexpr std::int64_t kDefaultCacheSize = -2000;
  // 16 MiB of pages, whatever the size of the vault.
  static constexpr std::string_view kRebuildCacheSize = "PRAGMA cache_size=-16384";
  Connection& db_;
  std::int64_t autocheckpoint_;
  std::int64_t cache_size_;
  bool ended_ = false;
};

// Makes way for the shadow table at the start of the rebuild's transaction:
// the new file's item table (made empty with the schema) is dropped, the
// full-text table follows once the new rows are in, and the empty shadow
// table is made.
Result<void> retire_old_tables(Connection& db) {
  for (std::string_view table : {"registry_items_new", "registry_items"})
    if (auto r = empty_table(db, table); !r) return r;
  for (std::string_view sql : {"DROP TABLE IF EXISTS registry_items_new", "DROP TABLE IF EXISTS registry_items"})
    if (auto r = db.execute(sql); !r) return r;
  return db.execute(create_item_table_sql(ItemTable::shadow));
}

// That on a thread of its own, while the caller lists and parses the notes
// (work that does not touch the connection); the caller uses the
// connection again only after `wait()`.
class RetiringTables {
 public:
  explicit RetiringTables(Connection& db)
      : thread_([this, &db] {
          try {
            result_ = retire_old_tables(db);
          } catch (const std::exception& e) {
            result_ = fail(fmt::format("Could not retire the old index tables: {}", e.what()));
          }
        }) {}
  Result<void> wait() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  Result<void> result_;
  std::jthread thread_;
};

// The rebuild itself, under the connection lock for its whole run: built
// into a new file beside the live one, then swapped into its place.
Result<std::uint64_t> full_rebuild(RegistryIndex& index, const IndexProgress& progress) {
  auto locked = index.lock();
  const fs::path& registry = index.registry_dir();

  // An unmounted drive or a moved vault looks like a vault with no notes:
  // rebuilding from it would empty a good index.
  if (auto absent = registry_absence(*locked, registry)) return fail(std::move(*absent));

  log::info(kLogTarget, "Starting stale-while-revalidate rebuild (building into a new file)...");
  progress(0, "Preparing index...");
  auto file = RebuildFile::create(index.db_path());
  if (!file) return fail(file.error());

  std::uint64_t items = 0;
  std::size_t failures = 0;
  std::size_t unreadable_books = 0;
  base::FolderWalk walk;
  {
    Connection& db = file->connection();
    // One transaction for the whole build: the new file is whole or thrown
    // away, and the live index is not touched until the swap.
    RebuildSettings settings(db);
    if (auto r = settings.start(); !r) return fail(r.error());
    // Lets go of what it holds only once the transaction is over: made before it.
    FullTextApart full_text(db, kFullTextApartBudget);
    auto tx = Transaction::begin(db);
    if (!tx) return fail(tx.error());
    RetiringTables retiring(db);

    const NoteFolders folders = note_folders(registry, walk);

    progress(2, "Scanning directories...");
    // The photo/media list (photo folders, then media folders), then the voice
    // list, as one list whose rows keep that order.
    std::vector<fs::path> dirs = folders.photos;
    dirs.insert(dirs.end(), folders.media.begin(), folders.media.end());
    const std::size_t photo_media_dirs = dirs.size();
    dirs.insert(dirs.end(), folders.voice.begin(), folders.voice.end());
    std::vector<base::WalkedNotes> listed = notes_of(dirs, walk);
    const services::VaultFence fence = services::VaultFence::for_registry(registry);
    NoteList notes;
    add_notes_inside(notes, listed, 0, photo_media_dirs, fence);
    const std::size_t photo_media = notes.size();
    add_notes_inside(notes, listed, photo_media_dirs, dirs.size(), fence);
    listed = {};
    progress(5, fmt::format("Found {} files to index", notes.size()));
    log::info(kLogTarget, "Found {} photo/media files and {} voice files to index", photo_media,
              notes.size() - photo_media);

    log::info(kLogTarget, "Parsing files in parallel...");
    const auto parse_start = Clock::now();
    ParseState state;
    state.total = notes.size();
    state.photo_media = photo_media;
    {
      ParallelRows rows(notes, false, count_parsed(notes, state, progress));
      if (auto r = retiring.wait(); !r) return fail(r.error());
      auto inserted = insert_rows(index, db, rows, state, parse_start, progress);
      if (!inserted) return fail(inserted.error());
      items = *inserted;
      failures = state.failures.load();
    }

    progress(70, "Indexing time entries...");
    const fs::path time_logs = index.notes_dir() / "parsed-time-logs";
    std::error_code ec;
    const bool time_logs_exist = fs::exists(time_logs, ec);
    log::info(kLogTarget, "Looking for time entries at {} (exists: {})", log::quoted(time_logs.string()),
              time_logs_exist);
    if (!time_logs_exist) {
      // A vault has no parsed time logs until the person keeps time logs: no fault.
      log::info(kLogTarget, "Time logs path does not exist: {}", log::quoted(time_logs.string()));
    } else {
      auto entries = insert_time_log_entries(db, time_logs, progress);
      if (!entries) return fail(entries.error());
      log::info(kLogTarget, "Indexed {} time log entries", *entries);
      items += *entries;
    }

    auto unreadable = swap_tables(db, registry, std::move(notes), full_text, *file, progress);
    if (!unreadable) return fail(unreadable.error());
    unreadable_books = *unreadable;
    if (auto r = tx->commit(); !r) return fail(r.error());
    full_text.release();
    settings.end();
  }

  // The build's page cache, note lists and rows are freed with its
  // transaction: handed back now, before the entities and the statistics,
  // so that the daemon does not sit on the build's peak while they run.
  platform::release_idle_thread_memory();

  // The new file takes the live one's place; this handle's connection with it.
  auto live = file->swap_in(*locked);
  if (!live) return fail(live.error());
  index.replace_connection(locked, std::move(*live));
  Connection& db = *locked;

  progress(99, "Indexing entities...");
  const std::uint32_t entities = index_entity_notes(db, registry);
  // The new rows get the planner's statistics at once: the queries that
  // follow (a day's rollup, the yearly counts) are planned from them.
  if (auto r = gather_statistics(db); !r)
    log::warn(kLogTarget, "Could not gather the query planner's statistics: {}", r.error().display());
  checkpoint_wal(db);
  const std::size_t skipped = walk.skipped_folders();
  if (skipped > 0)
    log::warn(kLogTarget, "Registry index build: {} folders could not be listed and were skipped (see warnings above)",
              skipped);
  std::string summary = fmt::format("Indexed {} items + {} entities", items, entities);
  if (failures > 0) summary += fmt::format(" ({} files failed to parse)", failures);
  if (skipped > 0) summary += fmt::format(" ({} folders could not be read)", skipped);
  if (unreadable_books > 0) {
    log::warn(kLogTarget,
              "Registry index build: {} bookkeeping folders or notes could not be read; their period-close rows are "
              "missing (see warnings above)",
              unreadable_books);
    summary += fmt::format(" ({} bookkeeping folders or notes could not be read)", unreadable_books);
  }
  progress(100, summary);
  log::info(kLogTarget, "Index build complete: {} total items + {} entities indexed", items, entities);
  return items;
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  return models::format_rfc3339(models::UtcTime::from(time), "+00:00");
}

Result<std::uint64_t> rebuild_registry_index(RegistryIndex& index, const IndexProgress& progress) {
  bool expected = false;
  if (!index.rebuild_in_progress.compare_exchange_strong(expected, true)) {
    log::warn(kLogTarget, "Registry index build already in progress, skipping");
    auto count = count_registry_items(index);
    if (!count) return fail(count.error());
    return static_cast<std::uint64_t>(*count);
  }
  struct ClearFlag {
    std::atomic<bool>& flag;
    ~ClearFlag() { flag.store(false); }
  } clear{index.rebuild_in_progress};

  const auto start = Clock::now();
  log::info(kLogTarget, "Building full registry index from {}", log::quoted(index.registry_dir().string()));
  // Copies of a damaged index kept beside it give up their room first.
  trim_kept_index_copies(index.db_path());
  Result<std::uint64_t> built;
  {
    // Each stage of the build frees what the next cannot reuse (the rows
    // parsed on other threads, each index's sort, the full-text rows and
    // table): kept by the allocator for reuse, they sat beside the next
    // stage and the build's peak was over twice what it held at any time.
    platform::PromptMemoryReturn prompt;
    try {
      built = full_rebuild(index, progress);
    } catch (const std::exception& e) {
      built = fail(fmt::format("Registry index rebuild failed: {}", e.what()));
    }
  }
  // The build's page cache, parsed notes and rows are freed by now, most of
  // them on this thread: their pages go back to the system at once rather
  // than when the thread next idles, so that the daemon does not sit on
  // hundreds of megabytes after the build of a large vault.
  platform::release_idle_thread_memory();
  if (!built) return built;
  index.needs_rebuild.store(false);
  log::info(kLogTarget, "Built registry index with {} items in {}", *built, format_elapsed(Clock::now() - start));
  return built;
}

}  // namespace qm::index
