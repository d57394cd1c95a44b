// The running list of the sessions screen as records: what the daemon's
// sessions are doing, or that it could not be asked. The codec writes them;
// the page reads these keys and no others. Fields are declared in the byte
// order of their keys, the order the page has always received them in; a
// field absent from some replies (not null) is marked to be left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// One of the daemon's sessions: working, parked at a usage limit (with the
// limit's words) or waiting for a sign-in.
struct RunningRow {
  std::optional<std::string> activity;   // always null: the page fills it
  std::optional<std::string> badge_key;  // "badge_waiting_capacity", "badge_needs_sign_in", ...
  std::string detail;
  std::optional<std::string> ended_at;  // an ended row's: by when it ended (UTC, RFC 3339)
  std::string name;
  std::optional<std::int64_t> spawned_at;
  std::string state, title;
  std::optional<std::string> why;
};
// The list, or (not ok) the sentence that the daemon could not be asked.
struct RunningSessions {
  std::string empty;
  std::optional<std::int64_t> now;
  bool ok = false;
  std::optional<std::vector<RunningRow>> rows;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::RunningRow> = record<desktop::RunningRow>(
    "RunningRow", QM_REPLY_FIELD(desktop::RunningRow, activity), QM_REPLY_FIELD(desktop::RunningRow, badge_key),
    QM_REPLY_FIELD(desktop::RunningRow, detail), QM_REPLY_FIELD(desktop::RunningRow, ended_at).omit_if_none(),
    QM_REPLY_FIELD(desktop::RunningRow, name), QM_REPLY_FIELD(desktop::RunningRow, spawned_at),
    QM_REPLY_FIELD(desktop::RunningRow, state), QM_REPLY_FIELD(desktop::RunningRow, title),
    QM_REPLY_FIELD(desktop::RunningRow, why));
template <>
inline constexpr auto describe<desktop::RunningSessions> = record<desktop::RunningSessions>(
    "RunningSessions", QM_REPLY_FIELD(desktop::RunningSessions, empty),
    QM_REPLY_FIELD(desktop::RunningSessions, now).omit_if_none(), QM_REPLY_FIELD(desktop::RunningSessions, ok),
    QM_REPLY_FIELD(desktop::RunningSessions, rows).omit_if_none());

}  // namespace qm::codec
