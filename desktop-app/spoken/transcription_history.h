// The dezozodirud's transcription history: the daemon's transcriptions
// joined with its queue positions and the live progress the relay keeps,
// answered as finished rows (labels, state flags and menus decided here),
// the actions of a row, and the fixed words around the rows.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "codec/json_value.h"
#include "desktop-app/spoken/progress_relay.h"
#include "desktop-app/spoken/spoken_replies.h"
#include "platform/error.h"

namespace qm::desktop {

// "45s", "1m 5s"; none for a missing, non-number or non-positive value.
std::optional<std::string> history_duration(const json::Value& secs);
std::optional<std::string> history_source(const json::Value& voice_source);
// A live entry's pill words ("Transcribing 42%").
std::string progress_words(const ProgressEntry& entry);

// One row of a daemon entry; `progress` and `queue_position` as looked up
// for its file, `age_secs` the progress entry's age.
HistoryRow history_row_reply(const json::Value& entry, const std::optional<ProgressEntry>& progress,
                             std::uint64_t age_secs, std::optional<std::uint32_t> queue_position);
// The `audio` map of a /queue/positions reply; empty when any part of it
// is malformed.
std::map<std::string, std::uint32_t, std::less<>> queue_positions_of(const json::Value& reply);

qm::Result<HistoryReply> transcription_history_reply();
// The history as JSON text, the same as `transcription_history_reply`
// writes. Asked with `since` (the version of the answer the caller holds;
// empty for none), the answer also names its `version`, and is
// {"ok":true,"unchanged":true,"version":...} alone when the caller holds it.
// Asked for a part, for a page that draws the rows in sight: at most
// `count` rows from the row `from`, with `from`, `total` (the rows in all)
// and `version` after them; unchanged as above when the caller holds the
// version and asks from the start. A caller that holds another version is
// given the rows from the start to as far as it asked (`from` 0), which it
// draws anew.
struct HistoryPart {
  std::uint64_t from = 0;
  std::uint64_t count = 0;
};
qm::Result<std::string> transcription_history_text(const std::optional<std::string>& since,
                                                   const std::optional<HistoryPart>& part = std::nullopt);
qm::Result<void> history_row_action(const std::string& action, const std::string& path,
                                    const std::optional<std::string>& language);
HistoryWords history_row_words_reply();

// "Stop (1:05)".
std::string stop_label(std::uint64_t secs);
// The transcriptions the daemon was asked to show the person.
std::vector<OpenRequestRow> open_request_rows(const json::Value& reply);
qm::Result<OpenRequestsReply> open_transcription_requests();

}  // namespace qm::desktop
