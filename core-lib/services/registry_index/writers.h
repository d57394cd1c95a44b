// The single-item writers: every component that creates, changes or deletes
// an asset note tells the index through these, one note at a time. While a
// full rebuild fills the shadow table `registry_items_new`, each change is
// applied to it as well, so the table that the rebuild swaps in already
// carries it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/schema.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;
struct RegistryItemRow;
struct EarlyRead;

// Reads the note and writes its row (and its full-text row) into the live
// table, and into the shadow table while a rebuild runs; then checkpoints
// when one is due. A note that cannot be read or parsed changes nothing, nor
// does one whose resolved path leaves the vault (named in one warning).
Result<void> upsert_registry_item(RegistryIndex& index, const std::filesystem::path& note);

// Keeps in the index's early reads whether the row just written for `row`'s
// note was made from an early reading (`early` as build_registry_item_row
// set it): so, it is read once more later; else a note kept from before
// is let go, its new row being sound.
void note_early_read(RegistryIndex& index, const RegistryItemRow& row, const std::optional<EarlyRead>& early);

// A note written while no index is open yet (the daemon builds one at start
// and hands it over when done): its row is owed, and written by
// `settle_owed_registry_items` when the index is handed over, so that a note
// written during the build is not missing from the index until the next
// start. At most 100000 are kept (more are dropped with a warning).
void owe_registry_item(const std::filesystem::path& note);
// Writes the row of every owed note that still exists; the number written.
std::size_t settle_owed_registry_items(RegistryIndex& index);

// Removes the note's row from both item tables and its full-text row.
// Deleting a path without a row succeeds.
Result<void> delete_registry_item(RegistryIndex& index, const std::filesystem::path& note);

// The row writer the others share (the caller holds the connection lock):
// the note's row with INSERT OR REPLACE, photo facts (live table only), and
// its full-text row. Runs inside the caller's transaction when there is one
// (each step commits on its own otherwise).
Result<void> write_item_row(Connection& connection, const std::filesystem::path& note, ItemTable table);
Result<void> write_item_row(Connection& connection, const RegistryItemRow& row, ItemTable table);
// `write_item_row` for a caller that writes many rows into one table in one
// go: its statements are prepared once, on first use, for the connection
// given (which must outlive it, and whose lock the caller holds).
class ItemRowWriter {
 public:
  ItemRowWriter(Connection& connection, ItemTable table) : db_(connection), table_(table) {}
  Result<void> write(const RegistryItemRow& row);

 private:
  Result<Statement*> statement(std::optional<Statement>& slot, std::string_view sql);

  Connection& db_;
  ItemTable table_;
  std::optional<Statement> replace_;
  std::optional<Statement> photo_facts_;
  std::optional<Statement> delete_full_text_;
  std::optional<Statement> insert_full_text_;
};

// `write_item_row` into `registry_items`: what the incremental update runs
// for each new or changed note, in one transaction of its own (or the
// caller's). No rebuild check, no checkpoint.
Result<void> write_registry_items_row(Connection& connection, const std::filesystem::path& note);
Result<void> write_registry_items_row(Connection& connection, const RegistryItemRow& row);

// The rows of one note (by its path text) out of both item tables and the
// full-text table; the caller holds the lock and runs it in its transaction.
Result<void> delete_item_rows(Connection& connection, std::string_view file_path);

// Copies what `photo_facts` knows into the matching rows of `registry_items`:
// one row (by path) or, without a path, every row with a matching fact.
Result<void> apply_photo_facts(Connection& connection, std::optional<std::string_view> file_path);

// True while a rebuild runs (the shadow table exists); a failing check
// answers false.
bool rebuild_running(Connection& connection);

}  // namespace qm::index
