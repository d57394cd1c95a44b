#include "core-lib/services/registry_index/voice_memos.h"

#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"

namespace qm::index {
namespace {

constexpr std::string_view kListSql =
    "SELECT file_path, captured_at, transcription, audio_status, status, voice_source, source_file, "
    "transcript_only, transcription_error, transcription_accepted, duration_secs, title "
    "FROM registry_items WHERE item_type = 'voice_memo' ORDER BY captured_at DESC";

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

Result<void> for_each_voice_memo(RegistryIndex& index, const std::function<bool(VoiceMemoRow&&)>& visit) {
  auto db = index.lock();
  return for_each_voice_memo(*db, visit);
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
