#include "core-lib/integrations/fence/sandbox_ends.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/integrations/fence/vault_supervisor.h"
#include "decisions/text_rules.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/proc_files.h"
#include "platform/processes.h"

namespace qm::agents {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSandboxEndsLog = "quillmoor::integrations::agents::sandbox_ends";
// While the pane's process has not made its namespace yet, it is looked at
// again after this, twice as long each time up to the longest.
constexpr int kFirstLookMs = 5;
constexpr int kLongestLookMs = 500;

using Handle = std::shared_ptr<platform::ProcessHandle>;

struct Followed {
  std::uint64_t id = 0;
  bool asked = false;                // tmux was asked for the pane's process
  std::optional<std::int64_t> told;  // the pane's process, as tmux named it when it made the session
  Handle pane;                       // the pane's own process: the outer bubblewrap
  Handle first;                      // the first process of the sandbox's namespace
  std::uint64_t pane_started = 0;    // when each started (clock ticks after boot)
  std::uint64_t first_started = 0;
  std::int64_t ended_ns = 0;
  bool lost = false;  // its end cannot be known
  int look_ms = kFirstLookMs;
  std::chrono::steady_clock::time_point next_look{};
};

struct Ends {
  std::mutex mutex;
  std::map<std::string, Followed, std::less<>> followed;
  std::uint64_t next_id = 1;
  int wake = -1;
  bool thread_started = false;
  // The host the ends were last handed, for the thread that follows them.
  FenceHost host;
};

Ends& ends() {
  static Ends* state = new Ends;  // the thread may look while the process ends
  return *state;
}

void wake_thread(Ends& e) {
  if (e.wake < 0) return;
  const std::uint64_t one = 1;
  (void)!::write(e.wake, &one, sizeof one);
}

// The fields of /proc/<pid>/status the search needs.
struct StatusFacts {
  std::int64_t parent = 0;
  bool first_of_namespace = false;  // its id in its innermost PID namespace is 1, below ours
};

std::optional<StatusFacts> status_of(std::int64_t pid) {
  const auto text = platform::read_regular_file(fs::path("/proc") / std::to_string(pid) / "status", 64 * 1024);
  if (!text) return std::nullopt;
  StatusFacts facts;
  for (std::string_view line : decisions::split_lines(*text)) {
    if (line.starts_with("PPid:")) {
      facts.parent = base::parse_decimal_integer(base::trim(line.substr(5))).value_or(0);
    } else if (line.starts_with("NSpid:")) {
      std::vector<std::string_view> ids;
      std::string_view rest = line.substr(6);
      while (!rest.empty()) {
        rest = base::trim(rest);
        const auto gap = rest.find_first_of(" \t");
        ids.push_back(rest.substr(0, gap));
        rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap);
      }
      facts.first_of_namespace = ids.size() >= 2 && ids.back() == "1";
    }
  }
  return facts;
}

// The children of `pid`, as the kernel lists them, or from every process's
// parent where it lists none.
std::vector<std::int64_t> children_of(std::int64_t pid) {
  std::vector<std::int64_t> out;
  const std::string self = std::to_string(pid);
  if (const auto listed =
          platform::read_regular_file(fs::path("/proc") / self / "task" / self / "children", 1024 * 1024)) {
    std::string_view rest = *listed;
    while (!rest.empty()) {
      rest = base::trim(rest);
      const auto gap = rest.find(' ');
      if (const auto child = base::parse_decimal_integer(rest.substr(0, gap))) out.push_back(*child);
      rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap);
    }
    return out;
  }
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto other = base::parse_decimal_integer(it->path().filename().string());
    if (!other) continue;
    if (const auto facts = status_of(*other); facts && facts->parent == pid) out.push_back(*other);
  }
  return out;
}

// The first process of a namespace made by `parent` (a child of it), held
// by a handle taken while it was still that process's child: a later process
// given its id is never taken for it.
Handle first_of_namespace_below(std::int64_t parent, const std::function<bool()>& parent_still_there) {
  for (const std::int64_t child : children_of(parent)) {
    const auto before = status_of(child);
    if (!before || !before->first_of_namespace) continue;
    auto handle = platform::ProcessHandle::open(child);
    if (!handle) continue;
    const auto after = status_of(child);
    if (!after || after->parent != parent || !after->first_of_namespace || !parent_still_there()) continue;
    return std::make_shared<platform::ProcessHandle>(std::move(*handle));
  }
  return nullptr;
}

// The first process of the namespace the pane's process made, or, where the
// pane's process guards its session (a launcher that stays), the one its
// child made.
Handle first_of_sandbox(const platform::ProcessHandle& pane) {
  if (Handle first = first_of_namespace_below(pane.pid(), [&] { return !pane.has_exited(); })) return first;
  for (const std::int64_t child : children_of(pane.pid())) {
    const auto still_its_child = [&] {
      const auto now = status_of(child);
      return now && now->parent == pane.pid() && !pane.has_exited();
    };
    if (Handle first = first_of_namespace_below(child, still_its_child)) return first;
  }
  return nullptr;
}

// A handle on the pane's process, where tmux names the same one before and
// after it was taken (so that no later process of that id is held). One
// named when the session was made is taken as it is: a later process given
// its id was started after the pane's process ended, so after every process
// of its sandbox, and so ends later than they did.
Handle pane_handle(const std::string& session, std::optional<std::int64_t> told, const FenceHost& host) {
  if (told) {
    auto handle = platform::ProcessHandle::open(*told);
    return handle ? std::make_shared<platform::ProcessHandle>(std::move(*handle)) : nullptr;
  }
  const auto pid = host.only_pane_process(session);
  if (!pid) return nullptr;
  auto handle = platform::ProcessHandle::open(*pid);
  if (!handle || host.only_pane_process(session) != pid) return nullptr;
  return std::make_shared<platform::ProcessHandle>(std::move(*handle));
}

// A process as a record names it: its id and when it started.
struct RecordedProcess {
  std::int64_t pid = 0;
  std::uint64_t started = 0;
};

std::uint64_t started_of(std::int64_t pid) {
  const auto stat = platform::read_proc_stat(pid);
  return stat ? stat->started : 0;
}

// The record of a sandbox, kept while any process of it may run, so that a
// later daemon ends one its session no longer holds, and lists as ended one
// that went with the computer's restart. In the daemon's private folder,
// which no sandbox sees and which a restart keeps.
fs::path record_path(std::string_view session, const FenceHost& host) {
  return sandbox_records_folder(host) / (std::string(session) + std::string(kSandboxRecordEnding));
}

void write_record(const std::string& session, const Followed& f, const FenceHost& host) {
  auto folder = host.sessions_folder();
  if (!folder) return;
  std::error_code ec;
  if (auto made = platform::make_private_folders(sandbox_records_folder(host)); !made) {
    log::warn(kSandboxEndsLog, "sandbox ends: the record of {}'s sandbox cannot be kept: {}", session,
              made.error().display());
    return;
  }
  std::string text = fmt::format("daemon {} {}\n", ::getpid(), started_of(::getpid()));
  if (f.pane) text += fmt::format("pane {} {}\n", f.pane->pid(), f.pane_started);
  if (f.first) text += fmt::format("first {} {}\n", f.first->pid(), f.first_started);
  const fs::path path = record_path(session, host);
  const fs::path part = path.string() + ".part";
  fs::remove(part, ec);
  if (auto written = platform::write_new_private_file(part, text); !written) {
    log::warn(kSandboxEndsLog, "sandbox ends: the record of {}'s sandbox cannot be kept: {}", session,
              written.error().display());
    return;
  }
  if (auto moved = platform::rename_path(part, path); !moved) fs::remove(part, ec);
}

void remove_record(std::string_view session, const FenceHost& host) {
  std::error_code ec;
  fs::remove(record_path(session, host), ec);
}

// Looks again at one followed session whose end is not known yet. The
// state's lock is held.// Looks again at one followed session whose end is not known yet. The
// state's lock is held.
void look_at(const std::string& session, Followed& f, std::chrono::steady_clock::time_point now,
             const FenceHost& host) {
  if (f.first) {
    if (!f.first->has_exited()) return;
    // Not from the coarse clock a file system stamps by: its stamps may run
    // ahead of that one by more than a tick, and a plant made just before
    // the end would read as made after it.
    f.ended_ns = platform::latest_file_stamp_ns();
    f.first.reset();
    f.pane.reset();
    remove_record(session, host);
    return;
  }
  if (!f.pane || now < f.next_look) return;
  // Looked at before the search: a pane that had ended by then has no
  // namespace to be found later.
  const bool pane_ended = f.pane->has_exited();
  if ((f.first = first_of_sandbox(*f.pane))) {
    f.first_started = started_of(f.first->pid());
    // Ended even now: every process of it was gone by this reading.
    if (f.first->has_exited() || f.first_started == 0)
      look_at(session, f, now, host);
    else
      write_record(session, f, host);
    return;
  }
  if (pane_ended) {
    // Its sandbox ends with it, before or after it was made.
    remove_record(session, host);
    f.lost = true;
    f.pane.reset();
    log::info(kSandboxEndsLog, "sandbox ends: {} ended before its sandbox was found: when is not known", session);
    return;
  }
  f.next_look = now + std::chrono::milliseconds(f.look_ms);
  f.look_ms = std::min(f.look_ms * 2, kLongestLookMs);
}

[[noreturn]] void follow_ends() {
  Ends& e = ends();
  for (;;) {
    struct ToAsk {
      std::string session;
      std::uint64_t id;
      std::optional<std::int64_t> told;
    };
    std::vector<ToAsk> to_ask;
    std::vector<Handle> held;  // kept open while polled, whoever forgets them meanwhile
    std::vector<pollfd> fds{{e.wake, POLLIN, 0}};
    std::optional<std::chrono::steady_clock::time_point> next_look;
    FenceHost host;
    {
      std::lock_guard lock(e.mutex);
      host = e.host;
      for (const auto& [session, f] : e.followed) {
        if (f.ended_ns != 0 || f.lost) continue;
        if (!f.asked) {
          to_ask.push_back({session, f.id, f.told});
        } else if (f.first) {
          held.push_back(f.first);
          fds.push_back({f.first->fd(), POLLIN, 0});
        } else if (f.pane) {
          next_look = next_look ? std::min(*next_look, f.next_look) : f.next_look;
        }
      }
    }
    if (!to_ask.empty()) {
      for (const auto& [session, id, told] : to_ask) {
        Handle pane = pane_handle(session, told, host);
        std::lock_guard lock(e.mutex);
        const auto it = e.followed.find(session);
        if (it == e.followed.end() || it->second.id != id) continue;
        it->second.asked = true;
        it->second.pane = std::move(pane);
        if (it->second.pane) {
          it->second.pane_started = started_of(it->second.pane->pid());
          write_record(session, it->second, host);
        } else {
          it->second.lost = true;
          log::info(kSandboxEndsLog, "sandbox ends: the sandbox of {} cannot be followed: when it ends is not known",
                    session);
        }
      }
      continue;
    }
    int timeout = -1;
    if (next_look) {
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(*next_look - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, kLongestLookMs));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      log::error(kSandboxEndsLog, "sandbox ends: cannot wait for the sandboxes' ends: {}", errno);
      std::this_thread::sleep_for(std::chrono::milliseconds(kLongestLookMs));
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      (void)!::read(e.wake, &count, sizeof count);
    }
    std::lock_guard lock(e.mutex);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [session, f] : e.followed)
      if (f.ended_ns == 0 && !f.lost) look_at(session, f, now, e.host);
  }
}

}  // namespace

void follow_sandbox_end(std::string_view session, const FenceHost& host, std::optional<std::int64_t> pane_process) {
  if (!host.own_session(session)) return;
  Ends& e = ends();
  std::lock_guard lock(e.mutex);
  e.host = host;
  if (e.followed.contains(session)) return;
  if (!e.thread_started) {
    e.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (e.wake < 0) {
      log::error(kSandboxEndsLog, "sandbox ends: no event for the thread that follows them: {}", errno);
      return;
    }
    std::thread(follow_ends).detach();
    e.thread_started = true;
  }
  Followed f;
  f.id = e.next_id++;
  f.told = pane_process;
  e.followed.emplace(std::string(session), std::move(f));
  wake_thread(e);
}

std::optional<std::int64_t> sandbox_end_ns(std::string_view session) {
  Ends& e = ends();
  std::lock_guard lock(e.mutex);
  const auto it = e.followed.find(session);
  if (it == e.followed.end()) return std::nullopt;
  Followed& f = it->second;
  // Ended before the thread looked: read now, which is later still.
  if (f.ended_ns == 0 && f.first) look_at(it->first, f, std::chrono::steady_clock::now(), e.host);
  if (f.ended_ns == 0) return std::nullopt;
  return f.ended_ns;
}

bool sandbox_end_followed(std::string_view session) {
  Ends& e = ends();
  std::lock_guard lock(e.mutex);
  const auto it = e.followed.find(session);
  return it != e.followed.end() && (it->second.first || it->second.ended_ns != 0);
}

void forget_sandbox_end(std::string_view session) {
  Ends& e = ends();
  std::lock_guard lock(e.mutex);
  if (const auto it = e.followed.find(session); it != e.followed.end()) e.followed.erase(it);
  wake_thread(e);
}

void forget_sandbox_ends() {
  Ends& e = ends();
  std::lock_guard lock(e.mutex);
  e.followed.clear();
  wake_thread(e);
}

fs::path sandbox_records_folder(const FenceHost& host) {
  // The temporary folder the sessions folder lies in may be cleared at boot.
  if (auto folder = platform::daemon_private_folder()) return *folder / "sandboxes";
  return host.sessions_folder_path() / "sandboxes";
}

namespace {

struct SandboxRecord {
  RecordedProcess daemon, pane, first;
};

std::optional<SandboxRecord> read_record(const fs::path& path) {
  const auto text = platform::read_regular_file_not_through_link(path, 4096);
  if (!text) return std::nullopt;
  SandboxRecord r;
  for (std::string_view line : decisions::split_lines(*text)) {
    const auto first_gap = line.find(' ');
    const auto second_gap = first_gap == std::string_view::npos ? first_gap : line.find(' ', first_gap + 1);
    if (second_gap == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, first_gap);
    const auto pid = base::parse_decimal_integer(line.substr(first_gap + 1, second_gap - first_gap - 1));
    const auto started = base::parse_decimal_integer(line.substr(second_gap + 1));
    if (!pid || *pid <= 1 || !started || *started < 0) continue;
    const RecordedProcess named{*pid, static_cast<std::uint64_t>(*started)};
    if (key == "daemon") r.daemon = named;
    if (key == "pane") r.pane = named;
    if (key == "first") r.first = named;
  }
  return r;
}

// A handle on the process the record names, where that process still runs
// (a later one given its id started later).
std::optional<platform::ProcessHandle> still_running(const RecordedProcess& named) {
  if (named.pid <= 1 || named.started == 0) return std::nullopt;
  auto handle = platform::ProcessHandle::open(named.pid);
  // One that has ended and waits to be reaped runs no more.
  if (!handle || started_of(named.pid) != named.started || handle->has_exited()) return std::nullopt;
  return std::move(*handle);
}

// When this computer last started (Unix seconds), from the kernel's own
// count; none where it cannot be read.
std::optional<std::int64_t> boot_secs() {
  const auto text = platform::read_regular_file("/proc/stat", 1 << 20);
  if (!text) return std::nullopt;
  for (std::string_view line : decisions::split_lines(*text))
    if (line.starts_with("btime ")) return base::parse_decimal_integer(base::trim(line.substr(6)));
  return std::nullopt;
}

// A session whose sandbox ended with no daemon to see it is told as ended
// in the sessions list: with the computer's restart (it started before the
// computer did; it had ended by the time the computer came up), else by
// the time this daemon found it gone.
void record_unseen_end(const std::string& session, const FenceHost& host) {
  // Every session's name ends in the second it started at.
  const auto started = base::parse_decimal_integer(std::string_view(session).substr(session.rfind('-') + 1));
  const auto boot = boot_secs();
  if (started && boot && *started < *boot) {
    host.record_ended(session, SessionEndedBy::restart, base::utc_seconds_text(*boot));
    log::info(kSandboxEndsLog, "sandbox ends: {} ended with the computer's restart", session);
    return;
  }
  // Its supervisor gone first, it ended with it, as the tending of a
  // daemon that saw it would have told.
  if (supervisor_hung_up_first(session, host)) {
    host.record_ended(session, SessionEndedBy::keeper_gone, std::nullopt);
    log::error(kSandboxEndsLog,
               "sandbox ends: the supervisor of the calls of session {} ended before its sandbox while no daemon "
               "followed it: the session ended with it, so nothing it wrote in the vault went unjudged",
               session);
    return;
  }
  host.record_ended(session, SessionEndedBy::unwatched, std::nullopt);
  log::info(kSandboxEndsLog, "sandbox ends: {} ended while no daemon followed it", session);
}

// Waits a little for the process to end.
bool ends_within(const platform::ProcessHandle& process, int ms) {
  struct pollfd fd = {process.fd(), POLLIN, 0};
  return process.has_exited() || (::poll(&fd, 1, ms) > 0 && process.has_exited());
}

}  // namespace

std::size_t end_sandboxes_outliving_their_sessions(const std::vector<SessionPane>& panes, const FenceHost& host) {
  std::size_t ended = 0;
  // Where an earlier build kept them too, in the sessions folder.
  std::vector<fs::path> records;
  for (const fs::path& folder : {sandbox_records_folder(host), host.sessions_folder_path() / "sandboxes"}) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (std::find(records.begin(), records.end(), it->path()) == records.end()) records.push_back(it->path());
  }
  for (const fs::path& path : records) {
    const std::string file = path.filename().string();
    if (!file.ends_with(kSandboxRecordEnding)) continue;
    const std::string session = file.substr(0, file.size() - kSandboxRecordEnding.size());
    if (!host.own_session(session) || !host.of_this_vault(session)) continue;
    const auto record = read_record(path);
    if (!record) continue;
    // Its daemon still runs (this one, or one ending): it follows its own.
    if (still_running(record->daemon)) continue;
    const auto pane = still_running(record->pane);
    const bool held = pane && std::any_of(panes.begin(), panes.end(), [&](const SessionPane& p) {
                        return p.session == session && p.pid == record->pane.pid;
                      });
    if (held) {
      // A live session's: followed by this daemon from now on.
      follow_sandbox_end(session, host, record->pane.pid);
      continue;
    }
    auto first = still_running(record->first);
    if (first || pane) {
      // Its first process's end is the end of every process of the
      // namespace; the pane's (where it outlived its session) closes what
      // binds the sandbox to it.
      if (first) (void)first->send_signal(SIGKILL);
      if (pane) (void)pane->send_signal(SIGKILL);
      const bool gone = (!first || ends_within(*first, 2000)) && (!pane || ends_within(*pane, 2000));
      log::warn(kSandboxEndsLog, "sandbox ends: the sandbox of {} outlived its session{}: {}", session,
                first ? fmt::format(" (its first process {})", record->first.pid) : std::string(),
                gone ? "ended" : "it does not end");
      if (!gone) continue;
      ++ended;
    } else {
      record_unseen_end(session, host);
    }
    std::error_code gone_ec;
    fs::remove(path, gone_ec);
  }
  return ended;
}

}  // namespace qm::agents
