// The voice memos of the vault as the transcription list shows them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "platform/error.h"

namespace qm::index {

class RegistryIndex;

// One voice memo; the transcription list turns it into its entry field for
// field, in this order.
struct VoiceMemoRow {
  std::string file_path;
  std::optional<std::string> captured_at;  // RFC 3339 in UTC, "+00:00"
  std::optional<std::string> transcription;
  std::optional<std::string> audio_status;
  std::string status;  // "pending" when the row has none
  std::optional<std::string> voice_source;
  std::optional<std::string> source_file;
  std::optional<bool> transcript_only;
  std::optional<std::string> transcription_error;
  std::optional<bool> transcription_accepted;
  std::optional<double> duration_secs;
  std::optional<std::string> title;

  friend bool operator==(const VoiceMemoRow&, const VoiceMemoRow&) = default;
};

// Every voice memo, newest capture first, undated ones last, memos of the
// same capture time by path. Rows that cannot
// be read are left out silently; a statement that cannot be prepared, or a
// step that fails part way, is the list's failure (never a shortened list).
Result<std::vector<VoiceMemoRow>> list_voice_memos(RegistryIndex& index);
Result<std::vector<VoiceMemoRow>> list_voice_memos(Connection& db);
// The same memos in the same order, each handed to `visit` and none kept
// after it: a list written as it is read holds a few hundred rows at a time.
// `visit` answers false to stop there (its reader has gone). The handle's
// lock is held only while a batch of rows is read, never while `visit` runs,
// so a slow reader of the list holds up no other use of the index; each
// batch resumes after the last memo given, so a memo there throughout is
// given once, and one added or changed meanwhile is given once or not at all.
Result<void> for_each_voice_memo(RegistryIndex& index, const std::function<bool(VoiceMemoRow&&)>& visit);
// On a connection the caller holds: one statement from the first row to the last.
Result<void> for_each_voice_memo(Connection& db, const std::function<bool(VoiceMemoRow&&)>& visit);

}  // namespace qm::index
