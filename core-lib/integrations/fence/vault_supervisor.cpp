#include "core-lib/integrations/fence/vault_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "base/log.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "core-lib/integrations/fence/helper_tending.h"
#include "core-lib/integrations/fence/round_launcher.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/proc_files.h"
#include "platform/processes.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVaultSupervisorLog = "quillmoor::integrations::agents::vault_supervisor";
constexpr auto kProbeLimit = std::chrono::seconds(20);

// How the person lets the agents write again where neither can hold them.
constexpr std::string_view kHowToLetThemWrite =
    "agents cannot write the notes until /dev/fuse is open to this user with fusermount3 installed (Debian's "
    "fuse3), or the kernel lets a program supervise another's system calls (seccomp user notification, Linux 5.14 "
    "or later, not refused by the container or security policy)";

HelperProgram& supervisor_program() {
  static HelperProgram program(kVaultSupervisorProgram, HelperProgram::None::beside);
  return program;
}

struct SupervisorSetting {
  std::mutex lock;
  bool probed = false;
  std::optional<std::string> why_not;
  bool unjudged = false;
  std::set<std::string, std::less<>> supervised;
};
SupervisorSetting& supervisor_setting() {
  static SupervisorSetting setting;
  return setting;
}

std::optional<std::string> probe_supervisor(const std::optional<fs::path>& program) {
  if (!program) return std::string(kVaultSupervisorProgram) + " is not beside the daemon";
  platform::SpawnOptions options;
  options.program = *program;
  options.args = {"--probe"};
  options.out = platform::Stdio::null;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, kProbeLimit);
  if (run && run->status.success()) return std::nullopt;
  std::string said = run ? run->err : run.error().display();
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  return said.empty() ? std::string("the supervisor's probe failed") : said;
}

// The roots the plan's writable folders are judged below: the vault, and
// the outermost of those outside it.
std::vector<fs::path> supervised_roots(const platform::SandboxPlan& plan, const fs::path& vault) {
  std::vector<fs::path> roots;
  for (const fs::path& folder : plan.writable) {
    const auto root = keeper_root_of(folder, vault, plan.writable);
    if (root && std::find(roots.begin(), roots.end(), *root) == roots.end()) roots.push_back(*root);
  }
  return roots;
}

void note_held(const std::string& text, const fs::path& vault) {
  if (!note_vault_keeping(text)) return;
  if (text.starts_with("supervisor"))
    log::info(kVaultSupervisorLog,
              "agents write {} under the supervisor of their system calls ({}): what would make a repository or "
              "plant an entry the person's tools load is refused before it exists",
              vault.string(), text.substr(std::string_view("supervisor: ").size()));
  else
    log::error(kVaultSupervisorLog, "agents get {} read-only ({})", vault.string(),
               text.substr(std::string_view("read-only: ").size()));
}

}  // namespace

std::optional<fs::path> vault_supervisor_program() { return supervisor_program().get(); }

void set_vault_supervisor_program(std::optional<fs::path> program) {
  SupervisorSetting& setting = supervisor_setting();
  std::lock_guard hold(setting.lock);
  supervisor_program().set(std::move(program));
  setting.probed = false;
}

std::optional<std::string> why_no_supervisor() {
  SupervisorSetting& setting = supervisor_setting();
  {
    std::lock_guard hold(setting.lock);
    if (setting.probed) return setting.why_not;
  }
  auto why = probe_supervisor(vault_supervisor_program());
  std::lock_guard hold(setting.lock);
  setting.probed = true;
  setting.why_not = why;
  return why;
}

void set_unjudged_writes_for_tests(bool unjudged) {
  SupervisorSetting& setting = supervisor_setting();
  std::lock_guard hold(setting.lock);
  setting.unjudged = unjudged;
}

VaultWrites hold_vault_writes(platform::SandboxPlan& plan, const fs::path& vault, bool persons_session,
                              const FenceHost& host) {
  bool unjudged = false;
  {
    SupervisorSetting& setting = supervisor_setting();
    std::lock_guard hold(setting.lock);
    unjudged = setting.unjudged;
  }
  if (unjudged)
    return keep_writable_folders(plan, vault, persons_session, host) ? VaultWrites::keeper : VaultWrites::unjudged;
  std::string no_keeper;
  if (keep_writable_folders(plan, vault, persons_session, host, &no_keeper)) return VaultWrites::keeper;
  const fs::path real_vault = real_path_of(vault);
  const auto no_supervisor = why_no_supervisor();
  const auto program = vault_supervisor_program();
  if (!no_supervisor && program) {
    // The sandbox's first program is the supervisor's own.
    plan.shown.push_back(*program);
    note_held("supervisor: " + no_keeper, real_vault);
    return VaultWrites::supervisor;
  }
  // Nothing can judge what they make: they make nothing there (bound
  // read-only over themselves, the plan's other rules still hold).
  plan.read_only.insert(plan.read_only.end(), plan.writable.begin(), plan.writable.end());
  plan.served_from.clear();
  note_held("read-only: " + no_keeper + ", and " + no_supervisor.value_or("no supervisor") + "; " +
                std::string(kHowToLetThemWrite),
            real_vault);
  return VaultWrites::read_only;
}

namespace {

// ---- The supervisors of the sessions this process started, tended as the
// keepers are: each is found once (the process below its session's pane
// that runs the supervisor's program outside the sandbox) and held by a
// pidfd, beside one of the pane's first process, which its sandbox ends
// with. One that is stopped (its /proc state) is seen within a tend, the
// session told in its status line, and let go on; stopped again and again
// it is killed. One that ends before its pane's process did ended whatever
// ended it, and its sandbox with it (the round's launcher holds the pipe
// only it writes, and says in the session's end record that it hung up,
// for a look that comes after both ends): said in the log with the
// session's name and as the session's reason in the sessions listing, and
// the session ended whole.

namespace supervisors {

// How many tends a session's supervisor is looked for before it is taken
// for one that never started (its start failed, or it ended at once).
constexpr int kFindTends = 20;

struct TendedSupervisor : TendedHelper {
  std::string session;
  fs::path end_record;
  // The record made fresh at the session's start, held open (and share-
  // locked, as its launcher holds it) until its end is settled: what it
  // says is this session's launcher's alone, and no sweep removes it
  // before it is read.
  platform::Fd record;
  platform::Fd pane;  // the pane's first process
  int tends = 0;
  std::string keeping_before;  // vault_keeping_text before it was stopped
};

struct SupervisorTending {
  std::mutex lock;
  std::vector<TendedSupervisor> sessions;
  FenceHost host;  // the one last handed in, for the thread
  std::optional<std::jthread> thread;
  std::condition_variable_any woken;
};
SupervisorTending& supervisor_tending() {
  // Never destroyed: its thread may look at it until the process ends.
  static SupervisorTending* state = new SupervisorTending;
  return *state;
}

platform::Fd pidfd_of(std::int64_t pid) {
  return platform::Fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
}

// The supervisor below the pane's first process `pane`, held: the process
// that runs its program with the outer form's arguments.
bool find_supervisor(TendedSupervisor& t, std::int64_t pane) {
  const auto program = vault_supervisor_program();
  if (!program) return false;
  const fs::path real = real_path_of(*program);
  std::unordered_set<std::int64_t> below = platform::descendants_of(pane);
  below.insert(pane);
  const auto found = platform::process_snapshot(
      [&](std::int64_t pid, const std::optional<fs::path>& exe) { return below.contains(pid) && exe && *exe == real; });
  for (const platform::ProcessFacts& f : found) {
    if (f.cmdline.size() < 2 || (f.cmdline[1] != "--round" && f.cmdline[1] != "--person")) continue;
    const auto before = platform::read_proc_stat(f.pid);
    platform::Fd held = pidfd_of(f.pid);
    const auto after = platform::read_proc_stat(f.pid);
    // The handle is of the process looked at, not of a later one given its id.
    if (!held || !before || !after || before->started != after->started) continue;
    platform::Fd pane_held = pidfd_of(pane);
    if (!pane_held) return false;
    t.pid = static_cast<pid_t>(f.pid);
    t.pidfd = std::move(held);
    t.pane = std::move(pane_held);
    return true;
  }
  return false;
}

// Whether the end record open at `record` says the supervisor hung up
// before the sandbox ended.
bool says_hung_up(int record) {
  char said[256];
  const ssize_t got = ::pread(record, said, sizeof said, 0);
  return got > 0 && std::string_view(said, static_cast<std::size_t>(got)).starts_with(launcher::kSupervisorHungUp);
}

// Whether the session's launcher said its supervisor hung up before the
// sandbox ended.
bool hung_up(const TendedSupervisor& t) { return t.record && says_hung_up(t.record.get()); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Its end settled, the session's record goes (where its name still names
// the one held) and is let go.
void forget(TendedSupervisor& t) {
  struct stat held = {};
  struct stat named = {};
  if (t.record && ::fstat(t.record.get(), &held) == 0 && ::lstat(t.end_record.c_str(), &named) == 0 &&
      same_file(held, named))
    (void)::unlink(t.end_record.c_str());
  t.record.reset();
}

// The record of a session about to start: whatever an earlier session of
// the name left there goes, and an empty one is made and held, which the
// launcher then opens by its name. Held share-locked, as the launcher
// holds it, so sweep_supervisor_end_records leaves it.
platform::Fd fresh_end_record(const fs::path& record) {
  (void)::unlink(record.c_str());
  platform::Fd made(::open(record.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!made || ::flock(made.get(), LOCK_SH) != 0) {
    log::warn(kVaultSupervisorLog, "cannot make the end record {}: {}", record.string(), std::strerror(errno));
    (void)::unlink(record.c_str());
    return {};
  }
  return made;
}

std::string described(const TendedSupervisor& t) {
  return "the supervisor of the calls of session " + t.session + " (process " + std::to_string(t.pid) + ")";
}

// Stopped: said, the session told, and let go on; stopped too often in a
// while, killed (its sandbox ends with it, and that is told as its end).
// Going on again, said so.
void tend_stopped(TendedSupervisor& t, const FenceHost& host) {
  StopMending mending;
  mending.too_often = [&](std::size_t times) {
    log::error(kVaultSupervisorLog, "{} was stopped {} times in {} s: it is ended, and its session with it",
               described(t), times, std::chrono::duration_cast<std::chrono::seconds>(kStopsWhile).count());
  };
  mending.first_stop = [&] {
    host.show_in_status_line(t.session, keeper_stopped_words(host.locale()));
    t.keeping_before = vault_keeping_text();
    (void)note_vault_keeping("failed: " + described(t) + " was stopped");
  };
  mending.stopped = [&] {
    log::error(kVaultSupervisorLog, "{} was stopped: the session's writes wait; it is let go on", described(t));
  };
  mending.going_on = [&] {
    log::info(kVaultSupervisorLog, "{} goes on again: the session goes on", described(t));
    host.show_in_status_line(t.session, "");
    if (vault_keeping_text() == "failed: " + described(t) + " was stopped") (void)note_vault_keeping(t.keeping_before);
  };
  tend_stops(t, mending);
}

// Ended before its sandbox's outer process: whatever ended it, nothing the
// sandbox still asks is judged, so the session ends whole, and is said.
void mend_ended(const TendedSupervisor& t, const FenceHost& host) {
  if (t.stopped) (void)note_vault_keeping(t.keeping_before);
  const std::string why = described(t) + " ended before its sandbox";
  log::error(kVaultSupervisorLog, "{}: session {} ends with it, so nothing it writes in the vault goes unjudged", why,
             t.session);
  host.record_ended(t.session, SessionEndedBy::keeper_gone, std::nullopt);
  if (auto done = host.end_session(t.session); !done)
    log::debug(kVaultSupervisorLog, "session {}: {}", t.session, done.error().display());
  json::Value told = json::Value::object();
  told["name"] = t.session;
  told["reason"] = why;
  host.tell("dreamer-session-killed", std::move(told));
}

void tend_supervisors(std::stop_token stop) {
  ::pthread_setname_np(::pthread_self(), "supervisor-tend");
  SupervisorTending& state = supervisor_tending();
  while (!stop.stop_requested()) {
    // Woken at once when a supervisor ends: seen before its pane's process
    // ended, or said so in the end record, it failed before its sandbox.
    std::vector<pollfd> held;
    {
      std::lock_guard hold(state.lock);
      for (const TendedSupervisor& t : state.sessions)
        if (t.pidfd) held.push_back({t.pidfd.get(), POLLIN, 0});
    }
    if (held.empty()) {
      std::unique_lock hold(state.lock);
      state.woken.wait_for(hold, stop, kTendEvery, [] { return false; });
    } else {
      (void)::poll(held.data(), held.size(), static_cast<int>(kTendEvery.count()));
    }
    if (stop.stop_requested()) return;
    std::vector<TendedSupervisor> ended;
    FenceHost host;
    {
      std::lock_guard hold(state.lock);
      host = state.host;
      const bool looking =
          std::any_of(state.sessions.begin(), state.sessions.end(), [](const auto& t) { return !t.pidfd; });
      std::vector<SessionPane> panes;
      if (looking)
        if (auto listed = host.session_panes()) panes = std::move(*listed);
      for (auto it = state.sessions.begin(); it != state.sessions.end();) {
        TendedSupervisor& t = *it;
        if (!t.pidfd) {
          const auto pane =
              std::find_if(panes.begin(), panes.end(), [&](const auto& p) { return p.session == t.session; });
          const bool found = pane != panes.end() && find_supervisor(t, pane->pid);
          if (!found && ++t.tends >= kFindTends) {
            forget(t);
            it = state.sessions.erase(it);
            continue;
          }
          ++it;
          continue;
        }
        // Where both ended before this look, the launcher's end record says
        // whether the supervisor went first.
        if (process_ended(t.pane) && !hung_up(t)) {  // the sandbox ended, and its supervisor after it
          if (t.stopped) (void)note_vault_keeping(t.keeping_before);
          forget(t);
          it = state.sessions.erase(it);
          continue;
        }
        if (process_ended(t.pane) || process_ended(t.pidfd)) {
          forget(t);
          ended.push_back(std::move(t));
          it = state.sessions.erase(it);
          continue;
        }
        tend_stopped(t, host);
        ++it;
      }
    }
    for (const TendedSupervisor& t : ended) mend_ended(t, host);
  }
}

}  // namespace supervisors
}  // namespace

void note_supervised_session(std::string_view session, bool supervised, const FenceHost& host) {
  SupervisorSetting& setting = supervisor_setting();
  {
    std::lock_guard hold(setting.lock);
    if (supervised)
      setting.supervised.emplace(session);
    else if (auto it = setting.supervised.find(session); it != setting.supervised.end())
      setting.supervised.erase(it);
  }
  supervisors::SupervisorTending& state = supervisors::supervisor_tending();
  std::lock_guard hold(state.lock);
  state.host = host;
  std::erase_if(state.sessions, [&](const supervisors::TendedSupervisor& t) { return t.session == session; });
  if (!supervised) return;
  supervisors::TendedSupervisor t;
  t.session = std::string(session);
  // What an earlier session of the name left says nothing of this one.
  t.end_record = supervisor_end_record(session, host);
  t.record = supervisors::fresh_end_record(t.end_record);
  state.sessions.push_back(std::move(t));
  if (!state.thread) state.thread.emplace(supervisors::tend_supervisors);
  state.woken.notify_all();
}

fs::path supervisor_end_record(std::string_view session, const FenceHost& host) {
  return host.sessions_folder_path() / (std::string(session) + std::string(kSupervisorEndEnding));
}

bool supervisor_hung_up_first(std::string_view session, const FenceHost& host) {
  const platform::Fd record(
      ::open(supervisor_end_record(session, host).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st = {};
  return record && ::fstat(record.get(), &st) == 0 && S_ISREG(st.st_mode) && supervisors::says_hung_up(record.get());
}

void sweep_supervisor_end_records(const std::function<bool(const std::string&)>& running, const FenceHost& host) {
  // Under the tending's lock: a session noted meanwhile makes its record
  // either before this looks (and holds it) or after it is gone.
  supervisors::SupervisorTending& state = supervisors::supervisor_tending();
  std::lock_guard hold(state.lock);
  const fs::path folder = host.sessions_folder_path();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (!file.ends_with(kSupervisorEndEnding) || file.size() == kSupervisorEndEnding.size()) continue;
    if (running(file.substr(0, file.size() - kSupervisorEndEnding.size()))) continue;
    // A launcher still running holds it share-locked, as the tending of
    // this process does: only a record nobody holds is taken.
    platform::Fd looked(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held = {};
    struct stat named = {};
    if (!looked || ::fstat(looked.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(looked.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::lstat(entry.path().c_str(), &named) == 0 && supervisors::same_file(held, named))
      (void)::unlink(entry.path().c_str());
  }
}

std::vector<std::string> sessions_of_stopped_supervisors() {
  supervisors::SupervisorTending& state = supervisors::supervisor_tending();
  std::lock_guard hold(state.lock);
  std::vector<std::string> out;
  for (const supervisors::TendedSupervisor& t : state.sessions)
    if (t.stopped) out.push_back(t.session);
  return out;
}

bool session_supervised(std::string_view session) {
  SupervisorSetting& setting = supervisor_setting();
  std::lock_guard hold(setting.lock);
  return setting.supervised.contains(session);
}

std::vector<std::string> supervised_command(const std::vector<std::string>& command, const platform::SandboxPlan& plan,
                                            const fs::path& vault, std::string_view session, bool persons_session,
                                            bool bound) {
  const auto program = vault_supervisor_program();
  std::vector<std::string> out = {program ? program->string() : std::string(kVaultSupervisorProgram),
                                  persons_session ? "--person" : "--round"};
  const fs::path logs = base::app_logs_dir();
  if (logs.is_absolute()) out.insert(out.end(), {"--log", (logs / base::kProgramLogFileName).string()});
  if (!session.empty()) out.insert(out.end(), {"--session", std::string(session)});
  if (bound) out.insert(out.end(), {"--bound-fd", std::to_string(kSupervisorBoundFd)});
  const fs::path real_vault = real_path_of(vault);
  out.insert(out.end(), {"--root", real_vault.string()});
  for (const fs::path& root : supervised_roots(plan, vault))
    if (root != real_vault) out.insert(out.end(), {"--outside", root.string()});
  out.emplace_back("--");
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

std::vector<std::string> supervised_inside(const std::vector<std::string>& command) {
  const auto program = vault_supervisor_program();
  std::vector<std::string> out = {program ? program->string() : std::string(kVaultSupervisorProgram), "--inside", "--"};
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

}  // namespace qm::agents
