#include "core-lib/services/registry_index/voice_memos.h"

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"

namespace qm::index {
namespace {

// Newest capture first, undated ones last; memos captured in the same second
// by path, so that the order is whole and a list read in batches resumes
// after the last memo it gave (the order of the timeline's index).
#define QM_VOICE_MEMO_LIST                                                                          \
  "SELECT file_path, captured_at, transcription, audio_status, status, voice_source, source_file, " \
  "transcript_only, transcription_error, transcription_accepted, duration_secs, title "             \
  "FROM registry_items WHERE item_type = 'voice_memo' "
constexpr std::string_view kListSql = QM_VOICE_MEMO_LIST "ORDER BY captured_at DESC, file_path";
constexpr std::string_view kFirstBatchSql = QM_VOICE_MEMO_LIST "ORDER BY captured_at DESC, file_path LIMIT ?1";
constexpr std::string_view kDatedAfterSql = QM_VOICE_MEMO_LIST
    "AND (captured_at < ?1 OR (captured_at = ?1 AND file_path > ?2)) ORDER BY captured_at DESC, file_path LIMIT ?3";
constexpr std::string_view kUndatedSql = QM_VOICE_MEMO_LIST "AND captured_at IS NULL ORDER BY file_path LIMIT ?1";
constexpr std::string_view kUndatedAfterSql =
    QM_VOICE_MEMO_LIST "AND captured_at IS NULL AND file_path > ?1 ORDER BY file_path LIMIT ?2";
#undef QM_VOICE_MEMO_LIST

// Memos read under one hold of the index's lock.
constexpr std::int64_t kBatchRows = 256;

Result<VoiceMemoRow> read_voice_memo(const Statement& row) {
  RowReader r(row);
  VoiceMemoRow memo;
  memo.file_path = r.text(0);
  std::optional<double> captured_at = r.optional_real(1);
  memo.transcription = r.optional_text(2);
  memo.audio_status = r.optional_text(3);
  memo.status = r.optional_text(4).value_or("pending");
  memo.voice_source = r.optional_text(5);
  memo.source_file = r.optional_text(6);
  memo.transcript_only = r.optional_bool(7);
  memo.transcription_error = r.optional_text(8);
  memo.transcription_accepted = r.optional_bool(9);
  memo.duration_secs = r.optional_real(10);
  memo.title = r.optional_text(11);
  if (r.failed()) return std::unexpected(r.error());
  if (captured_at) memo.captured_at = utc_rfc3339(saturating_i64(*captured_at));
  return memo;
}

}  // namespace

Result<void> for_each_voice_memo(Connection& db, const std::function<bool(VoiceMemoRow&&)>& visit) {
  auto stmt = db.prepare(kListSql);
  if (!stmt) return std::unexpected(stmt.error());
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (auto memo = read_voice_memo(*stmt))
      if (!visit(std::move(*memo))) break;
  }
  return {};
}

namespace {

// Where a batched list stands: after the memo with this capture value (as
// stored: a number, or text or nothing) and path.
struct ListKey {
  ColumnType type = ColumnType::null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
  std::string file_path;

  void take(const Statement& row) {
    type = row.column_type(1);
    if (type == ColumnType::integer) integer = row.integer(1).value_or(0);
    if (type == ColumnType::real) real = row.real(1).value_or(0);
    if (type == ColumnType::text || type == ColumnType::blob) text.assign(row.raw_text(1));
    file_path.assign(row.raw_text(0));
  }
  Result<void> bind_capture(Statement& stmt, int at) const {
    if (type == ColumnType::integer) return stmt.bind(at, integer);
    if (type == ColumnType::real) return stmt.bind(at, real);
    return stmt.bind(at, text);
  }
};

// The next batch after `key` (none: the first), appended to `rows`; the key
// moves to the last row read. False once no memo is left.
Result<bool> read_batch(Connection& db, std::optional<ListKey>& key, bool& undated, std::vector<VoiceMemoRow>& rows) {
  auto stmt = !key                            ? db.prepare_cached(undated ? kUndatedSql : kFirstBatchSql)
              : key->type == ColumnType::null ? db.prepare_cached(kUndatedAfterSql)
                                              : db.prepare_cached(kDatedAfterSql);
  if (!stmt) return std::unexpected(stmt.error());
  Result<void> bound;
  if (!key) {
    bound = stmt->bind(1, kBatchRows);
  } else if (key->type == ColumnType::null) {
    bound = stmt->bind(1, key->file_path);
    if (bound) bound = stmt->bind(2, kBatchRows);
  } else {
    bound = key->bind_capture(*stmt, 1);
    if (bound) bound = stmt->bind(2, key->file_path);
    if (bound) bound = stmt->bind(3, kBatchRows);
  }
  if (!bound) return std::unexpected(bound.error());
  std::int64_t read = 0;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    ++read;
    if (!key) key.emplace();
    key->take(*stmt);
    if (auto memo = read_voice_memo(*stmt)) rows.push_back(std::move(*memo));
  }
  if (read == kBatchRows) return true;
  // The dated memos have run out: the undated ones follow, from their first.
  if (undated || (key && key->type == ColumnType::null)) return false;
  undated = true;
  key.reset();
  return true;
}

}  // namespace

Result<void> for_each_voice_memo(RegistryIndex& index, const std::function<bool(VoiceMemoRow&&)>& visit) {
  std::optional<ListKey> key;
  bool undated = false;
  std::vector<VoiceMemoRow> rows;
  rows.reserve(kBatchRows);
  for (bool more = true; more;) {
    rows.clear();
    {
      auto db = index.lock();
      auto read = read_batch(*db, key, undated, rows);
      if (!read) return std::unexpected(read.error());
      more = *read;
    }
    for (VoiceMemoRow& memo : rows)
      if (!visit(std::move(memo))) return {};
  }
  return {};
}

Result<std::vector<VoiceMemoRow>> list_voice_memos(Connection& db) {
  std::vector<VoiceMemoRow> memos;
  if (auto r = for_each_voice_memo(db,
                                   [&](VoiceMemoRow&& memo) {
                                     memos.push_back(std::move(memo));
                                     return true;
                                   });
      !r)
    return std::unexpected(r.error());
  return memos;
}

Result<std::vector<VoiceMemoRow>> list_voice_memos(RegistryIndex& index) {
  auto db = index.lock();
  return list_voice_memos(*db);
}

}  // namespace qm::index
