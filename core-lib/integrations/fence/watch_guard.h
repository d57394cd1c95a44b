// A session whose sandbox writes the vault directly (no keeper serves it)
// is held by the daemon's watch of what it plants, and that watch ends with
// the daemon: killed, stopped or restarting, nothing moves a plant out. Such
// a session's launcher stays behind as a small guard (the launcher's
// --freeze-without-watch, round_limits_main.cpp) that holds a handle on the
// process whose watch it relies on, freezes the whole sandbox the moment
// that process ends, and thaws it once a daemon announces that its watch
// runs again: a file of the daemon's private folder, one a vault, holding
// the announcing process's id and start time (which the guard checks before
// it trusts it). A session the keeper serves is never guarded: its start
// stays as it was.
//
// What it takes of the daemon (the vault's tag, tmux, the settings and their
// language) is handed in, filled by watched_vaults.h.
//
//   limits.guard = session_guard(watched_vault(vault), paused_words_shown());  // a direct start
//   announce_watch_once_settled(watched_vault(vault));                         // a daemon's start
//   ...
//   note_watch_settled();                          // settle_round_plants, at its end
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core-lib/integrations/fence/round_limits.h"
#include "decisions/text_tables.h"

namespace qm::agents {

// What names a vault's announcement: the folder itself (its device and
// inode), however its path is written or reached (a link, a bind mount, a
// path written otherwise by the settings than by the daemon); its path
// where it cannot be looked at.
std::string watched_folder_identity(const std::filesystem::path& vault);

// A vault as its announcement knows it: its folder (for the log) and the
// tag of its folder's identity, filled by the caller (watched_vault).
struct WatchedVault {
  std::filesystem::path folder;
  std::string tag;
};

// The file where the process that watches `vault`'s sessions says so; none
// without a private folder.
std::optional<std::filesystem::path> watch_announcement_path(const WatchedVault& vault);

// This process as a guard names its watcher: "<pid>:<start ticks>".
std::optional<std::string> watcher_of_this_process();

// Writes this process into `vault`'s announcement (atomically, a new file
// renamed over the old one): the guards frozen since their watcher ended
// follow it and thaw. Logged where it cannot be written.
void announce_watch(const WatchedVault& vault);

// A daemon's start: `vault` is announced once the watch has judged what the
// sessions left running made while no daemon ran (the next
// settle_round_plants to end, which adopt_running_rounds runs), not before.
void announce_watch_once_settled(const WatchedVault& vault);
// Told by settle_round_plants as it ends (at the start and at each of the
// sweeper's passes): the announcement waiting for it, if any, is made; and
// each of this process's that another process wrote over and that names
// no running process now is made again.
void note_watch_settled();

// The words the status line of the person's own session shows while it is
// paused (no daemon runs to tell it anything): in the language given,
// short enough for an 80-column pane, "#" written as tmux shows it.
std::string waiting_words_in(const decisions::TextLocale& locale);
// What the guard reads when it shows them: a line "<tag>\t<words>" for each
// language, and "default\t<words>" in `now`, the language the settings
// name now.
std::string waiting_words_file_text(const decisions::TextLocale& now);

// What shows the person's own session's words while it waits, filled by
// the caller: the tmux program, the person's settings (which name their
// language when the words are shown; empty where there are none) and the
// language they name now.
struct PausedWordsShown {
  std::string tmux;
  std::filesystem::path settings;
  decisions::TextLocale locale;
};

// What a direct session's launcher is given to guard it (RoundLimits::Guard):
// where to read announcements (one a vault, named by the vault folder's
// identity, not the way its path is written), the process it relies on now
// (this one, which announces itself again where it announced before and
// another that has ended since wrote over it), and, where `shown` is given
// (the person's own session), the file of the words its status line shows
// while it waits (one a language, beside the announcement) with what
// `shown` names. None where no private folder can be made or this process
// cannot be named.
std::optional<RoundLimits::Guard> session_guard(const WatchedVault& vault,
                                                const std::optional<PausedWordsShown>& shown);

}  // namespace qm::agents
