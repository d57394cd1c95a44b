// When the sandbox of each agent session ended: the moment after which
// nothing it runs can make anything more.
//
// Every process of a session's sandbox lives in the PID namespace that its
// launcher makes for it (bubblewrap's own lies inside), whose first process
// is the launcher's child; the launcher, which waits for it, is the pane's
// process, or, for a session that writes the vault directly, the child of
// the guard that is. The kernel lets that first process end only once every
// other process of the namespace is gone (it kills them all as it dies,
// and it dies with the pane's process: round_limits_main.cpp), and nothing
// inside can leave the namespace, whatever descriptor it closes, session or
// process group it makes, or parent it escapes. A handle on that first
// process (a pidfd), polled on a thread of its own, tells when the last
// process of the sandbox ended. Where it cannot be had (the session has
// more panes than its own, its process ended before it was found) the end
// stays unknown.
//
//   follow_sandbox_end(session, pane_pid);       // once its tmux session is made
//   if (auto end = sandbox_end_ns(session)) ...   // every process of it gone by then
//   forget_sandbox_end(session);                 // its record settled
//
// While any process of a followed sandbox may run, a record of it (the
// daemon that follows it, its pane's process and its first process, each
// with its start) lies in the daemon's private folder, which no sandbox
// sees and the computer's restart keeps (the temporary folder may not
// outlast it); it goes once the sandbox's end is seen. A daemon at its
// start ends every sandbox of its vault an earlier daemon recorded whose
// session no longer holds it, follows those a live session still does, and
// lists as ended those gone unseen, with the restart where they went with
// it (end_sandboxes_outliving_their_sessions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core-lib/integrations/fence/fence_host.h"

namespace qm::agents {

// Follows the end of the sandbox that the only pane of the tmux session
// `session` runs, from now on; nothing where it is followed already.
// `pane_process` is the pane's process as tmux named it when it made the
// session; without it tmux is asked, on the thread that follows, so it
// returns at once either way. What it asks of tmux and the sessions list,
// it asks `host`.
void follow_sandbox_end(std::string_view session, const FenceHost& host,
                        std::optional<std::int64_t> pane_process = std::nullopt);

// When every process of the session's sandbox was gone, read a little
// after that moment (never before it) from the latest time a file system
// may have stamped by then (platform::latest_file_stamp_ns): whatever its
// processes made is born at or before it. None while any may run, or where
// that is not known.
std::optional<std::int64_t> sandbox_end_ns(std::string_view session);

// Whether the end of the session's sandbox is known when it comes: its
// first process was found (or it has ended since). For tests.
bool sandbox_end_followed(std::string_view session);

// Stops following the session (a new session of the name is followed anew).
void forget_sandbox_end(std::string_view session);
// Stops following every session, as a daemon that ended would (their
// records stay, for the next daemon).
void forget_sandbox_ends();

// Where the records lie (<session>.sandbox each).
inline constexpr std::string_view kSandboxRecordEnding = ".sandbox";
std::filesystem::path sandbox_records_folder(const FenceHost& host);
// Ends, and logs, each sandbox of this vault recorded by a daemon that no
// longer runs whose session (of `panes`, this vault's as tmux lists them)
// no longer runs its pane's process; follows the rest. How many it ended.
std::size_t end_sandboxes_outliving_their_sessions(const std::vector<SessionPane>& panes, const FenceHost& host);

}  // namespace qm::agents
