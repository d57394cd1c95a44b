#include "core-lib/services/registry_index/writers.h"

#include <mutex>
#include <vector>

#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/maintenance.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/log.h"

namespace qm::index {
namespace {

// The row statement of both tables: the rebuild's 58 columns with INSERT OR
// REPLACE, so that one binding of one row record serves every writer. The
// replaced row loses what the statement does not name (`time_zone`) and
// takes a fresh `indexed_at`.
#define QM_ITEM_ROW_COLUMNS_AND_VALUES                                                                             \
  " (file_path, item_type, captured_at, status, visual_status, audio_status, photo_uuid, cloud_identifier, "       \
  "media_type, is_favorite, is_hidden, caption, caption_model, caption_retry_after, transcription, voice_source, " \
  "source_file, source_file_xxhash, transcript_only, transcription_error, transcription_accepted, duration_secs, " \
  "time_client, time_project, time_category, time_hours, time_text, time_log_name, identity_id, source_type, "     \
  "source_name, life_domains, file_mtime, people, latitude, longitude, locality, country, location_name, albums, " \
  "triage_status, triage_is_task, triage_urgency, triage_needs_claude, triage_extracted_task, "                    \
  "triage_reminder_created, ocr_text, device_make, device_model, title, source_clip, no_location, utc_offset, "    \
  "live_photo, live_video, origin, origin_app, received) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "   \
  "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, " \
  "?34, ?35, ?36, ?37, ?38, ?39, ?40, ?41, ?42, ?43, ?44, ?45, ?46, ?47, ?48, ?49, ?50, ?51, ?52, ?53, ?54, ?55, " \
  "?56, ?57, ?58)"

constexpr std::string_view kReplaceLiveRow = "INSERT OR REPLACE INTO registry_items" QM_ITEM_ROW_COLUMNS_AND_VALUES;
constexpr std::string_view kReplaceShadowRow =
    "INSERT OR REPLACE INTO registry_items_new" QM_ITEM_ROW_COLUMNS_AND_VALUES;
#undef QM_ITEM_ROW_COLUMNS_AND_VALUES

#define QM_APPLY_PHOTO_FACTS                                                                                     \
  "UPDATE registry_items SET utc_offset = pf.utc_offset, time_zone = pf.time_zone, live_photo = pf.live_photo, " \
  "origin = pf.origin, origin_app = pf.origin_app, received = pf.received, "                                     \
  "location_name = COALESCE(registry_items.location_name, pf.location_name), "                                   \
  "no_location = CASE WHEN pf.no_location = 1 THEN 1 ELSE registry_items.no_location END, "                      \
  "latitude = CASE WHEN pf.no_location = 1 THEN NULL ELSE registry_items.latitude END, "                         \
  "longitude = CASE WHEN pf.no_location = 1 THEN NULL ELSE registry_items.longitude END "                        \
  "FROM photo_facts AS pf WHERE pf.photo_uuid = registry_items.photo_uuid"
constexpr std::string_view kApplyPhotoFactsAll = QM_APPLY_PHOTO_FACTS;
constexpr std::string_view kApplyPhotoFactsOne = QM_APPLY_PHOTO_FACTS " AND registry_items.file_path = ?1";
#undef QM_APPLY_PHOTO_FACTS

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

bool rebuild_running(Connection& connection) { return table_exists(connection, "registry_items_new"); }

Result<Statement*> ItemRowWriter::statement(std::optional<Statement>& slot, std::string_view sql) {
  if (!slot) {
    auto prepared = db_.prepare(sql);
    if (!prepared) return fail(prepared.error());
    slot.emplace(std::move(*prepared));
  }
  return &*slot;
}

Result<void> ItemRowWriter::write(const RegistryItemRow& row) {
  auto replace = statement(replace_, table_ == ItemTable::live ? kReplaceLiveRow : kReplaceShadowRow);
  if (!replace) return fail(replace.error());
  if (auto r = bind_registry_item_row(**replace, row); !r) return r;
  if (table_ == ItemTable::live) {
    auto facts = statement(photo_facts_, kApplyPhotoFactsOne);
    if (!facts) return fail(facts.error());
    if (auto r = run_bound(**facts, std::string_view(row.file_path)); !r) return r;
  }
  // The full-text mirror: the old row out, the new one in when it has text.
  auto remove = statement(delete_full_text_, kDeleteFtsRowsSql);
  if (!remove) return fail(remove.error());
  if (auto r = run_bound(**remove, std::string_view(row.file_path)); !r) return r;
  if (!present(row.caption) && !present(row.transcription) && !present(row.ocr_text)) return {};
  auto insert = statement(insert_full_text_, kInsertFtsRowSql);
  if (!insert) return fail(insert.error());
  return run_bound(**insert, std::string_view(row.file_path), std::string_view(row.caption ? *row.caption : ""),
                   std::string_view(row.transcription ? *row.transcription : ""),
                   std::string_view(row.ocr_text ? *row.ocr_text : ""));
}

Result<void> write_item_row(Connection& db, const RegistryItemRow& row, ItemTable table) {
  return ItemRowWriter(db, table).write(row);
}

Result<void> write_item_row(Connection& db, const std::filesystem::path& note, ItemTable table) {
  auto row = build_registry_item_row(note);
  if (!row) return fail(row.error());
  return write_item_row(db, *row, table);
}

// A note's row, its photo facts and its full-text row are written together
// or not at all: a process killed between them would leave a row whose
// full-text row is stale or missing for good.
Result<void> write_registry_items_row(Connection& connection, const RegistryItemRow& row) {
  return in_transaction(connection, [&] { return write_item_row(connection, row, ItemTable::live); });
}

Result<void> write_registry_items_row(Connection& connection, const std::filesystem::path& note) {
  auto row = build_registry_item_row(note);
  if (!row) return fail(row.error());
  return write_registry_items_row(connection, *row);
}

Result<void> upsert_registry_item(RegistryIndex& index, const std::filesystem::path& note) {
  // A note that leads outside the vault is never indexed (and so never
  // offered to the workers that write notes).
  if (services::VaultFence::for_registry(index.registry_dir()).notes_inside({note}, kLogTarget).empty()) return {};
  auto db = index.lock();
  std::optional<EarlyRead> early;
  auto row = build_registry_item_row(note, &early);
  if (!row) return fail(row.error());
  auto written = in_transaction(*db, [&]() -> Result<void> {
    if (auto r = write_item_row(*db, *row, ItemTable::live); !r) return r;
    if (rebuild_running(*db)) {
      log::debug(kLogTarget, "Rebuild in progress, also inserting into registry_items_new: {}", note.string());
      if (auto r = write_item_row(*db, *row, ItemTable::shadow); !r) return r;
    }
    return {};
  });
  if (!written) return written;
  note_early_read(index, *row, early);
  checkpoint_if_due(index, *db);
  return {};
}

void note_early_read(RegistryIndex& index, const RegistryItemRow& row, const std::optional<EarlyRead>& early) {
  std::lock_guard lock(index.early_reads.lock);
  auto& by_path = index.early_reads.by_path;
  if (early) {
    by_path.insert_or_assign(row.file_path, *early);
  } else if (!by_path.empty()) {
    by_path.erase(row.file_path);
  }
}

Result<void> delete_registry_item(RegistryIndex& index, const std::filesystem::path& note) {
  auto db = index.lock();
  const std::string path = path_text(note);
  auto deleted = in_transaction(*db, [&] { return delete_item_rows(*db, path); });
  if (!deleted) return deleted;
  checkpoint_if_due(index, *db);
  return {};
}

Result<void> delete_item_rows(Connection& db, std::string_view path) {
  if (auto r = run_with(db, "DELETE FROM registry_items WHERE file_path = ?", path); !r) return r;
  if (rebuild_running(db)) {
    if (auto r = run_with(db, "DELETE FROM registry_items_new WHERE file_path = ?", path); !r) return r;
  }
  return run_with(db, kDeleteFtsRowsSql, path);
}

Result<void> apply_photo_facts(Connection& connection, std::optional<std::string_view> file_path) {
  if (!file_path) return connection.execute(kApplyPhotoFactsAll);
  return run_with(connection, kApplyPhotoFactsOne, *file_path);
}

namespace {
constexpr std::size_t kMaxOwedItems = 100000;
struct OwedItems {
  std::mutex mutex;
  std::vector<std::filesystem::path> notes;
};
OwedItems& owed_items() {
  static OwedItems owed;
  return owed;
}
}  // namespace

void owe_registry_item(const std::filesystem::path& note) {
  OwedItems& owed = owed_items();
  std::lock_guard lock(owed.mutex);
  if (owed.notes.size() >= kMaxOwedItems) {
    log::warn(kLogTarget, "Too many notes wait for an index; the next start indexes {}", note.string());
    return;
  }
  owed.notes.push_back(note);
}

std::size_t settle_owed_registry_items(RegistryIndex& index) {
  std::vector<std::filesystem::path> notes;
  {
    OwedItems& owed = owed_items();
    std::lock_guard lock(owed.mutex);
    notes.swap(owed.notes);
  }
  std::size_t written = 0;
  for (const auto& note : notes) {
    std::error_code ec;
    if (!std::filesystem::exists(note, ec)) continue;
    if (auto done = upsert_registry_item(index, note); !done)
      log::warn(kLogTarget, "Failed to index {}: {}", note.string(), done.error().display());
    else
      ++written;
  }
  return written;
}

}  // namespace qm::index
