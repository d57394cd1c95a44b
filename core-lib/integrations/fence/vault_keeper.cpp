#include "core-lib/integrations/fence/vault_keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/log.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "base/text.h"
#include "core-lib/integrations/fence/helper_tending.h"
#include "core-lib/integrations/fence/vault_keeper_mount.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/proc_files.h"
#include "platform/processes.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVaultKeeperLog = "quillmoor::integrations::agents::vault_keeper";

// statfs's answer for a FUSE file system.
constexpr long kFuseMagic = 0x65735546;
// How long a keeper's start may take before it counts as failed.
constexpr auto kKeeperStartLimit = std::chrono::seconds(20);

// Set none, there is none: a test that sets it back wants no keeper.
HelperProgram& keeper_program() {
  static HelperProgram program(kVaultKeeperProgram, HelperProgram::None::stays);
  return program;
}

struct KeeperSetting {
  std::mutex lock;
  // How the last start kept the vault's writes, and what the log said last.
  std::string keeping;
  // Why the keepers' folder was refused where it was looked for, as last
  // logged.
  std::string refused;
};
KeeperSetting& keeper_setting() {
  static KeeperSetting setting;
  return setting;
}

fs::path real_vault_path(const fs::path& path) { return real_path_of(path); }

// A name for the vault's real path that stays the same from one daemon to
// the next.
std::string vault_key(const fs::path& vault) { return keeping::keeper_folder_name(real_vault_path(vault).native()); }

// Whether `folder` may hold a folder of this user's alone: a real folder
// of this user's that no one else may write in (/run for root, a runtime
// folder).
bool holds_only_own(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// The places the keepers' folder may lie, best first: root's in /run; a
// user's in their runtime folder as the system made it (/run/user/<uid>),
// else as XDG_RUNTIME_DIR names it, where that is theirs alone; then below
// the daemon's private folder. Never in a folder every user shares, where
// another user could make the name first.
std::vector<fs::path> keepers_folder_places() {
  std::vector<fs::path> places;
  const uid_t uid = ::geteuid();
  if (uid == 0 && holds_only_own("/run")) places.emplace_back("/run/quillmoor-keeper");
  const fs::path system_runtime = "/run/user/" + std::to_string(uid);
  if (holds_only_own(system_runtime)) {
    places.push_back(system_runtime / "quillmoor-keeper");
  } else if (const char* given = std::getenv("XDG_RUNTIME_DIR"); given && fs::path(given).is_absolute()) {
    if (holds_only_own(given)) places.push_back(fs::path(given) / "quillmoor-keeper");
  }
  if (const auto own = platform::daemon_private_folder()) places.push_back(*own / "keepers");
  return places;
}

// The keepers' folder, made where missing: the first of its places that is
// this user's alone; why each before it was refused is logged once.
Result<fs::path> keepers_folder() {
  const std::vector<fs::path> places = keepers_folder_places();
  std::vector<std::string> refused;
  auto folder = first_own_folder(places, refused);
  KeeperSetting& setting = keeper_setting();
  std::string said;
  for (const std::string& why : refused) said += (said.empty() ? "" : "; ") + why;
  {
    std::lock_guard hold(setting.lock);
    if (setting.refused == said) return folder;
    setting.refused = said;
  }
  if (!said.empty())
    log::warn(kVaultKeeperLog, "the keepers' folder is refused where it is no folder of this user's alone: {}{}", said,
              folder ? " — kept in " + folder->string() + " instead" : std::string());
  return folder;
}

// True when a keeper of `vault` answers at `mount`: its root shows the
// vault's root.
bool keeper_answers(const fs::path& mount, const fs::path& vault) {
  struct statfs fs_info {};
  if (::statfs(mount.c_str(), &fs_info) != 0 || fs_info.f_type != kFuseMagic) return false;
  struct stat served {};
  struct stat real {};
  if (::stat((mount / "person").c_str(), &served) != 0 || ::stat(vault.c_str(), &real) != 0) return false;
  return served.st_ino == real.st_ino;
}

// ---- The keepers as the kernel shows them: their mounts, their processes.
// Nothing here touches a keeper's mount itself: a stopped keeper would hold
// whoever asked it anything.

// The file-system type of a keeper's mount in mountinfo.
constexpr std::string_view kKeeperFsType = "fuse.quillmoor-vault";

// A field of mountinfo as the kernel writes it: space, tab, newline and
// backslash as octal escapes.
std::string mount_path_unescaped(std::string_view text) {
  const auto octal = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The words of a line, split at `separator`, empty ones left out.
std::vector<std::string_view> words_of(std::string_view line, char separator = ' ') {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const std::size_t at = line.find(separator);
    if (at != 0) out.push_back(line.substr(0, at));
    line = at == std::string_view::npos ? std::string_view() : line.substr(at + 1);
  }
  return out;
}

// What a link in /proc names (a namespace), or none.
std::optional<std::string> proc_link(const std::string& path) {
  char target[256];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
}

struct KeeperMount {
  fs::path point;
  std::string device;  // "0:52": the keeper's connection
};

// The keepers' mounts of this user in a mount namespace, as its mountinfo
// `text` lists them, lowest first.
std::vector<KeeperMount> keeper_mounts_in(std::string_view text) {
  std::vector<KeeperMount> out;
  const std::string own_user = "user_id=" + std::to_string(::geteuid());
  for (std::string_view line : decisions::split_lines(text)) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> fields = words_of(line.substr(0, dash));
    const std::vector<std::string_view> after = words_of(line.substr(dash + 3));
    if (fields.size() < 5 || after.size() < 3 || after[0] != kKeeperFsType) continue;
    const std::vector<std::string_view> options = words_of(after[2], ',');
    if (std::find(options.begin(), options.end(), own_user) != options.end())
      out.push_back({mount_path_unescaped(fields[4]), std::string(fields[2])});
  }
  return out;
}

std::vector<KeeperMount> own_keeper_mounts() {
  return keeper_mounts_in(platform::read_proc_file("/proc/self/mountinfo").value_or(""));
}

// The device of the keeper's mount that stands at `point` now (the top
// one), or empty.
std::string device_at(const std::vector<KeeperMount>& mounts, const fs::path& point) {
  std::string device;
  for (const KeeperMount& m : mounts)
    if (m.point == point) device = m.device;
  return device;
}

// The process holding the lock a keeper takes beside its mount point while
// it runs: the kernel's record of the lock (/proc/locks) names it.
std::optional<pid_t> lock_holder(const fs::path& mount) {
  struct stat st {};
  if (::stat((mount.native() + ".lock").c_str(), &st) != 0) return std::nullopt;
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const std::string locks = platform::read_proc_file("/proc/locks").value_or("");
  for (std::string_view line : decisions::split_lines(locks)) {
    // "1: FLOCK ADVISORY WRITE <pid> <maj:min:inode> 0 EOF"; a waiter's line has "->".
    const std::vector<std::string_view> fields = words_of(line);
    if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != id) continue;
    if (const auto pid = base::parse_decimal_integer(fields[4]); pid && *pid > 0) return static_cast<pid_t>(*pid);
  }
  return std::nullopt;
}

// The keepers whose views the sandbox below the pane's process binds, by
// device: read from the first process below it in a mount namespace other
// than the pane's own (bubblewrap's). Not this process's: the tmux server,
// and so the pane and what stays beside the sandbox (the supervisor of its
// calls), may see the mounts of another namespace than the daemon's. None
// where no such process is found.
std::optional<std::set<std::string>> sandbox_keeper_devices(std::int64_t pane) {
  const auto own = proc_link("/proc/" + std::to_string(pane) + "/ns/mnt");
  if (!own) return std::nullopt;
  const auto descendants = platform::descendants_of(pane);
  std::vector<std::int64_t> below(descendants.begin(), descendants.end());
  // Parents have the lower ids but where ids wrapped: the first one found
  // in a namespace of its own holds the sandbox's mounts either way.
  std::sort(below.begin(), below.end());
  for (const std::int64_t pid : below) {
    const auto ns = proc_link("/proc/" + std::to_string(pid) + "/ns/mnt");
    if (!ns || *ns == *own) continue;
    const auto text = platform::read_proc_file("/proc/" + std::to_string(pid) + "/mountinfo");
    if (!text) continue;
    // Only a view bound from a keeper counts: a namespace bubblewrap has
    // not yet set up (or another program's copy of the pane's) holds every
    // keeper's mount whole, which no agent writes through.
    std::set<std::string> devices;
    for (const KeeperMount& m : keeper_mounts_in(*text))
      if (keeping::holds_a_keepers_view(*text, m.device)) devices.insert(m.device);
    return devices;
  }
  return std::nullopt;
}

// The devices of the keepers that serve now: each mount of this user's
// keepers that stands here, whose keeper holds its lock and, with
// `answering`, is not stopped.
std::set<std::string> serving_keeper_devices(bool answering) {
  std::set<std::string> out;
  const std::vector<KeeperMount> mounts = own_keeper_mounts();
  for (const KeeperMount& m : mounts) {
    const auto holder = lock_holder(m.point);
    // Only the top mount at a point is its lock holder's.
    if (holder && (!answering || !process_stopped(*holder)) && device_at(mounts, m.point) == m.device)
      out.insert(m.device);
  }
  return out;
}

// Why a keeper cannot run here; none when it can be tried.
std::optional<std::string> why_no_keeper(const std::optional<fs::path>& program) {
  if (!program) return std::string(kVaultKeeperProgram) + " is not beside the daemon";
  if (::access("/dev/fuse", F_OK) != 0) return std::string("/dev/fuse is missing");
  // fusermount3 opens the device with the user's own rights.
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return std::string("/dev/fuse is not open to this user");
  if (::geteuid() != 0 && !platform::find_on_search_path("fusermount3"))
    return std::string("fusermount3 is not installed (Debian's fuse3)");
  return std::nullopt;
}

// Keeps `text` as how the agents' writes to the vault's folders are kept,
// and logs it when it changed.
void note_keeping(const std::string& text, const fs::path& vault) {
  if (!note_vault_keeping(text)) return;
  // A keeper's failure and its mending are logged where they are seen.
  if (text.starts_with("failed: ") || text.starts_with("keeper ("))
    return;
  else if (text.starts_with("refused: "))
    log::error(kVaultKeeperLog, "no agent session starts on {}: {}", vault.string(),
               text.substr(std::string_view("refused: ").size()));
  else if (text.starts_with("keeper"))
    log::info(kVaultKeeperLog,
              "agents write {} through its keepers: what would make a repository or plant an entry the person's "
              "tools load is refused before it exists",
              vault.string());
  else
    log::warn(kVaultKeeperLog, "agents write {} directly ({}): what they plant there is moved out only once it exists",
              vault.string(), text.substr(std::string_view("direct: ").size()));
}

// The daemon's log, where the keeper tells what it refused.
std::optional<fs::path> daemons_log() {
  const fs::path logs = base::app_logs_dir();
  if (!logs.is_absolute()) return std::nullopt;
  return logs / base::kProgramLogFileName;
}

// ---- Keepers that fail: each this process started or found is watched; one
// that ends or is stopped, or whose mount is taken away, is seen within a
// second, said in the log and in vault_keeping_text, and mended: a stopped
// keeper is let go on (the sessions it serves wait meanwhile, the person
// told in their session's status line); one that ended, or serves no mount
// here, is replaced, and every session it served, which can write nothing
// there any more, is ended and said.

// How long a keeper told to end is waited for before it is killed, and
// how long one that holds its lock may take to stand at its mount.
constexpr auto kEndWait = std::chrono::seconds(3);
constexpr auto kMountWait = std::chrono::seconds(2);

struct Tended : TendedHelper {
  fs::path root;
  bool outside_vault = false;
  std::string device;
};

struct Tending {
  std::mutex lock;
  std::map<fs::path, Tended> keepers;  // by mount point
  std::optional<std::jthread> thread;
  // The daemon is ending: no keeper is watched (nor replaced) any more.
  bool closed = false;
  std::condition_variable_any woken;
  // The host the keepers were last handed, for the thread that tends them.
  FenceHost host;
};
Tending& tending() {
  // Never destroyed: its thread may look at it until the process ends.
  static Tending* state = new Tending;
  return *state;
}

// Waits for a keeper to end, up to `limit`; true when it did.
bool wait_for_end(const Tended& t, std::chrono::milliseconds limit) {
  if (t.pidfd) {
    pollfd fd{t.pidfd.get(), POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(limit.count())) > 0;
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!helper_ended(t) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return helper_ended(t);
}

// Whether a sandbox of this system's holds the keeper's mount: a process in
// a mount namespace other than the keeper's own binds one of its views, as
// the kernel's list of that namespace's mounts shows (holds_a_keepers_view,
// the keeper's own judgement as it looks whether to end by itself). True
// where it cannot be told.
bool held_by_a_sandbox(const Tended& t) {
  const auto own = proc_link("/proc/" + std::to_string(t.pid) + "/ns/mnt");
  if (!own) return !helper_ended(t);
  std::set<std::string> looked = {*own};
  for (const std::int64_t pid : platform::proc_pids()) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const auto ns = proc_link(folder + "/ns/mnt");
    if (!ns || !looked.insert(*ns).second) continue;
    const auto text = platform::read_proc_file(folder + "/mountinfo");
    if (!text) continue;
    if (keeping::holds_a_keepers_view(*text, t.device)) return true;
  }
  return false;
}

// Ends the keeper (it may still serve sandboxes that hold its mount where
// it no longer stands here): told first, then killed.
void end_keeper(const Tended& t) {
  if (helper_ended(t)) return;
  signal_helper(t, SIGTERM);
  if (wait_for_end(t, kEndWait)) return;
  signal_helper(t, SIGKILL);
  (void)wait_for_end(t, kEndWait);
}

void tend(const fs::path& root, bool outside_vault, const fs::path& mount, const FenceHost& host);

// The process holding the lock of the keeper at `mount`: the keeper this
// process tends there while its handle says it runs and its mount is the
// one on top there (a keeper holds its lock from its start to its end, and
// the kernel names its mount by its connection), else as /proc/locks says.
// Every agent session's start asks: the kernel writes /proc/locks holding
// its lock of every file lock of the computer for writing, which first
// waits out a grace period of its own, some tens of milliseconds on a busy
// machine, so that list is read only where no tended keeper answers.
std::optional<pid_t> keeper_lock_holder(const fs::path& mount) {
  const std::string device = device_at(own_keeper_mounts(), mount);
  if (!device.empty()) {
    Tending& state = tending();
    std::lock_guard hold(state.lock);
    if (const auto it = state.keepers.find(mount); it != state.keepers.end()) {
      const Tended& t = it->second;
      if (t.pidfd && t.device == device && !helper_ended(t)) return t.pid;
    }
  }
  return lock_holder(mount);
}

std::optional<fs::path> start_keeper(const fs::path& root, bool outside_vault, const fs::path& program,
                                     const fs::path& mount, const FenceHost& host, std::string& why) {
  // One start at a time here: a keeper this process is starting holds its
  // lock before its mount stands, and is no keeper that lost its mount.
  static std::mutex starting;
  std::lock_guard one_at_a_time(starting);
  if (auto made = platform::make_own_private_folder(mount.parent_path()); !made) {
    why = "its folder is refused: " + made.error().display();
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directory(mount, ec);
  // Asked for again now: a keeper that ends for want of sandboxes does not
  // end while a start is on its way to one.
  const fs::path wanted = mount.parent_path() / "wanted";
  if (const int fd = ::open(wanted.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) {
    ::futimens(fd, nullptr);
    ::close(fd);
  }
  // Nothing here asks the keeper anything before it is known to answer: a
  // stopped one would hold the start.
  if (const auto holder = keeper_lock_holder(mount)) {
    Tended held;
    held.pid = *holder;
    held.pidfd = platform::Fd(static_cast<int>(::syscall(SYS_pidfd_open, *holder, 0)));
    if (process_stopped(*holder)) {
      log::error(kVaultKeeperLog, "the keeper of {} (process {}) is stopped: it is let go on", root.string(), *holder);
      signal_helper(held, SIGCONT);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (process_stopped(*holder) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (process_stopped(*holder)) end_keeper(held);
    }
    // A keeper whose mount someone took away from here still holds its
    // lock: no keeper could start while it runs, and every later session
    // would go without one. (One another daemon is starting holds its lock
    // a moment before its mount stands.)
    const auto until = std::chrono::steady_clock::now() + kMountWait;
    while (!helper_ended(held) && device_at(own_keeper_mounts(), mount).empty() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!helper_ended(held) && device_at(own_keeper_mounts(), mount).empty()) {
      log::error(kVaultKeeperLog, "the keeper of {} (process {}) serves no mount at {} any more: it is replaced",
                 root.string(), *holder, mount.string());
      end_keeper(held);
    }
  }
  if (keeper_answers(mount, root)) {
    tend(root, outside_vault, mount, host);
    return mount;
  }
  for (int below = 0; below < 8 && !device_at(own_keeper_mounts(), mount).empty(); ++below) unmount_keeper_mount(mount);
  platform::SpawnOptions options;
  options.program = program;
  if (outside_vault) options.args.emplace_back("--outside-vault");
  if (const auto log = daemons_log()) options.args.insert(options.args.end(), {"--log", log->string()});
  options.args.insert(options.args.end(), {root.string(), mount.string()});
  options.out = platform::Stdio::null;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, kKeeperStartLimit);
  // Another daemon's start may have won the race for the lock.
  if (keeper_answers(mount, root)) {
    tend(root, outside_vault, mount, host);
    return mount;
  }
  // What this start made for a keeper that never came goes again (where
  // no keeper holds it meanwhile).
  if (const int keepers = ::open(mount.parent_path().parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      keepers >= 0) {
    (void)keeping::remove_keepers_folder(keepers, mount.parent_path().filename().string());
    ::close(keepers);
  }
  std::string said = run ? run->err : run.error().display();
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  why = "the keeper did not start: " + (said.empty() ? std::string("no reason given") : said);
  return std::nullopt;
}

// The mount point of the keeper serving `root` (the vault, or a folder of
// the agents' outside it), started first where none serves it (a keeper
// that died is unmounted and replaced); none where it cannot run, `why`
// then saying so.
std::optional<fs::path> keep_root(const fs::path& root, bool outside_vault, const FenceHost& host, std::string& why) {
  const auto program = vault_keeper_program();
  if (auto no = why_no_keeper(program)) {
    why = *no;
    return std::nullopt;
  }
  auto folder = keepers_folder();
  if (!folder) {
    why = folder.error().display();
    return std::nullopt;
  }
  const fs::path real = real_vault_path(root);
  return start_keeper(real, outside_vault, *program, *folder / vault_key(real) / "mount", host, why);
}

// The person's own words for a keeper found stopped, for a session's
// status line.
std::string keeper_stopped_status_text(const decisions::TextLocale& locale) {
  return std::string(decisions::lookup_text("sessions", "keeper_stopped_status", locale)
                         .value_or("Paused: the vault's keeper was stopped"));
}

// The sessions whose sandboxes hold one of `devices` (or, with `others`,
// a keeper's mount of none of them).
std::vector<SessionPane> sessions_holding(const std::set<std::string>& devices, bool others, const FenceHost& host) {
  std::vector<SessionPane> out;
  auto panes = host.session_panes();
  if (!panes) return out;
  for (const SessionPane& pane : *panes) {
    const auto held = sandbox_keeper_devices(pane.pid);
    if (!held) continue;
    const bool holds =
        std::any_of(held->begin(), held->end(), [&](const std::string& d) { return devices.contains(d) != others; });
    if (holds && std::find_if(out.begin(), out.end(),
                              [&](const SessionPane& p) { return p.session == pane.session; }) == out.end())
      out.push_back(pane);
  }
  return out;
}

// Ends every session whose sandbox holds a keeper's mount that no keeper
// here serves any more (its keeper ended, or is no longer mounted here):
// it can write nothing there. Gives the sessions ended.
std::vector<std::string> end_sessions_of_gone_keepers(const std::string& why, const FenceHost& host) {
  std::vector<std::string> ended;
  for (const SessionPane& pane : sessions_holding(serving_keeper_devices(false), true, host)) {
    if (auto done = host.end_session(pane.session); !done) {
      log::error(kVaultKeeperLog, "session {} could not be ended: {}", pane.session, done.error().display());
      continue;
    }
    host.record_ended(pane.session, SessionEndedBy::keeper_gone, std::nullopt);
    log::error(kVaultKeeperLog, "session {} ended: {}, so nothing it writes in the vault's folders can land",
               pane.session, why);
    json::Value told = json::Value::object();
    told["name"] = pane.session;
    told["reason"] = why;
    host.tell("dreamer-session-killed", std::move(told));
    ended.push_back(pane.session);
  }
  return ended;
}

std::string names_of(const std::vector<std::string>& sessions) {
  std::string out;
  for (const std::string& s : sessions) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::string clock_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &utc);
  return text;
}

// The window's Sessions screen follows this, so that the sessions a
// keeper pauses show as paused at once, and as going on again.
void tell_keeper_changed(const Tended& t, std::string_view state, const FenceHost& host) {
  json::Value told = json::Value::object();
  told["root"] = t.root.string();
  told["state"] = std::string(state);
  host.tell(kKeeperChangedEvent, std::move(told));
}

// A keeper found stopped: said, the sessions it serves told (before
// anything else says it), and let go on; found stopped too often in a
// while, it is ended, to be replaced. Found running again, said so.
void tend_stopped(Tended& t, const FenceHost& host) {
  const std::string what = "the keeper of " + t.root.string() + " (process " + std::to_string(t.pid) + ") was stopped";
  StopMending mending;
  mending.too_often = [&](std::size_t times) {
    note_keeping("failed: " + what, t.root);
    log::error(kVaultKeeperLog, "{} {} times in {} s: it is ended and replaced", what, times,
               std::chrono::duration_cast<std::chrono::seconds>(kStopsWhile).count());
  };
  mending.first_stop = [&] {
    const std::string words = keeper_stopped_status_text(host.locale());
    for (const SessionPane& pane : sessions_holding({t.device}, false, host))
      host.show_in_status_line(pane.session, words);
    tell_keeper_changed(t, "stopped", host);
  };
  mending.stopped = [&] {
    note_keeping("failed: " + what, t.root);
    log::error(kVaultKeeperLog, "{}: the sessions it serves wait; it is let go on", what);
  };
  mending.going_on = [&] {
    log::info(kVaultKeeperLog, "the keeper of {} goes on again: the sessions it serves go on", t.root.string());
    for (const SessionPane& pane : sessions_holding({t.device}, false, host))
      host.show_in_status_line(pane.session, "");
    tell_keeper_changed(t, "going-on", host);
    note_keeping("keeper (the keeper of " + t.root.string() + " was stopped at " + clock_now() + " and let go on)",
                 t.root);
  };
  tend_stops(t, mending);
}

void tend(const fs::path& root, bool outside_vault, const fs::path& mount, const FenceHost& host);

// A keeper that ended, or whose mount no longer stands here: replaced,
// and the sessions it served ended.
void mend_gone(const fs::path& mount, Tended t, const std::string& what, const FenceHost& host) {
  note_keeping("failed: " + what, t.root);
  log::error(kVaultKeeperLog, "{}: it is replaced", what);
  end_keeper(t);
  for (int below = 0; below < 8 && !device_at(own_keeper_mounts(), mount).empty(); ++below) unmount_keeper_mount(mount);
  std::string why;
  const auto again = keep_root(t.root, t.outside_vault, host, why);
  const std::vector<std::string> ended = end_sessions_of_gone_keepers(what, host);
  const std::string sessions = ended.empty() ? std::string() : "; sessions ended: " + names_of(ended);
  if (again)
    note_keeping("keeper (" + what + " at " + clock_now() + ": a new one serves" + sessions + ")", t.root);
  else
    note_keeping("failed: " + what + ", and no keeper could be started again: " + why + sessions, t.root);
}

void tend_keepers(std::stop_token stop) {
  ::pthread_setname_np(::pthread_self(), "keeper-tending");
  Tending& state = tending();
  while (!stop.stop_requested()) {
    {
      std::unique_lock hold(state.lock);
      state.woken.wait_for(hold, stop, kTendEvery, [] { return false; });
    }
    if (stop.stop_requested()) return;
    const std::vector<KeeperMount> mounts = own_keeper_mounts();
    std::vector<std::pair<fs::path, std::string>> gone;
    std::vector<std::pair<fs::path, Tended>> lost;
    FenceHost host;
    {
      std::lock_guard hold(state.lock);
      host = state.host;
      for (auto it = state.keepers.begin(); it != state.keepers.end();) {
        Tended& t = it->second;
        std::error_code ec;
        if (!fs::is_directory(t.root, ec)) {
          // Its root is gone: the keeper ends by itself, and nothing is
          // left to keep.
          it = state.keepers.erase(it);
          continue;
        }
        std::string what;
        const bool stands = device_at(mounts, it->first) == t.device;
        const bool held = !stands && !sessions_holding({t.device}, false, host).empty();
        // A keeper that ended is told as ended whether its mount still
        // stands or went with it (the unmount on its end can come first).
        if (helper_ended(t) && (stands || held))
          what = "the keeper of " + t.root.string() + " (process " + std::to_string(t.pid) + ") ended";
        else if (held)
          what = "the mount of the keeper of " + t.root.string() + " at " + it->first.string() + " was taken away";
        else if (!stands) {
          // Ended by itself, or ending, once no sandbox held it.
          it = state.keepers.erase(it);
          continue;
        }
        if (!what.empty()) {
          lost.emplace_back(it->first, std::move(t));
          gone.emplace_back(it->first, std::move(what));
          it = state.keepers.erase(it);
          continue;
        }
        tend_stopped(t, host);
        ++it;
      }
    }
    for (std::size_t i = 0; i < lost.size(); ++i)
      mend_gone(lost[i].first, std::move(lost[i].second), gone[i].second, host);
  }
}

// Watches the keeper serving at `mount` from now on (its process as the
// lock beside its mount names it), where it is not watched yet.
void tend(const fs::path& root, bool outside_vault, const fs::path& mount, const FenceHost& host) {
  const auto pid = keeper_lock_holder(mount);
  if (!pid) return;
  const std::string device = device_at(own_keeper_mounts(), mount);
  if (device.empty()) return;
  Tending& state = tending();
  std::lock_guard hold(state.lock);
  if (state.closed) return;
  state.host = host;
  if (auto it = state.keepers.find(mount); it != state.keepers.end() && it->second.pid == *pid) return;
  Tended t;
  t.root = root;
  t.outside_vault = outside_vault;
  t.pid = *pid;
  t.pidfd = platform::Fd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  t.device = device;
  state.keepers.insert_or_assign(mount, std::move(t));
  if (!state.thread) state.thread.emplace(tend_keepers);
}

// Whether `path` is `folder` or lies below it (both real paths).
bool within(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && rel.begin()->native() != "..";
}

}  // namespace

void unmount_keeper_mount(const fs::path& mount) {
  struct statfs fs_info {};
  if (::statfs(mount.c_str(), &fs_info) == 0 && fs_info.f_type != kFuseMagic) return;
  if (::geteuid() == 0) {
    if (::umount2(mount.c_str(), MNT_DETACH) != 0 && errno != EINVAL)
      log::warn(kVaultKeeperLog, "the stale mount at {} could not be taken away: {}", mount.string(),
                std::strerror(errno));
    return;
  }
  platform::SpawnOptions options;
  options.program = "fusermount3";
  options.args = {"-u", "-z", "-q", mount.string()};
  options.out = options.err = platform::Stdio::null;
  (void)platform::run_captured(options, std::chrono::seconds(10));
}

void sweep_keepers_folder(const fs::path& folder) {
  const int keepers = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (keepers < 0) return;
  struct stat own {};
  std::vector<std::string> names;
  if (::fstat(keepers, &own) == 0 && own.st_uid == ::geteuid() && (own.st_mode & 077) == 0) {
    const int listed = ::dup(keepers);
    if (DIR* list = listed >= 0 ? ::fdopendir(listed) : nullptr) {
      while (const struct dirent* entry = ::readdir(list))
        if (keeping::is_keeper_folder_name(entry->d_name)) names.emplace_back(entry->d_name);
      ::closedir(list);
    } else if (listed >= 0) {
      ::close(listed);
    }
  }
  std::size_t gone = 0;
  for (const std::string& name : names) gone += keeping::remove_keepers_folder(keepers, name) ? 1 : 0;
  ::close(keepers);
  if (gone > 0)
    log::info(kVaultKeeperLog, "took away {} folder(s) in {} that no keeper serves any more", gone, folder.string());
}

std::optional<fs::path> vault_keeper_program() { return keeper_program().get(); }

void set_vault_keeper_program(std::optional<fs::path> program) { keeper_program().set(std::move(program)); }

fs::path vault_keeper_mount_point(const fs::path& vault) {
  const auto folder = keepers_folder();
  if (folder) return *folder / vault_key(vault) / "mount";
  const std::vector<fs::path> places = keepers_folder_places();
  return (places.empty() ? fs::path("/nonexistent") : places.front()) / vault_key(vault) / "mount";
}

Result<fs::path> first_own_folder(const std::vector<fs::path>& places, std::vector<std::string>& refused) {
  for (const fs::path& place : places) {
    const fs::path above = place.parent_path();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(above, ec)))
      if (auto made = platform::make_private_folders(above); !made) {
        refused.push_back(made.error().display());
        continue;
      }
    if (!holds_only_own(above)) {
      refused.push_back(above.string() + " is no folder of this user's that only they may write in");
      continue;
    }
    if (auto made = platform::make_own_private_folder(place); !made) {
      refused.push_back(made.error().display());
      continue;
    }
    return place;
  }
  std::string all;
  for (const std::string& why : refused) all += (all.empty() ? "" : "; ") + why;
  return fail("no folder of this user's alone for the keepers" + (all.empty() ? std::string() : ": " + all));
}

std::optional<std::string> keepers_folder_refusal(const fs::path& vault) {
  if (why_no_keeper(vault_keeper_program())) return std::nullopt;
  auto folder = keepers_folder();
  if (folder) return std::nullopt;
  note_keeping("refused: " + folder.error().display(), real_vault_path(vault));
  return folder.error().display();
}

std::optional<fs::path> keeper_root_of(const fs::path& folder, const fs::path& vault,
                                       const std::vector<fs::path>& folders) {
  const fs::path real_vault = real_vault_path(vault);
  const fs::path real = real_vault_path(folder);
  if (within(real, real_vault)) {
    if (real == real_vault) return std::nullopt;  // the vault itself is no agent's to write
    return real_vault;
  }
  std::optional<fs::path> outermost;
  for (const fs::path& other : folders) {
    const fs::path real_other = real_vault_path(other);
    if (within(real_other, real_vault) || !within(real, real_other)) continue;
    if (!outermost || real_other.native().size() < outermost->native().size()) outermost = real_other;
  }
  return outermost;
}

bool keep_writable_folders(platform::SandboxPlan& plan, const fs::path& vault, bool persons_session,
                           const FenceHost& host, std::string* why_not) {
  const fs::path real_vault = real_vault_path(vault);
  std::map<fs::path, fs::path> mounts;
  std::set<fs::path> tried;
  std::string direct;
  for (const fs::path& folder : plan.writable) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;  // not bound: nothing to keep
    const auto root = keeper_root_of(folder, vault, plan.writable);
    if (!root || !tried.insert(*root).second) continue;
    std::string why;
    if (auto mount = keep_root(*root, *root != real_vault, host, why))
      mounts.emplace(*root, std::move(*mount));
    else if (direct.empty())
      direct = *root == real_vault ? why : root->string() + " cannot be kept: " + why;
  }
  serve_writable_folders(plan, vault, mounts, persons_session);
  if (why_not && !direct.empty()) {
    *why_not = std::move(direct);
    return false;
  }
  std::string refused;
  {
    KeeperSetting& setting = keeper_setting();
    std::lock_guard hold(setting.lock);
    refused = setting.refused;
  }
  note_keeping(
      direct.empty() ? "keeper" + (refused.empty() ? std::string() : "; refused: " + refused) : "direct: " + direct,
      real_vault);
  return direct.empty();
}

bool note_vault_keeping(const std::string& text) {
  KeeperSetting& setting = keeper_setting();
  std::lock_guard hold(setting.lock);
  if (setting.keeping == text) return false;
  setting.keeping = text;
  return true;
}

std::string vault_keeping_text() {
  KeeperSetting& setting = keeper_setting();
  std::lock_guard hold(setting.lock);
  return setting.keeping;
}

void serve_writable_folders(platform::SandboxPlan& plan, const fs::path& vault,
                            const std::map<fs::path, fs::path>& mounts, bool persons_session) {
  const std::string view = persons_session ? "person" : "round";
  for (const fs::path& folder : plan.writable) {
    const auto root = keeper_root_of(folder, vault, plan.writable);
    if (!root) continue;
    const auto mount = mounts.find(*root);
    if (mount == mounts.end()) continue;
    const fs::path real = real_vault_path(folder);
    const fs::path rel = real.lexically_relative(*root);
    plan.served_from.emplace_back(real, rel.empty() || rel == "." ? mount->second / view : mount->second / view / rel);
  }
}

void tend_vault_keepers(const fs::path& vault, const std::vector<fs::path>& folders, const FenceHost& host) {
  std::set<fs::path> roots;
  if (!vault.empty())
    for (const fs::path& folder : folders)
      if (const auto root = keeper_root_of(folder, vault, folders)) roots.insert(*root);
  for (const KeeperMount& m : own_keeper_mounts()) {
    const auto holder = lock_holder(m.point);
    if (holder) {
      // A live keeper of this vault's left by an earlier daemon: watched
      // from now on, with the root and the kind its command names.
      const auto text = platform::read_proc_file("/proc/" + std::to_string(*holder) + "/cmdline").value_or("");
      std::vector<std::string> args;
      for (std::string_view arg : words_of(text, '\0')) args.emplace_back(arg);
      if (args.size() >= 3 && args.back() == m.point.native() && roots.contains(args[args.size() - 2]))
        tend(args[args.size() - 2], std::find(args.begin(), args.end(), "--outside-vault") != args.end(), m.point,
             host);
      continue;
    }
    // Its keeper is gone: nothing there answers, and no later start would
    // look below it.
    std::error_code ec;
    if (m.point.filename() != "mount" && !fs::exists(m.point.native() + ".lock", ec)) continue;
    if (::geteuid() == 0) {
      if (::umount2(m.point.c_str(), MNT_DETACH) != 0) continue;
    } else {
      platform::SpawnOptions options;
      options.program = "fusermount3";
      options.args = {"-u", "-z", "-q", m.point.string()};
      options.out = options.err = platform::Stdio::null;
      auto run = platform::run_captured(options, std::chrono::seconds(10));
      if (!run || !run->status.success()) continue;
    }
    log::info(kVaultKeeperLog, "took away the mount a keeper left at {}: its keeper had ended", m.point.string());
  }
  // Then the folders of the keepers that ended (killed, their mounts taken
  // away just now).
  for (const fs::path& place : keepers_folder_places()) sweep_keepers_folder(place);
  (void)end_sessions_of_gone_keepers("the keeper that served it ended before this daemon started", host);
}

bool keepers_serve_session(std::string_view session, const FenceHost& host) {
  auto panes = host.session_panes();
  if (!panes) return true;
  const std::set<std::string> serving = serving_keeper_devices(true);
  for (const SessionPane& pane : *panes) {
    if (pane.session != session) continue;
    const auto held = sandbox_keeper_devices(pane.pid);
    if (held && !std::includes(serving.begin(), serving.end(), held->begin(), held->end())) return false;
  }
  return true;
}

std::vector<std::string> sessions_of_stopped_keepers(const FenceHost& host) {
  const std::set<std::string> mounted = serving_keeper_devices(false), answering = serving_keeper_devices(true);
  std::set<std::string> stopped;
  std::set_difference(mounted.begin(), mounted.end(), answering.begin(), answering.end(),
                      std::inserter(stopped, stopped.end()));
  std::vector<std::string> out;
  if (stopped.empty()) return out;
  for (const SessionPane& pane : sessions_holding(stopped, false, host)) out.push_back(pane.session);
  return out;
}

std::string keeper_stopped_words(const decisions::TextLocale& locale) { return keeper_stopped_status_text(locale); }

void stop_tending_vault_keepers() {
  Tending& state = tending();
  std::optional<std::jthread> thread;
  {
    std::lock_guard hold(state.lock);
    thread.swap(state.thread);
    state.keepers.clear();
  }
  if (thread) {
    thread->request_stop();
    state.woken.notify_all();
  }
}

void end_vault_keepers_no_sandbox_holds() {
  Tending& state = tending();
  std::optional<std::jthread> thread;
  {
    std::lock_guard hold(state.lock);
    state.closed = true;
    thread.swap(state.thread);
  }
  // The watch ends first (its last look done), so that no keeper ended
  // here is taken for one that failed and replaced.
  if (thread) {
    thread->request_stop();
    state.woken.notify_all();
    thread.reset();
  }
  std::map<fs::path, Tended> keepers;
  {
    std::lock_guard hold(state.lock);
    keepers.swap(state.keepers);
  }
  for (const auto& [mount, t] : keepers) {
    if (helper_ended(t)) continue;
    if (held_by_a_sandbox(t)) {
      log::info(kVaultKeeperLog, "the keeper of {} serves on: a sandbox still holds its mount", t.root.string());
      continue;
    }
    end_keeper(t);
    log::info(kVaultKeeperLog, "the keeper of {} ended with the daemon: no sandbox held its mount", t.root.string());
  }
  // A keeper that ends takes its folder along; one killed leaves it.
  for (const fs::path& place : keepers_folder_places()) sweep_keepers_folder(place);
}

}  // namespace qm::agents
