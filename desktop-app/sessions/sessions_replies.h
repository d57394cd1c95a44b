// The sessions screen's replies as records: the overview (the engine's
// health, what runs, the period-close runs that stalled) and the round
// permissions. The codec writes them; the page reads these keys and no
// others. Fields are declared in the byte order of their keys, the order
// the page has always received them in; a field absent from some replies
// (not null) is marked to be left out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/session_replies.h"
#include "desktop-app/screen_kit/reply_record.h"
#include "desktop-app/terminal/terminal_replies.h"

namespace qm::desktop {

// Whether the coding agent can run, and what blocks it: its title, the
// line to run and the step session that runs it.
struct EngineHealth {
  bool can_run = false;
  std::optional<std::string> line, run_line;
  std::string status;  // "ready", "unknown", "not_signed_in", "missing"
  std::optional<std::string> step, title;
};

// A set-up step's session of the desktop's own.
struct StepRow {
  std::string detail, kind, name, state, title;
};
using OverviewRow = std::variant<RunningRow, StepRow>;

// A period-close run that says it is working with nothing behind it, with
// its last two interruptions (started, stopped).
struct StalledRunRow {
  std::vector<std::vector<std::string>> attempts;
  std::optional<std::string> books;
  std::string open_label, period, title;
};

// A folder for which no round starts: which, and what the person can do.
struct RoundsBlocked {
  std::string fix, folder, title;
};

// One move of those, as the screen offers it back: its line, what it was
// (below the vault) and where it lies now, which the put-back names.
struct OwnMoveEntry {
  bool can_put_back = false;  // it lay in the vault
  std::string line, moved_to, path;
};

// What the watch moved out of the notes while the person's own session
// ran: each move in a line (what, from where, to where), and how to put
// one back; `entries` holds the same moves with what puts each back.
struct OwnSessionMoves {
  std::optional<std::vector<OwnMoveEntry>> entries;
  std::string hint;
  std::vector<std::string> lines;
  std::string title;
};

struct SessionsOverviewReply {
  std::optional<RoundsBlocked> blocked;
  std::string empty;
  EngineHealth engine;
  // The person's own session ended past its memory ceiling, in the same form.
  std::optional<OwnSessionMoves> memory_ended;
  std::optional<OwnSessionMoves> moved;
  std::optional<std::int64_t> now;
  bool ok = false;
  std::vector<OverviewRow> rows;
  std::vector<StalledRunRow> stopped;
  std::string what;  // "running", "stopped", "nothing", "cannot"
};

// The rules the person allowed (as the daemon lists them) and the screen's
// words, as stored: the page fills "{date}" and "{what}" itself.
struct RoundPermissionsReply {
  std::vector<json::Value> allowed;
  bool ok = false;
  std::map<std::string, std::string> words;
};
// A removal the daemon did not answer.
struct RemoveNotOk {
  bool ok = false;
};
using RoundPermissionRemoveAnswer = std::variant<models::RoundPermissionRemoveReply, RemoveNotOk>;

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::EngineHealth> = record<desktop::EngineHealth>(
    "EngineHealth", QM_REPLY_FIELD(desktop::EngineHealth, can_run), QM_REPLY_FIELD(desktop::EngineHealth, line),
    QM_REPLY_FIELD(desktop::EngineHealth, run_line), QM_REPLY_FIELD(desktop::EngineHealth, status),
    QM_REPLY_FIELD(desktop::EngineHealth, step), QM_REPLY_FIELD(desktop::EngineHealth, title));
template <>
inline constexpr auto describe<desktop::StepRow> = record<desktop::StepRow>("StepRow",
                                                                            QM_REPLY_FIELD(desktop::StepRow, detail),
                                                                            QM_REPLY_FIELD(desktop::StepRow, kind),
                                                                            QM_REPLY_FIELD(desktop::StepRow, name),
                                                                            QM_REPLY_FIELD(desktop::StepRow, state),
                                                                            QM_REPLY_FIELD(desktop::StepRow, title));
template <>
inline constexpr auto describe_enum<desktop::OverviewRow> =
    variants<desktop::OverviewRow>("OverviewRow", struct_variant<desktop::RunningRow>("running"),
                                   struct_variant<desktop::StepRow>("step"))
        .untagged();
template <>
inline constexpr auto describe<desktop::StalledRunRow> = record<desktop::StalledRunRow>(
    "StalledRunRow", QM_REPLY_FIELD(desktop::StalledRunRow, attempts), QM_REPLY_FIELD(desktop::StalledRunRow, books),
    QM_REPLY_FIELD(desktop::StalledRunRow, open_label), QM_REPLY_FIELD(desktop::StalledRunRow, period),
    QM_REPLY_FIELD(desktop::StalledRunRow, title));
template <>
inline constexpr auto describe<desktop::RoundsBlocked> = record<desktop::RoundsBlocked>(
    "RoundsBlocked", QM_REPLY_FIELD(desktop::RoundsBlocked, fix), QM_REPLY_FIELD(desktop::RoundsBlocked, folder),
    QM_REPLY_FIELD(desktop::RoundsBlocked, title));
template <>
inline constexpr auto describe<desktop::OwnMoveEntry> = record<desktop::OwnMoveEntry>(
    "OwnMoveEntry", QM_REPLY_FIELD(desktop::OwnMoveEntry, can_put_back), QM_REPLY_FIELD(desktop::OwnMoveEntry, line),
    QM_REPLY_FIELD(desktop::OwnMoveEntry, moved_to), QM_REPLY_FIELD(desktop::OwnMoveEntry, path));
template <>
inline constexpr auto describe<desktop::OwnSessionMoves> = record<desktop::OwnSessionMoves>(
    "OwnSessionMoves", QM_REPLY_FIELD(desktop::OwnSessionMoves, entries).omit_if_none(),
    QM_REPLY_FIELD(desktop::OwnSessionMoves, hint), QM_REPLY_FIELD(desktop::OwnSessionMoves, lines),
    QM_REPLY_FIELD(desktop::OwnSessionMoves, title));
template <>
inline constexpr auto describe<desktop::SessionsOverviewReply> = record<desktop::SessionsOverviewReply>(
    "SessionsOverviewReply", QM_REPLY_FIELD(desktop::SessionsOverviewReply, blocked).omit_if_none(),
    QM_REPLY_FIELD(desktop::SessionsOverviewReply, empty), QM_REPLY_FIELD(desktop::SessionsOverviewReply, engine),
    QM_REPLY_FIELD(desktop::SessionsOverviewReply, memory_ended).omit_if_none(),
    QM_REPLY_FIELD(desktop::SessionsOverviewReply, moved).omit_if_none(),
    QM_REPLY_FIELD(desktop::SessionsOverviewReply, now).omit_if_none(),
    QM_REPLY_FIELD(desktop::SessionsOverviewReply, ok), QM_REPLY_FIELD(desktop::SessionsOverviewReply, rows),
    QM_REPLY_FIELD(desktop::SessionsOverviewReply, stopped), QM_REPLY_FIELD(desktop::SessionsOverviewReply, what));
template <>
inline constexpr auto describe<desktop::RoundPermissionsReply> = record<desktop::RoundPermissionsReply>(
    "RoundPermissionsReply", QM_REPLY_FIELD(desktop::RoundPermissionsReply, allowed),
    QM_REPLY_FIELD(desktop::RoundPermissionsReply, ok), QM_REPLY_FIELD(desktop::RoundPermissionsReply, words));
template <>
inline constexpr auto describe<desktop::RemoveNotOk> =
    record<desktop::RemoveNotOk>("RemoveNotOk", QM_REPLY_FIELD(desktop::RemoveNotOk, ok));
template <>
inline constexpr auto describe_enum<desktop::RoundPermissionRemoveAnswer> =
    variants<desktop::RoundPermissionRemoveAnswer>("RoundPermissionRemoveAnswer",
                                                   struct_variant<models::RoundPermissionRemoveReply>("reply"),
                                                   struct_variant<desktop::RemoveNotOk>("not_ok"))
        .untagged();

}  // namespace qm::codec
