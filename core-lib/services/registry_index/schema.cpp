#include "core-lib/services/registry_index/schema.h"

#include <string>
#include <utility>
#include <vector>

#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/schema_owner.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/log.h"

namespace qm::index {
namespace {

// The 60 columns of both item tables, in the order of the creation statement.
#define QM_REGISTRY_ITEM_COLUMNS                                                                                 \
  "(file_path TEXT PRIMARY KEY, item_type TEXT NOT NULL, captured_at INTEGER, status TEXT, visual_status TEXT, " \
  "audio_status TEXT, photo_uuid TEXT, cloud_identifier TEXT, media_type TEXT, is_favorite INTEGER, "            \
  "is_hidden INTEGER, caption TEXT, caption_model TEXT, caption_retry_after INTEGER, transcription TEXT, "       \
  "voice_source TEXT, source_file TEXT, source_file_xxhash TEXT, transcript_only INTEGER, "                      \
  "transcription_error TEXT, transcription_accepted INTEGER, duration_secs REAL, time_client TEXT, "             \
  "time_project TEXT, time_category TEXT, time_hours REAL, time_text TEXT, time_log_name TEXT, "                 \
  "identity_id TEXT, source_type TEXT, source_name TEXT, life_domains TEXT, file_mtime INTEGER, "                \
  "indexed_at TEXT DEFAULT CURRENT_TIMESTAMP, people TEXT, latitude REAL, longitude REAL, locality TEXT, "       \
  "country TEXT, location_name TEXT, albums TEXT, triage_status TEXT, triage_is_task INTEGER, "                  \
  "triage_urgency TEXT, triage_needs_claude INTEGER, triage_extracted_task TEXT, "                               \
  "triage_reminder_created INTEGER, ocr_text TEXT, device_make TEXT, device_model TEXT, title TEXT, "            \
  "source_clip TEXT, no_location INTEGER, utc_offset INTEGER, time_zone TEXT, live_photo INTEGER, origin TEXT, " \
  "origin_app TEXT, received INTEGER, live_video TEXT)"

constexpr std::string_view kCreateLiveItems = "CREATE TABLE IF NOT EXISTS registry_items " QM_REGISTRY_ITEM_COLUMNS;
constexpr std::string_view kCreateShadowItems = "CREATE TABLE registry_items_new " QM_REGISTRY_ITEM_COLUMNS;
#undef QM_REGISTRY_ITEM_COLUMNS

constexpr std::string_view kCreateMetadata =
    "CREATE TABLE IF NOT EXISTS index_metadata (key TEXT PRIMARY KEY, value TEXT)";

// Columns that older tables receive, in this order; each addition fails on a
// current table and the failure is ignored.
constexpr std::string_view kItemColumnAdditions[] = {
    "ALTER TABLE registry_items ADD COLUMN transcription_error TEXT",
    "ALTER TABLE registry_items ADD COLUMN transcription_accepted INTEGER",
    "ALTER TABLE registry_items ADD COLUMN duration_secs REAL",
    "ALTER TABLE registry_items ADD COLUMN caption_model TEXT",
    "ALTER TABLE registry_items ADD COLUMN caption_retry_after INTEGER",
    "ALTER TABLE registry_items ADD COLUMN device_make TEXT",
    "ALTER TABLE registry_items ADD COLUMN device_model TEXT",
    "ALTER TABLE registry_items ADD COLUMN title TEXT",
    "ALTER TABLE registry_items ADD COLUMN source_clip TEXT",
    "ALTER TABLE registry_items ADD COLUMN no_location INTEGER",
    "ALTER TABLE registry_items ADD COLUMN utc_offset INTEGER",
    "ALTER TABLE registry_items ADD COLUMN time_zone TEXT",
    "ALTER TABLE registry_items ADD COLUMN live_photo INTEGER",
    "ALTER TABLE registry_items ADD COLUMN origin TEXT",
    "ALTER TABLE registry_items ADD COLUMN origin_app TEXT",
    "ALTER TABLE registry_items ADD COLUMN received INTEGER",
    "ALTER TABLE registry_items ADD COLUMN live_video TEXT",
};

constexpr std::string_view kClearZeroCoordinates =
    "UPDATE registry_items SET latitude = NULL, longitude = NULL, no_location = 1 "
    "WHERE latitude = 0 AND longitude = 0";

constexpr std::string_view kPhotosWithoutUuid =
    "SELECT file_path, source_file FROM registry_items "
    "WHERE item_type = 'photo' AND (photo_uuid IS NULL OR photo_uuid = '') "
    "AND source_file IS NOT NULL AND source_file != ''";

constexpr std::string_view kSetPhotoUuid = "UPDATE registry_items SET photo_uuid = ?1 WHERE file_path = ?2";

constexpr std::string_view kCreateEntities =
    "CREATE TABLE IF NOT EXISTS entities (file_path TEXT PRIMARY KEY, entity_type TEXT NOT NULL, name TEXT NOT NULL, "
    "slug TEXT NOT NULL, date_start TEXT, date_end TEXT, confidence TEXT, related_people TEXT, related_places TEXT, "
    "asset_count INTEGER DEFAULT 0, file_mtime INTEGER, indexed_at TEXT DEFAULT CURRENT_TIMESTAMP)";

constexpr std::string_view kEntityIndexes =
    "DROP INDEX IF EXISTS idx_entities_slug_unique;"
    "CREATE INDEX IF NOT EXISTS idx_entities_type ON entities(entity_type);"
    "CREATE INDEX IF NOT EXISTS idx_entities_slug ON entities(slug);"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_entities_identity_slug_unique ON entities(identity_id, slug);"
    "CREATE INDEX IF NOT EXISTS idx_entities_identity_id ON entities(identity_id);";

constexpr std::string_view kDropSocialGraph =
    "DROP TABLE IF EXISTS social_graph_yearly_counts;"
    "DROP TABLE IF EXISTS social_graph_cooccurrence;"
    "DROP TABLE IF EXISTS social_graph_places;"
    "DROP TABLE IF EXISTS social_graph_place_countries;";

constexpr std::string_view kStampNotesRowsOwner =
    "UPDATE registry_items SET identity_id = ?1 "
    "WHERE item_type IN ('time_entry', 'breadcrumb') AND (identity_id IS NULL OR identity_id = '')";

constexpr std::string_view kCreateSocialGraph =
    "CREATE TABLE IF NOT EXISTS social_graph_yearly_counts (identity_id TEXT NOT NULL, person_name TEXT NOT NULL, "
    "year INTEGER NOT NULL, photo_count INTEGER NOT NULL, PRIMARY KEY (identity_id, person_name, year));"
    "CREATE TABLE IF NOT EXISTS social_graph_cooccurrence (identity_id TEXT NOT NULL, person_a TEXT NOT NULL, "
    "person_b TEXT NOT NULL, year INTEGER NOT NULL, count INTEGER NOT NULL, "
    "PRIMARY KEY (identity_id, person_a, person_b, year));"
    "CREATE TABLE IF NOT EXISTS social_graph_places (identity_id TEXT NOT NULL, place_name TEXT NOT NULL, "
    "year_month TEXT NOT NULL, photo_count INTEGER NOT NULL, PRIMARY KEY (identity_id, place_name, year_month));"
    "CREATE TABLE IF NOT EXISTS social_graph_place_countries (identity_id TEXT NOT NULL, place_name TEXT NOT NULL, "
    "country_code TEXT NOT NULL, PRIMARY KEY (identity_id, place_name));";

#define QM_PERIOD_CLOSE_RUNS_COLUMNS                                                                       \
  "(books TEXT NOT NULL DEFAULT '', period TEXT NOT NULL, phase TEXT, steps TEXT, current_activity TEXT, " \
  "status TEXT, accountant TEXT, started_at TEXT, updated_at TEXT, file_path TEXT, closed_via TEXT, "      \
  "interruptions TEXT, PRIMARY KEY (books, period))"

#define QM_PERIOD_CLOSE_MATERIALS_TABLE                                                                      \
  "period_close_materials (line_key TEXT NOT NULL, books TEXT NOT NULL DEFAULT '', period TEXT, kind TEXT, " \
  "sort_order INTEGER DEFAULT 0, date TEXT, vendor TEXT, amount REAL, currency TEXT, category TEXT, "        \
  "receipt_path TEXT, staged_as TEXT, confidence TEXT, status TEXT, question_slug TEXT, label TEXT, "        \
  "source TEXT, detail TEXT, why TEXT, photo_uuid TEXT, instrument TEXT, allocation TEXT, updated_at TEXT, " \
  "file_path TEXT, PRIMARY KEY (books, line_key));"                                                          \
  "CREATE INDEX IF NOT EXISTS idx_pcm_period ON period_close_materials(period);"                             \
  "CREATE INDEX IF NOT EXISTS idx_pcm_date ON period_close_materials(date);"

constexpr std::string_view kCreatePeriodClose =
    "CREATE TABLE IF NOT EXISTS period_close_runs " QM_PERIOD_CLOSE_RUNS_COLUMNS
    ";"
    "CREATE TABLE IF NOT EXISTS " QM_PERIOD_CLOSE_MATERIALS_TABLE;

constexpr std::string_view kPeriodCloseColumnAdditions[] = {
    "ALTER TABLE period_close_materials ADD COLUMN label TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN source TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN detail TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN why TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN photo_uuid TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN instrument TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN allocation TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN staged_as TEXT",
    "ALTER TABLE period_close_runs ADD COLUMN closed_via TEXT",
    "ALTER TABLE period_close_runs ADD COLUMN interruptions TEXT",
    "ALTER TABLE period_close_materials ADD COLUMN books TEXT NOT NULL DEFAULT ''",
};

constexpr std::string_view kRecreatePeriodCloseRuns =
    "DROP TABLE IF EXISTS period_close_runs;"
    "CREATE TABLE period_close_runs " QM_PERIOD_CLOSE_RUNS_COLUMNS ";";

constexpr std::string_view kRecreatePeriodCloseMaterials =
    "DROP TABLE IF EXISTS period_close_materials;"
    "CREATE TABLE " QM_PERIOD_CLOSE_MATERIALS_TABLE;

#undef QM_PERIOD_CLOSE_RUNS_COLUMNS
#undef QM_PERIOD_CLOSE_MATERIALS_TABLE

constexpr std::string_view kReadSchemaVersion = "SELECT value FROM index_metadata WHERE key = 'schema_version'";
constexpr std::string_view kWriteSchemaVersion =
    "INSERT OR REPLACE INTO index_metadata (key, value) VALUES ('schema_version', ?1)";

Result<void> fill_missing_photo_uuids(Connection& db) {
  auto select = db.prepare(kPhotosWithoutUuid);
  if (!select) return fail(select.error());
  std::vector<std::pair<std::string, std::string>> rows;
  for (;;) {
    auto row = select->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto path = select->text(0);
    auto source = select->text(1);
    if (!path || !source) continue;
    rows.emplace_back(std::move(*path), std::move(*source));
  }
  if (rows.empty()) return {};
  auto update = db.prepare(kSetPhotoUuid);
  if (!update) return fail(update.error());
  for (auto& [path, source] : rows) {
    auto uuid = derive_photo_uuid("photo", source);
    if (!uuid) continue;
    if (auto r = update->bind(1, *uuid); !r) return r;
    if (auto r = update->bind(2, path); !r) return r;
    if (auto r = update->run(); !r) return r;
  }
  return {};
}

// True when the social-graph cache predates identity scoping (or is missing);
// nothing when the table description cannot be read.
std::optional<bool> social_graph_needs_scoping(Connection& db) {
  auto info = db.prepare("PRAGMA table_info(social_graph_yearly_counts)");
  if (!info) return std::nullopt;
  for (;;) {
    auto row = info->step();
    if (!row) return std::nullopt;
    if (!*row) return true;
    if (info->raw_text(1) == "identity_id") return false;
  }
}

void stamp_notes_rows_owner(Connection& db) {
  std::optional<std::string> owner = notes_rows_owner_identity();
  if (!owner) return;
  if (!run_with(db, kStampNotesRowsOwner, *owner)) return;
  const std::int64_t changed = db.changes();
  if (changed > 0) log::info(kLogTarget, "Stamped {} Notes-derived rows with owner identity '{}'", changed, *owner);
}

bool materials_keyed_by_books(Connection& db) {
  auto stmt = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name='period_close_materials'");
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  return stmt->raw_text(0).find("PRIMARY KEY (books, line_key)") != std::string_view::npos;
}

void ignore(const Result<void>&) {}

}  // namespace

const std::string_view kCreateItemIndexesSql =
    "CREATE INDEX IF NOT EXISTS idx_captured_at ON registry_items(captured_at);"
    "CREATE INDEX IF NOT EXISTS idx_item_type ON registry_items(item_type);"
    "CREATE INDEX IF NOT EXISTS idx_status ON registry_items(status);"
    "CREATE INDEX IF NOT EXISTS idx_identity_id ON registry_items(identity_id);"
    "CREATE INDEX IF NOT EXISTS idx_photo_uuid ON registry_items(photo_uuid);"
    "CREATE INDEX IF NOT EXISTS idx_source_file ON registry_items(source_file);"
    "CREATE INDEX IF NOT EXISTS idx_cloud_identifier ON registry_items(cloud_identifier);"
    "CREATE INDEX IF NOT EXISTS idx_timeline ON registry_items(captured_at DESC, file_path);"
    "CREATE INDEX IF NOT EXISTS idx_time_client ON registry_items(time_client);"
    "CREATE INDEX IF NOT EXISTS idx_time_log_name ON registry_items(time_log_name);"
    "CREATE INDEX IF NOT EXISTS idx_source_file_xxhash ON registry_items(source_file_xxhash);"
    "CREATE INDEX IF NOT EXISTS idx_life_domains ON registry_items(life_domains);"
    "CREATE INDEX IF NOT EXISTS idx_triage_status ON registry_items(triage_status);"
    "CREATE INDEX IF NOT EXISTS idx_people ON registry_items(people);"
    "CREATE INDEX IF NOT EXISTS idx_locality ON registry_items(locality);"
    "CREATE INDEX IF NOT EXISTS idx_location_name ON registry_items(location_name);"
    "CREATE INDEX IF NOT EXISTS idx_device_model ON registry_items(device_model);"
    // The counts by year (the life home's, the statistics') group by the
    // capture year: an index of that very expression hands them the rows
    // grouped, with no function run per row and no sort.
    "CREATE INDEX IF NOT EXISTS idx_captured_year ON registry_items("
    "CAST(strftime('%Y', datetime(captured_at, 'unixepoch')) AS INTEGER), item_type) WHERE captured_at IS NOT NULL;"
    // The work queues read only what waits: an index of those rows alone
    // keeps their reads proportional to the queue, not to the archive.
    "CREATE INDEX IF NOT EXISTS idx_audio_pending ON registry_items(item_type) WHERE audio_status = 'pending';"
    "CREATE INDEX IF NOT EXISTS idx_visual_pending ON registry_items(item_type) WHERE visual_status = 'pending';"
    // The failed ones alike, for what a retry would take: the archive's
    // failures are few, and without these their count walks every row.
    // They hold the columns those reads take, so no table row is visited.
    "CREATE INDEX IF NOT EXISTS idx_audio_failed ON registry_items(audio_status, item_type, captured_at, file_path) "
    "WHERE audio_status = 'failed';"
    "CREATE INDEX IF NOT EXISTS idx_visual_failed ON registry_items(visual_status, item_type, captured_at, file_path) "
    "WHERE visual_status = 'failed';";

const std::string_view kCreatePhotoFactsSql =
    "CREATE TABLE IF NOT EXISTS photo_facts (photo_uuid TEXT PRIMARY KEY, utc_offset INTEGER, time_zone TEXT, "
    "live_photo INTEGER, origin TEXT, origin_app TEXT, received INTEGER, location_name TEXT, no_location INTEGER)";

const std::string_view kCreateFtsSql =
    "CREATE VIRTUAL TABLE IF NOT EXISTS registry_fts USING fts5(file_path UNINDEXED, caption, transcription, "
    "ocr_text, tokenize = 'unicode61 remove_diacritics 2')";

const std::string_view kCreateFtsPathIndexSql =
    "CREATE INDEX IF NOT EXISTS idx_registry_fts_file_path ON registry_fts_content(c0)";

// The refill and the rows it takes, one text so that the two never differ.
#define QM_FTS_SOURCE                                                                             \
  "SELECT file_path, COALESCE(caption, ''), COALESCE(transcription, ''), COALESCE(ocr_text, '') " \
  "FROM registry_items WHERE caption IS NOT NULL OR transcription IS NOT NULL OR ocr_text IS NOT NULL"
const std::string_view kFtsSourceSql = QM_FTS_SOURCE;
const std::string_view kRefillFtsSql =
    "INSERT INTO registry_fts (file_path, caption, transcription, ocr_text) " QM_FTS_SOURCE;
#undef QM_FTS_SOURCE

const std::string_view kInsertFtsRowSql =
    "INSERT INTO registry_fts (file_path, caption, transcription, ocr_text) VALUES (?1, ?2, ?3, ?4)";

const std::string_view kDeleteFtsRowsSql =
    "DELETE FROM registry_fts WHERE rowid IN (SELECT id FROM registry_fts_content WHERE c0 = ?1)";

std::string_view create_item_table_sql(ItemTable table) {
  return table == ItemTable::live ? kCreateLiveItems : kCreateShadowItems;
}

bool table_exists(Connection& connection, std::string_view table) {
  auto stmt = connection.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)");
  if (!stmt || !stmt->bind(1, table)) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  auto value = stmt->integer(0);
  return value && *value != 0;
}

constexpr std::string_view kRebuildPendingKey = "rebuild_pending";

// The mark's values: the rows the file holds stand until the rebuild, or
// the file holds none of the vault's rows yet.
constexpr std::string_view kPendingOverRows = "1";
constexpr std::string_view kPendingOverNoRows = "no rows";

Result<void> mark_rebuild_pending(Connection& db, PendingRows rows) {
  return run_with(db, "INSERT OR REPLACE INTO index_metadata (key, value) VALUES (?1, ?2)", kRebuildPendingKey,
                  rows == PendingRows::none ? kPendingOverNoRows : kPendingOverRows);
}

Result<void> clear_rebuild_pending(Connection& db) {
  return run_with(db, "DELETE FROM index_metadata WHERE key = ?1", kRebuildPendingKey);
}

bool rebuild_pending(Connection& db) {
  auto stmt = db.prepare("SELECT 1 FROM index_metadata WHERE key = 'rebuild_pending'");
  if (!stmt) return false;
  auto row = stmt->step();
  return row && *row;
}

Result<bool> rows_await_rebuild(Connection& db) {
  // Nothing writes the vault's rows into such a file (the rebuild builds
  // its own and puts it in this one's place); rows put in by hand, as a
  // test does, stand.
  auto stmt = db.prepare_cached(
      "SELECT value FROM index_metadata WHERE key = 'rebuild_pending' AND NOT EXISTS (SELECT 1 FROM registry_items)");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row && stmt->raw_text(0) == kPendingOverNoRows;
}

namespace {

// Flags the handle and records the flag in the file.
void flag_rebuild(std::atomic<bool>& needs_rebuild, Connection& db, PendingRows rows = PendingRows::kept) {
  needs_rebuild.store(true);
  if (auto r = mark_rebuild_pending(db, rows); !r)
    log::warn(kLogTarget, "Could not record the pending rebuild: {}", r.error().display());
}

}  // namespace

Result<void> create_fresh_schema(Connection& db) {
  if (auto r = db.execute(kCreateMetadata); !r) return r;
  if (auto r = run_with(db, kWriteSchemaVersion, kSchemaVersion); !r) return r;
  // The social-graph tables first, so that the steps find them scoped.
  if (auto r = db.execute(kCreateSocialGraph); !r) return r;
  std::atomic<bool> flagged{false};
  return initialize_schema(db, flagged);
}

Result<void> initialize_schema(Connection& db, std::atomic<bool>& needs_rebuild) {
  // Steps 1 to 4: the item table, columns added over time, photo facts.
  if (auto r = db.execute(kCreateMetadata); !r) return r;
  if (auto r = db.execute(kCreateLiveItems); !r) return r;
  for (std::string_view add : kItemColumnAdditions) ignore(db.execute(add));
  if (auto r = db.execute(kCreatePhotoFactsSql); !r) return r;

  // Steps 5 and 6: one-time repairs that touch only the rows needing them.
  if (auto r = db.execute(kClearZeroCoordinates); !r) return r;
  if (auto r = fill_missing_photo_uuids(db); !r) return r;

  // Steps 7 to 13: indexes, the full-text mirror, entities.
  if (auto r = db.execute(kCreateItemIndexesSql); !r) return r;
  if (auto r = db.execute(kCreateFtsSql); !r) return r;
  ignore(db.execute(kCreateFtsPathIndexSql));
  if (auto r = db.execute(kCreateEntities); !r) return r;
  ignore(db.execute("ALTER TABLE entities ADD COLUMN identity_id TEXT"));
  if (auto r = db.execute(kEntityIndexes); !r) return r;
  ignore(db.execute("ALTER TABLE entities ADD COLUMN status TEXT"));
  if (auto r = db.execute("CREATE INDEX IF NOT EXISTS idx_entities_status ON entities(status)"); !r) return r;
  ignore(db.execute("ALTER TABLE entities ADD COLUMN is_me INTEGER DEFAULT 0"));
  ignore(db.execute("ALTER TABLE entities ADD COLUMN best_photo_uuid TEXT"));

  // Step 14: the social-graph cache became identity-scoped; the old global
  // cache is dropped rather than migrated.
  if (social_graph_needs_scoping(db).value_or(false)) {
    log::info(kLogTarget, "Migrating social_graph_* cache tables to be identity-scoped (dropping stale global cache)");
    if (auto r = db.execute(kDropSocialGraph); !r) return r;
  }

  // Step 15: rows derived from Notes (time entries, breadcrumbs) belong to the
  // primary identity when they carry no owner.
  stamp_notes_rows_owner(db);

  // Steps 16 to 18: social graph and period close.
  if (auto r = db.execute(kCreateSocialGraph); !r) return r;
  if (auto r = db.execute(kCreatePeriodClose); !r) return r;
  for (std::string_view add : kPeriodCloseColumnAdditions) ignore(db.execute(add));

  // Steps 19 and 20: both period-close tables are keyed by the set of books.
  // Re-keying loses their rows, so the index is flagged for a rebuild, which
  // writes them again from the bookkeeping notes.
  if (!db.prepare("SELECT books FROM period_close_runs LIMIT 1")) {
    log::info(kLogTarget, "period_close_runs: migrating to composite key (books, period)");
    if (auto r = db.execute(kRecreatePeriodCloseRuns); !r) return r;
    flag_rebuild(needs_rebuild, db);
  }
  if (!materials_keyed_by_books(db)) {
    log::info(kLogTarget, "period_close_materials: migrating to composite key (books, line_key)");
    if (auto r = db.execute(kRecreatePeriodCloseMaterials); !r) return r;
    flag_rebuild(needs_rebuild, db);
  }

  // Step 21: the schema version decides whether the rows need a rebuild.
  std::optional<std::string> stored;
  std::string read_error;
  if (auto stmt = db.prepare(kReadSchemaVersion)) {
    if (auto row = stmt->step(); row && *row) {
      stored = std::string(stmt->raw_text(0));
    } else {
      read_error = row ? "Query returned no rows" : row.error().display();
    }
  } else {
    read_error = stmt.error().display();
  }
  if (stored) {
    if (*stored == kSchemaVersion) {
      log::debug(kLogTarget, "Registry index schema version {} is current", *stored);
    } else {
      log::info(kLogTarget, "Registry index schema version mismatch: have {}, need {}. Flagging for rebuild.", *stored,
                kSchemaVersion);
      flag_rebuild(needs_rebuild, db);
    }
  } else {
    log::info(kLogTarget, "No schema version found ({}). Setting version {} and flagging for rebuild.", read_error,
              kSchemaVersion);
    if (auto r = run_with(db, kWriteSchemaVersion, kSchemaVersion); !r) return r;
    // A file without a version is one just made (or made anew after its
    // damage): none of the vault's rows are in it until the rebuild.
    flag_rebuild(needs_rebuild, db, PendingRows::none);
  }
  // A rebuild asked for earlier that has not committed yet.
  if (rebuild_pending(db) && !needs_rebuild.load()) {
    log::info(kLogTarget, "A full rebuild is still pending. Flagging for rebuild.");
    needs_rebuild.store(true);
  }
  return {};
}

}  // namespace qm::index
