#include "core-lib/services/registry_index/voice_memos.h"

#include "base/text.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"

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

// The row's text column `c` into `out`, reusing its room; false when the
// column holds no text or text that is not UTF-8.
bool take_text(const Statement& row, int c, std::string& out) {
  if (row.column_type(c) != ColumnType::text) return false;
  const std::string_view value = row.raw_text(c);
  if (!base::is_valid_utf8(value)) return false;
  out.assign(value);
  return true;
}

bool take_optional_text(const Statement& row, int c, std::optional<std::string>& out) {
  if (row.column_type(c) == ColumnType::null) {
    out.reset();
    return true;
  }
  if (!out) out.emplace();
  return take_text(row, c, *out);
}

bool take_optional_real(const Statement& row, int c, std::optional<double>& out) {
  const ColumnType type = row.column_type(c);
  if (type == ColumnType::null) {
    out.reset();
    return true;
  }
  if (type != ColumnType::real && type != ColumnType::integer) return false;
  out = row.real(c).value_or(0);
  return true;
}

bool take_optional_bool(const Statement& row, int c, std::optional<bool>& out) {
  const ColumnType type = row.column_type(c);
  if (type == ColumnType::null) {
    out.reset();
    return true;
  }
  if (type != ColumnType::integer) return false;
  out = row.integer(c).value_or(0) != 0;
  return true;
}

// The row into `memo`, over what it held before: a list of many memos reads
// each into the room of one it already gave, with nothing to allocate. False
// when a column cannot be read as its field (the memo is then left out).
bool read_voice_memo(const Statement& row, VoiceMemoRow& memo) {
  std::optional<double> captured_at;
  if (!take_text(row, 0, memo.file_path) || !take_optional_real(row, 1, captured_at) ||
      !take_optional_text(row, 2, memo.transcription) || !take_optional_text(row, 3, memo.audio_status) ||
      !take_optional_text(row, 5, memo.voice_source) || !take_optional_text(row, 6, memo.source_file) ||
      !take_optional_bool(row, 7, memo.transcript_only) || !take_optional_text(row, 8, memo.transcription_error) ||
      !take_optional_bool(row, 9, memo.transcription_accepted) || !take_optional_real(row, 10, memo.duration_secs) ||
      !take_optional_text(row, 11, memo.title))
    return false;
  if (row.column_type(4) == ColumnType::null) {
    memo.status.assign("pending");
  } else if (!take_text(row, 4, memo.status)) {
    return false;
  }
  if (!captured_at) {
    memo.captured_at.reset();
    return true;
  }
  if (!memo.captured_at) memo.captured_at.emplace();
  memo.captured_at->clear();
  if (!append_utc_rfc3339(*memo.captured_at, saturating_i64(*captured_at))) memo.captured_at.reset();
  return true;
}

}  // namespace

Result<void> for_each_voice_memo(Connection& db, const std::function<bool(VoiceMemoRow&&)>& visit) {
  auto stmt = db.prepare(kListSql);
  if (!stmt) return std::unexpected(stmt.error());
  VoiceMemoRow memo;
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (read_voice_memo(*stmt, memo) && !visit(std::move(memo))) break;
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

// The next batch after `key` (none: the first), read into `rows` over what
// they held, `filled` of them; the key moves to the last row read. False
// once no memo is left.
Result<bool> read_batch(Connection& db, std::optional<ListKey>& key, bool& undated, std::vector<VoiceMemoRow>& rows,
                        std::size_t& filled) {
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
    if (filled == rows.size()) rows.emplace_back();
    if (read_voice_memo(*stmt, rows[filled])) ++filled;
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
  // The batch's rows, kept from one batch to the next for their room.
  std::vector<VoiceMemoRow> rows;
  rows.reserve(kBatchRows);
  for (bool more = true; more;) {
    std::size_t filled = 0;
    {
      auto db = index.lock();
      auto read = read_batch(*db, key, undated, rows, filled);
      if (!read) return std::unexpected(read.error());
      more = *read;
    }
    for (std::size_t i = 0; i < filled; ++i)
      if (!visit(std::move(rows[i]))) return {};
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
