// The sessions folder with each round's done file, and the process-wide list
// of ended sessions: how every component tells a finished round from one at
// work.
//
//   auto done = session_done_marker_path("tf-dreamer-nightly-v0a1b2c3d-17");
//   // the agent writes it (signal_run_complete, or touch) when its run ends
//   if (session_completed(name)) ...
//
// The sessions folder lies in this user's private temporary folder
// (<$TMPDIR or /tmp>/quillmoor-<uid>/quillmoor-sessions, mode 0700), never in
// the shared /tmp: a file another user could plant there would end a round.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "core/models/session_replies.h"
#include "platform/error.h"

namespace qm::agents {

// A round session that ended, why and when; the sessions list carries it.
using CompletedSession = models::CompletedSession;

inline constexpr std::size_t kEndedSessionsKept = 32;

// The folder's path; nothing is created.
std::filesystem::path sessions_folder_path();
// The folder, made private (0700) with its parent when missing.
Result<std::filesystem::path> sessions_folder();
// Where a round's sandbox options wait for bubblewrap to read them
// (<name>.bwrap-args in the sessions folder); its launcher removes the file
// once it is open.
inline constexpr std::string_view kSandboxOptionsEnding = ".bwrap-args";
std::filesystem::path sandbox_options_path(std::string_view session_name);
// The script a session's pane runs (<name>.launch.sh in the sessions
// folder); nothing is made.
std::filesystem::path launch_script_path(std::string_view session_name);

// The done files lie in a folder of their own inside the sessions folder,
// and each session's in a folder of that session's alone
// (done/<name>/<name>.done): an agent's sandbox may write its own folder
// there and nothing else of the sessions folder. Of the rest it sees only
// what its own program reads (its launch script and settings), read-only;
// another session's files, the transcript records and another session's
// done file are not there.
std::filesystem::path done_files_folder_path();
// The folder, made private (0700) with its parents when missing.
Result<std::filesystem::path> done_files_folder();
// One session's own done folder; nothing is made.
std::filesystem::path session_done_folder_path(std::string_view session_name);
// That folder, made private (0700) with its parents when missing.
Result<std::filesystem::path> session_done_folder(std::string_view session_name);

std::filesystem::path session_done_marker_path(std::string_view session_name);
// Whether the session's done file is there: only a regular file counts. A
// link, FIFO, device or folder in its place is refused, and said once (with
// the session's name) in the log.
bool done_marker_present(std::string_view session_name);
// Removes the done file and the session's done folder (whatever the agent
// left in it, links removed, never followed); a failure is ignored.
void remove_done_marker(std::string_view session_name);

void record_ended_session(std::string_view session_name, std::string_view reason);
// The same with the time it ended by (RFC 3339), for an end seen later.
void record_ended_session(std::string_view session_name, std::string_view reason, std::string at);
// Why a session ended that no daemon saw end: it started before this
// computer last started, or it ended while no daemon followed it.
inline constexpr std::string_view kEndedWithRestart = "restart";
inline constexpr std::string_view kEndedUnwatched = "ended-unwatched";
// A session ended because the keeper of its vault's folders ended or lost
// its mount, so nothing it wrote there could land.
inline constexpr std::string_view kEndedKeeperGone = "keeper-gone";
std::vector<CompletedSession> ended_sessions_snapshot();
// Records "signalled", then on a detached thread waits 2 seconds, kills the
// session and removes its done file.
void reap_signalled_run(std::string_view session_name);
bool session_is_done(std::string_view session_name);
bool session_completed(std::string_view session_name);
std::optional<std::string> newest_live_session(const std::vector<std::string>& names);

}  // namespace qm::agents
