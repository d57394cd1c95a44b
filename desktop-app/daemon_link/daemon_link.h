// The desktop application's side of the link to the open vault's daemon:
// adopt a daemon that already answers for the vault (or replace one of
// another build), else start the daemon program beside the application with
// the vault's settings folder and wait until it answers; stop what this copy
// holds; and the small operations on `daemon::Owned` that the watchdog, the
// banner and the daemon screen use.
//
//   daemon::Owned& owned = app.owned;
//   std::lock_guard start(owned.start_lock);        // commands wait, others try
//   auto facts = ensure_daemon(owned);              // first-run facts, or the error text
//   ...
//   stop_daemon_on_quit(owned);                     // the started one; an adopted one runs on
//
// Rules a caller must know:
// - Every call blocks (HTTP probes of at most 5 s, the start wait of 60
//   rounds of 500 ms, stops of at most 3 s). Callers of ensure_daemon and of
//   the stops hold `start_lock`; the other fields' locks are taken only to
//   read or replace a value.
// - Only a process whose executable is one of the daemon's file names is ever
//   signalled by process id; a started child is stopped through its handle.
// - Every line is written to the application log under "daemon" (the folder
//   rename under "vault", the log roll under "log").
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/dispatch/app_context.h"
#include "platform/error.h"

namespace qm::desktop {

// ---- Owned ----

// The start lock taken without waiting; an empty lock when another holder
// has it.
std::unique_lock<std::mutex> try_start_lock(daemon::Owned& owned);
void record_daemon_restart(daemon::Owned& owned, std::uint64_t unix_secs);
// Clears the pause, then the restart history and the last start error.
void clear_daemon_restarts(daemon::Owned& owned);
void set_daemon_flag(daemon::Owned& owned, bool stopped_on_purpose);
bool daemon_flag(daemon::Owned& owned);
std::optional<std::uint64_t> daemon_paused_since(daemon::Owned& owned);
std::optional<std::string> daemon_last_start_error(daemon::Owned& owned);

struct OwnedPid {
  bool running = false;
  std::uint32_t pid = 0;
};
// The started daemon while it has not exited.
OwnedPid owned_daemon_pid(daemon::Owned& owned);
// The started daemon runs, else whether an adopted one is held.
bool daemon_is_ours(daemon::Owned& owned);

// ---- The link ----

// How long the link waits; tests shorten it. `own_build` is this program's
// build commit, compared with an answering daemon's.
struct LinkTiming {
  std::chrono::milliseconds start_poll{500};
  int start_rounds = 60;
  std::chrono::milliseconds stop_poll{100};
  std::chrono::milliseconds stop_limit{3000};
};
struct LinkOptions {
  LinkTiming timing;
  std::string own_build;  // empty: the build's own commit
};

inline constexpr std::uint64_t kDaemonLogRollBytes = 33554432;  // 32 MiB

// The first-run facts of the vault once its daemon answers (adopted or
// started), or the error text.
qm::Result<FirstRunFacts> ensure_daemon(daemon::Owned& owned, const LinkOptions& options = {});

// Stops the daemon this copy started (its speech engine and converter
// children first), else the adopted one; logs what it did.
void stop_owned_daemon(daemon::Owned& owned, const LinkTiming& timing = {});
// The quit of the application: stops the daemon this copy started and
// leaves an adopted one running (it serves the vault for whoever runs next;
// it ends by itself with the copy that started it).
void stop_daemon_on_quit(daemon::Owned& owned, const LinkTiming& timing = {});
// Ends the daemon's "vudu" and "ffmpeg" children.
void stop_daemon_children(std::uint32_t pid);
// Stops a daemon known only by its id, after checking that the process still
// runs one of the daemon's programs.
void stop_adopted_daemon(std::uint32_t pid, const LinkTiming& timing = {});

// "tallyfernd", "quillmoor-daemon" or "quillmoor_daemon", in any ASCII case, or one of them
// followed by ".old-" and digits (a program an update replaced).
bool is_daemon_image_name(std::string_view name);

// Whether a daemon of build `daemon_build` may serve this program of build
// `own`: unknown or empty builds pass, "unknown" on either side passes, else
// the shorter must begin the longer, ignoring ASCII case.
bool daemon_build_matches(std::string_view own, std::optional<std::string_view> daemon_build);

// The pid an answering daemon's /status reply names, when it is a whole
// number below 2^32.
std::optional<std::uint32_t> status_pid(const json::Value& status);

// The watchdog's probe: the vault's daemon has a port file and answers
// GET /status within 5 s.
bool daemon_answers();

// Answered true with the number of running round sessions, when the daemon
// gives its sessions reply (a refusal is no answer). The first run's step
// sessions (named from kFirstRunStepPrefix) are the person's, not rounds.
inline constexpr std::string_view kFirstRunStepPrefix = "tf-setup-";
struct DreamerSessions {
  bool answered = false;
  std::size_t count = 0;
};
DreamerSessions dreamer_sessions();

// The names of a sessions reply's list, or none when one of them is not a
// name.
std::vector<std::string> round_session_names(const std::vector<json::Value>& sessions);

}  // namespace qm::desktop
