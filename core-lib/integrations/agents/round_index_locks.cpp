#include "core-lib/integrations/agents/round_index_locks.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/session_names.h"
#include "base/log.h"
#include "base/sqlite_db.h"
#include "platform/lock_holders.h"
#include "platform/proc_files.h"
#include "platform/processes.h"

namespace qm::agents {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRoundIndexLocksLog = "quillmoor::integrations::agents::round_index_locks";

// SQLite's locks in a database's -shm file: the writer's (120), the
// checkpoint's (121) and the recovery's (122) bytes. A reader takes them
// for a moment at most; one held past the busy wait is kept on purpose.
constexpr std::uint64_t kWriterLockByte = 120, kRecoveryLockByte = 122;
// How long the holders of a round that was ended may take to go, before
// they are killed outright, and how long that may take.
constexpr auto kHoldersGoWait = std::chrono::seconds(15);
constexpr auto kKilledGoWait = std::chrono::seconds(5);
// A round's sandbox is never deeper below its pane's process than this.
constexpr int kMostAncestors = 64;

std::optional<std::int64_t> parent_of(std::int64_t pid) {
  auto stat = platform::read_proc_stat(pid);
  if (!stat) return std::nullopt;
  return stat->parent;
}

std::string pid_namespace(std::string_view pid) {
  std::error_code ec;
  const fs::path link = fs::read_symlink(fs::path("/proc") / std::string(pid) / "ns" / "pid", ec);
  return ec ? std::string() : link.string();
}

// The round whose sandbox `pid` runs in: the process lives in a process
// namespace other than the daemon's (a round's sandbox has its own) and
// descends from the process of a round's pane, which became the sandbox.
// The person's own sessions are never rounds.
std::optional<std::string> round_of(std::int64_t pid, const std::vector<SessionPane>& panes) {
  const std::string own = pid_namespace("self"), theirs = pid_namespace(std::to_string(pid));
  if (own.empty() || theirs.empty() || own == theirs) return std::nullopt;
  std::int64_t at = pid;
  for (int step = 0; step < kMostAncestors && at > 1; ++step) {
    for (const SessionPane& pane : panes)
      if (pane.pid == at && !is_interactive_session_name(pane.session)) return pane.session;
    const auto parent = parent_of(at);
    if (!parent) return std::nullopt;
    at = *parent;
  }
  return std::nullopt;
}

bool all_gone(const std::vector<platform::ProcessHandle>& holders, std::chrono::steady_clock::duration limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool gone = true;
    for (const platform::ProcessHandle& h : holders) gone = gone && h.has_exited();
    if (gone) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

bool end_rounds_holding_index_locks(const fs::path& database) {
  constexpr std::size_t kShm = 2;
  const std::vector<fs::path> files = {database, database.string() + "-wal", database.string() + "-shm"};
  const std::int64_t self = ::getpid();
  std::vector<platform::HeldLock> standing;
  for (const platform::HeldLock& held : platform::locks_held_on(files))
    if (held.pid != self && (held.write || (held.file == kShm && held.overlaps(kWriterLockByte, kRecoveryLockByte))))
      standing.push_back(held);
  if (standing.empty()) return false;
  auto panes = list_round_session_panes();
  if (!panes) {
    log::warn(kRoundIndexLocksLog, "A lock on {} outlasted the wait, and the rounds could not be listed: {}",
              database.filename().string(), panes.error().display());
    return false;
  }

  // Each holder's handle is taken before its round is judged, so that the
  // process judged is the one waited for and, at need, killed.
  std::map<std::string, std::vector<platform::ProcessHandle>> rounds;
  bool others = false;
  for (const platform::HeldLock& held : standing) {
    auto handle = platform::ProcessHandle::open(held.pid);
    if (!handle) continue;  // gone already
    const auto round = round_of(held.pid, *panes);
    if (!round) {
      others = true;
      log::warn(kRoundIndexLocksLog, "Process {}, which is no round's, holds a lock on {} past the wait: left alone",
                held.pid, files[held.file].filename().string());
      continue;
    }
    log::warn(kRoundIndexLocksLog,
              "Round {} held a{} lock on {} (process {}) past the index writers' wait: ending the round and its "
              "sandbox",
              *round, held.ofd ? "n open-file" : "", files[held.file].filename().string(), held.pid);
    rounds[*round].push_back(std::move(*handle));
  }
  bool freed = !rounds.empty();
  for (auto& [round, holders] : rounds) {
    record_ended_session(round, "index-lock");
    if (auto killed = kill_tmux_session(round); !killed)
      log::warn(kRoundIndexLocksLog, "Could not end round {}: {}", round, killed.error().display());
    if (all_gone(holders, kHoldersGoWait)) {
      log::info(kRoundIndexLocksLog, "Round {} ended; the index is written again", round);
      continue;
    }
    // Only processes found inside the round's sandbox are killed here.
    for (const platform::ProcessHandle& h : holders) (void)h.send_signal(SIGKILL);
    if (!all_gone(holders, kKilledGoWait)) {
      log::warn(kRoundIndexLocksLog, "The processes of round {} that held the index's lock did not end", round);
      freed = false;
    }
  }
  return freed && !others;
}

void install_round_index_lock_breaker() { base::sqlite::set_overdue_lock_hook(end_rounds_holding_index_locks); }

}  // namespace qm::agents
