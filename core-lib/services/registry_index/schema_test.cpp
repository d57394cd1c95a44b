#include "core-lib/services/registry_index/schema.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/testing/scoped_env.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempIndex;

std::int64_t count_indexes_of(TempIndex& t, std::string_view table) {
  auto db = t.index->lock();
  auto stmt =
      db->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL");
  EXPECT_TRUE(stmt->bind(1, table));
  EXPECT_TRUE(stmt->step().value());
  return stmt->integer(0).value();
}

TEST(InitializeSchema, FreshDatabaseGetsEverythingAndIsFlagged) {
  LogCapture log;
  TempIndex t;
  EXPECT_TRUE(t.index->needs_rebuild.load());
  EXPECT_EQ(t.query_text("SELECT value FROM index_metadata WHERE key = 'schema_version'"), "20");
  EXPECT_EQ(log.count("Migrating social_graph_* cache tables to be identity-scoped (dropping stale global cache)"), 1);
  EXPECT_EQ(log.count("No schema version found (Query returned no rows). Setting version 20 and flagging for rebuild."),
            1);
  EXPECT_EQ(count_indexes_of(t, "registry_items"), 22);
  EXPECT_EQ(count_indexes_of(t, "entities"), 5);
  EXPECT_EQ(count_indexes_of(t, "period_close_materials"), 2);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM pragma_table_info('registry_items')"), 60);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM pragma_table_info('entities')"), 16);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'social_graph_%' AND type = 'table'"), 4);

  // A second open changes nothing; the index still asks for its first
  // build, and stops asking once a build has committed.
  log.clear();
  const std::string before = t.query_text("SELECT group_concat(sql, ';') FROM sqlite_master");
  t.reopen();
  EXPECT_TRUE(t.index->needs_rebuild.load());
  EXPECT_EQ(log.count("A full rebuild is still pending. Flagging for rebuild."), 1);
  EXPECT_EQ(t.query_text("SELECT group_concat(sql, ';') FROM sqlite_master"), before);
  EXPECT_EQ(log.count("social_graph"), 0);
  EXPECT_EQ(log.count("Registry index schema version 20 is current"), 1);
  ASSERT_TRUE(clear_rebuild_pending(*t.index->lock()));
  t.reopen();
  EXPECT_FALSE(t.index->needs_rebuild.load());
}

// The tables as an older program left them: fewer item columns, entities
// keyed by slug alone, a global social-graph cache, period-close tables
// without the set of books in their keys, and schema version 19.
constexpr std::string_view kOlderSchema = R"sql(
CREATE TABLE index_metadata (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO index_metadata VALUES ('schema_version', '19');
CREATE TABLE registry_items (file_path TEXT PRIMARY KEY, item_type TEXT NOT NULL, captured_at INTEGER,
  status TEXT, visual_status TEXT, audio_status TEXT, photo_uuid TEXT, cloud_identifier TEXT, media_type TEXT,
  is_favorite INTEGER, is_hidden INTEGER, caption TEXT, transcription TEXT, voice_source TEXT, source_file TEXT,
  source_file_xxhash TEXT, transcript_only INTEGER, time_client TEXT, time_project TEXT, time_category TEXT,
  time_hours REAL, time_text TEXT, time_log_name TEXT, identity_id TEXT, source_type TEXT, source_name TEXT,
  life_domains TEXT, file_mtime INTEGER, indexed_at TEXT DEFAULT CURRENT_TIMESTAMP, people TEXT, latitude REAL,
  longitude REAL, locality TEXT, country TEXT, location_name TEXT, albums TEXT, triage_status TEXT,
  triage_is_task INTEGER, triage_urgency TEXT, triage_needs_claude INTEGER, triage_extracted_task TEXT,
  triage_reminder_created INTEGER, ocr_text TEXT);
INSERT INTO registry_items (file_path, item_type, latitude, longitude) VALUES ('/zero.md', 'photo', 0, 0);
INSERT INTO registry_items (file_path, item_type, latitude, longitude) VALUES ('/half.md', 'photo', 0, 5);
INSERT INTO registry_items (file_path, item_type, photo_uuid, source_file) VALUES ('/p.md', 'photo', '', 'abc');
INSERT INTO registry_items (file_path, item_type, source_file) VALUES ('/nouuid.md', 'photo', ' abc ');
INSERT INTO registry_items (file_path, item_type, source_file) VALUES ('/v.md', 'video', 'abc');
INSERT INTO registry_items (file_path, item_type, photo_uuid) VALUES ('/nosrc.md', 'photo', '');
INSERT INTO registry_items (file_path, item_type) VALUES ('/t.json#entry-0', 'time_entry');
CREATE TABLE entities (file_path TEXT PRIMARY KEY, entity_type TEXT NOT NULL, name TEXT NOT NULL,
  slug TEXT NOT NULL, date_start TEXT, date_end TEXT, confidence TEXT, related_people TEXT, related_places TEXT,
  asset_count INTEGER DEFAULT 0, file_mtime INTEGER, indexed_at TEXT DEFAULT CURRENT_TIMESTAMP);
CREATE UNIQUE INDEX idx_entities_slug_unique ON entities(slug);
INSERT INTO entities (file_path, entity_type, name, slug) VALUES ('/e.md', 'person', 'Ann', 'ann');
CREATE TABLE social_graph_yearly_counts (person_name TEXT, year INTEGER, photo_count INTEGER);
INSERT INTO social_graph_yearly_counts VALUES ('Ann', 2020, 3);
CREATE TABLE period_close_runs (period TEXT PRIMARY KEY, phase TEXT, status TEXT);
INSERT INTO period_close_runs VALUES ('2024-01', 'open', 'running');
CREATE TABLE period_close_materials (line_key TEXT PRIMARY KEY, period TEXT, kind TEXT, date TEXT);
ALTER TABLE period_close_materials ADD COLUMN books TEXT NOT NULL DEFAULT '';
INSERT INTO period_close_materials (line_key, period) VALUES ('k1', '2024-01');
)sql";

TEST(InitializeSchema, MigratesAnOlderDatabase) {
  TempIndex t;
  t.db_path = t.dir / "older.sqlite";
  {
    auto db = Connection::open(t.db_path);
    ASSERT_TRUE(db->execute(kOlderSchema));
  }
  LogCapture log;
  t.reopen();
  ASSERT_TRUE(t.index);

  // Columns arrive, zero coordinates are cleared, photo identifiers derived.
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM pragma_table_info('registry_items')"), 60);
  EXPECT_EQ(t.query_text("SELECT quote(latitude) || quote(longitude) || quote(no_location) FROM registry_items "
                         "WHERE file_path = '/zero.md'"),
            "NULLNULL1");
  EXPECT_EQ(
      t.query_text("SELECT quote(latitude) || quote(no_location) FROM registry_items WHERE file_path = '/half.md'"),
      "0.0NULL");
  EXPECT_EQ(t.query_text("SELECT photo_uuid FROM registry_items WHERE file_path = '/p.md'"),
            "BA7816BF-8F01-CFEA-4141-40DE5DAE2223");
  EXPECT_EQ(t.query_text("SELECT photo_uuid FROM registry_items WHERE file_path = '/nouuid.md'"),
            "BA7816BF-8F01-CFEA-4141-40DE5DAE2223");
  EXPECT_EQ(t.query_text("SELECT photo_uuid FROM registry_items WHERE file_path = '/v.md'"), "NULL");
  EXPECT_EQ(t.query_text("SELECT photo_uuid FROM registry_items WHERE file_path = '/nosrc.md'"), "");

  // Entities gain their columns and the identity-scoped unique index.
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM pragma_table_info('entities')"), 16);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_entities_slug_unique'"), 0);
  EXPECT_EQ(t.query_int("SELECT is_me FROM entities"), 0);

  // The global social-graph cache is dropped and recreated scoped.
  EXPECT_EQ(log.count("Migrating social_graph_* cache tables"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM pragma_table_info('social_graph_yearly_counts') "
                        "WHERE name = 'identity_id'"),
            1);

  // Both period-close tables are re-keyed by the set of books and empty.
  EXPECT_EQ(log.count("period_close_runs: migrating to composite key (books, period)"), 1);
  EXPECT_EQ(log.count("period_close_materials: migrating to composite key (books, line_key)"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM period_close_runs"), 0);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM period_close_materials"), 0);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM pragma_table_info('period_close_materials')"), 24);

  // The stored version stays and the handle is flagged.
  EXPECT_EQ(log.count("Registry index schema version mismatch: have 19, need 20. Flagging for rebuild."), 1);
  EXPECT_EQ(t.query_text("SELECT value FROM index_metadata WHERE key = 'schema_version'"), "19");
  EXPECT_TRUE(t.index->needs_rebuild.load());
}

TEST(InitializeSchema, PeriodCloseRekeyFlagsARebuildEvenAtTheCurrentVersion) {
  TempIndex t;
  ASSERT_TRUE(clear_rebuild_pending(*t.index->lock()));
  t.exec("DROP TABLE period_close_runs; CREATE TABLE period_close_runs (period TEXT PRIMARY KEY);");
  t.reopen();
  EXPECT_TRUE(t.index->needs_rebuild.load());
  // The rows the re-keying lost stay asked for until a rebuild writes them.
  t.reopen();
  EXPECT_TRUE(t.index->needs_rebuild.load());
  ASSERT_TRUE(clear_rebuild_pending(*t.index->lock()));
  t.reopen();
  EXPECT_FALSE(t.index->needs_rebuild.load());
}

TEST(InitializeSchema, StampsNotesDerivedRowsWithThePrimaryIdentity) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, identity_id) VALUES
      ('/t.json#entry-0', 'time_entry', NULL), ('/b.json#entry-0', 'breadcrumb', ''),
      ('/t.json#entry-1', 'time_entry', 'bob'), ('/p.md', 'photo', NULL);
  )sql");
  t.dir.write("settings/config.json",
              R"({"onboarding_complete": true, "onboarding_step": 3, "selected_assets": [], )"
              R"("photos_permission_granted": false, "full_disk_access_granted": false, "identities": [)"
              R"({"id": "demo", "display_name": "Demo", "created_at": "2024-01-01T00:00:00Z", "is_default": true, )"
              R"("demo_dataset_root": "/demo"}, )"
              R"({"id": "alice", "display_name": "Alice", "created_at": "2024-01-01T00:00:00Z"}]})");
  qm::testing::ScopedEnv env;
  env.set("QM_CONFIG_DIR", t.dir / "settings");
  config::invalidate_config_cache();
  LogCapture log;
  t.reopen();
  env.unset("QM_CONFIG_DIR");
  config::invalidate_config_cache();

  EXPECT_EQ(log.count("Stamped 2 Notes-derived rows with owner identity 'alice'"), 1);
  EXPECT_EQ(t.query_text("SELECT group_concat(file_path || '=' || quote(identity_id), ' ') FROM "
                         "(SELECT * FROM registry_items ORDER BY file_path)"),
            "/b.json#entry-0='alice' /p.md=NULL /t.json#entry-0='alice' /t.json#entry-1='bob'");
}

TEST(InitializeSchema, ASchemaStepTheFileRefusesMovesItAsideAndStartsAfresh) {
  // The unique index over (identity_id, slug) cannot be built over the first
  // file's rows; the second's older entities table lacks a column an index
  // needs. Either would fail every start: the index is derived, so the file
  // is kept aside and a fresh one built.
  const char* files[] = {
      "CREATE TABLE entities (file_path TEXT PRIMARY KEY, entity_type TEXT NOT NULL, name TEXT NOT NULL, "
      "slug TEXT NOT NULL, identity_id TEXT);"
      "INSERT INTO entities VALUES ('/a.md', 'person', 'A', 'same', 'me');"
      "INSERT INTO entities VALUES ('/b.md', 'person', 'B', 'same', 'me');",
      "CREATE TABLE entities (file_path TEXT PRIMARY KEY, entity_type TEXT NOT NULL, name TEXT NOT NULL);"
      "INSERT INTO entities VALUES ('/a.md', 'person', 'A');",
  };
  for (const char* sql : files) {
    SCOPED_TRACE(sql);
    qm::testing::TempDir dir;
    const fs::path db_path = dir / "registry_index.sqlite";
    {
      auto db = Connection::open(db_path);
      ASSERT_TRUE(db->execute(sql));
    }
    LogCapture log;
    auto index = open_registry_index_at(dir / "Registry", db_path);
    ASSERT_TRUE(index) << index.error().display();
    EXPECT_TRUE((*index)->needs_rebuild.load());
    EXPECT_EQ((*index)->lock()->query_int("SELECT COUNT(*) FROM entities").value(), 0);
    EXPECT_EQ(log.count("Backed up corrupt index to "), 1);
    ASSERT_TRUE(fs::exists(dir / "registry_index.sqlite.corrupt"));
    auto kept = Connection::open(dir / "registry_index.sqlite.corrupt");
    EXPECT_GE(kept->query_int("SELECT COUNT(*) FROM entities").value(), 1);
  }
}

}  // namespace
}  // namespace qm::index
