// The format of `registry_index.sqlite`: every table, column and index, and
// the initialisation that creates a fresh database or brings an older one up
// to date. Other modules use the statement texts declared here rather than
// writing their own CREATE statements.
#pragma once

#include <atomic>
#include <string_view>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

// The log target of the registry index's modules.
inline constexpr std::string_view kLogTarget = "quillmoor::services::registry_index";

// The schema version this program writes and expects.
inline constexpr std::string_view kSchemaVersion = "20";

// The two item tables: the live one and the shadow table a full rebuild fills
// and swaps in. These are the only names the item statements are made for.
enum class ItemTable { live, shadow };

inline constexpr std::string_view table_name(ItemTable table) {
  return table == ItemTable::live ? "registry_items" : "registry_items_new";
}

// CREATE TABLE of the 60 columns, for either item table ("IF NOT EXISTS" for
// the live one, plain for the shadow table).
std::string_view create_item_table_sql(ItemTable table);

// The CREATE INDEX IF NOT EXISTS statements of `registry_items`, one batch.
extern const std::string_view kCreateItemIndexesSql;
extern const std::string_view kCreatePhotoFactsSql;
extern const std::string_view kCreateFtsSql;
// An index over the file paths the full-text table stores (its content
// table), so that a note's full-text row is found without reading them all.
extern const std::string_view kCreateFtsPathIndexSql;
// Fills the full-text table from `registry_items`: one row for every item
// with a caption, transcription or recognised text, missing ones as ''.
extern const std::string_view kRefillFtsSql;
// The rows kRefillFtsSql puts in the full-text table, in its order.
extern const std::string_view kFtsSourceSql;
// One full-text row: file_path, caption, transcription, ocr_text.
extern const std::string_view kInsertFtsRowSql;
// Deletes the full-text rows of the path ?1 through that index; the same rows
// as "DELETE FROM registry_fts WHERE file_path = ?1".
extern const std::string_view kDeleteFtsRowsSql;

// Runs the schema steps in order on the connection (the caller holds its
// handle's connection lock), each statement on its own (no transaction);
// sets `needs_rebuild` (the handle's flag) when the stored version asks for
// a rebuild. Returns the first fatal database error; earlier steps stay done.
// Safe to run on every open.
Result<void> initialize_schema(Connection& db, std::atomic<bool>& needs_rebuild);

// The whole schema on a new, empty database, written as current (no
// rebuild asked for): the file a full rebuild builds into.
Result<void> create_fresh_schema(Connection& db);

// The index's own note that it waits for a full rebuild, kept in
// index_metadata so that it outlives the process: set whenever the schema
// steps flag a rebuild, removed only inside the transaction that commits a
// full rebuild. A rebuild killed part-way (the first one included) is
// therefore asked for again at the next start.
// The mark says too whether the rows in the file stand until then (a
// rebuild asked for, a schema step) or the file holds none of the vault's
// rows yet (one just made, or made anew after its damage).
enum class PendingRows { kept, none };
Result<void> mark_rebuild_pending(Connection& connection, PendingRows rows = PendingRows::kept);
Result<void> clear_rebuild_pending(Connection& connection);
bool rebuild_pending(Connection& connection);
// True when the mark says the file holds none of the vault's rows until its
// rebuild (and none were put in it since): a reader that counted or listed
// them would tell an empty vault.
Result<bool> rows_await_rebuild(Connection& connection);

// True when the table exists in sqlite_master; a failing query answers false.
bool table_exists(Connection& connection, std::string_view table);

}  // namespace qm::index
