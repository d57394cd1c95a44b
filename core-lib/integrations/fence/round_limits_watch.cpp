#include "core-lib/integrations/fence/round_limits_watch.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/log.h"
#include "decisions/text_rules.h"
#include "platform/files.h"
#include "platform/proc_files.h"
#include "platform/processes.h"

namespace qm::agents {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRoundMemoryLog = "quillmoor::integrations::agents::round_memory";
// How long a round's launcher may take to start once its command is made
// (a pane's shell comes first).
constexpr auto kLauncherStartsWithin = std::chrono::minutes(2);

// At most once a second: an idle session costs the daemon next to nothing.
std::atomic<long long> look_interval_ms{1000};

std::optional<std::string> link_of(const std::string& path) {
  char buffer[256];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::uint64_t> number_at(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return n;
}

struct ProcessFacts {
  pid_t pid = 0;
  pid_t parent = 0;
  std::uint64_t started = 0;  // clock ticks after boot: tells a reused number apart
  std::string pid_namespace;
};

// The parent and start of a process, from /proc/<pid>/stat (after the
// command's closing parenthesis, which may itself hold one).
std::optional<ProcessFacts> facts_of(pid_t pid) {
  const auto stat = platform::read_proc_file(fmt::format("/proc/{}/stat", pid));
  if (!stat) return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // fields[0] is the state; the parent is the 4th field of the line, the
  // start time the 22nd.
  if (fields.size() < 20) return std::nullopt;
  const auto parent = number_at(fields[1]);
  const auto started = number_at(fields[19]);
  const auto ns = link_of(fmt::format("/proc/{}/ns/pid", pid));
  if (!parent || !started || !ns) return std::nullopt;
  return ProcessFacts{pid, static_cast<pid_t>(*parent), *started, *ns};
}

// The processes the kernel lists as children of any thread of `pid`.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  const std::string tasks = fmt::format("/proc/{}/task", pid);
  for (const std::string& task : platform::proc_folder_names(tasks)) {
    const auto text = platform::read_proc_file(tasks + "/" + task + "/children");
    if (!text) continue;
    for (const std::string_view word : decisions::split_on(*text, ' '))
      if (const auto child = number_at(word); child && *child > 1) out.push_back(static_cast<pid_t>(*child));
  }
  return out;
}

// The sandbox's first process: the child of the monitor in a pid namespace
// that is not the monitor's own; none before bubblewrap has made it.
std::optional<ProcessFacts> sandbox_first(const ProcessFacts& monitor) {
  for (const pid_t child : children_of(monitor.pid))
    if (auto facts = facts_of(child);
        facts && facts->parent == monitor.pid && facts->pid_namespace != monitor.pid_namespace)
      return facts;
  return std::nullopt;
}

// Every process of the sandbox: its first one and every one below it,
// followed down the children lists. Each process of its pid namespace (and
// of any namespace made inside it) is below the first, which the kernel
// gives every orphan of it to; nothing else of the machine is read.
std::vector<pid_t> sandbox_members(const ProcessFacts& first) {
  std::vector<pid_t> out = {first.pid};
  std::set<pid_t> seen = {first.pid};
  for (std::size_t at = 0; at < out.size(); ++at)
    for (const pid_t child : children_of(out[at]))
      if (seen.insert(child).second) out.push_back(child);
  return out;
}

// Whether the process `facts` describes is still the one with its id.
bool still_runs(const ProcessFacts& facts) {
  const auto stat = platform::read_proc_stat(facts.pid);
  return stat && stat->started == facts.started;
}

// A process's memory from smaps_rollup: its private pages, and its pages of
// shared memory (mappings of memfd, tmpfs and System V segments, and
// shared anonymous ones), each shared page split among the processes that
// map it. None when it is gone.
struct ProcessMemory {
  std::uint64_t own = 0;     // bytes
  std::uint64_t shared = 0;  // bytes
};
std::optional<ProcessMemory> memory_of(pid_t pid) {
  const auto text = platform::read_proc_file(fmt::format("/proc/{}/smaps_rollup", pid));
  if (!text) return std::nullopt;
  std::optional<std::uint64_t> pss, anon, shmem;
  for (const std::string_view line : decisions::split_on(*text, '\n')) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    const auto kib = number_at(value);
    if (!kib) continue;
    if (key == "Pss") pss = *kib;
    if (key == "Pss_Anon") anon = *kib;
    if (key == "Pss_Shmem") shmem = *kib;
  }
  // Pages of files on disk the process maps are the page cache's: where the
  // kernel tells them apart they are left out.
  if (anon || shmem) return ProcessMemory{anon.value_or(0) * 1024, shmem.value_or(0) * 1024};
  if (pss) return ProcessMemory{*pss * 1024, 0};
  return std::nullopt;
}

// A mount point as mountinfo writes it, its octal escapes undone.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// What is written into each tmpfs `pid` sees (each counted once), its
// files unlinked or never linked (O_TMPFILE) but held open included; the
// devices counted go to `counted`.
std::uint64_t tmpfs_use_seen_by(pid_t pid, std::set<dev_t>& counted) {
  const auto info = platform::read_proc_file(fmt::format("/proc/{}/mountinfo", pid));
  if (!info) return 0;
  std::uint64_t used = 0;
  for (const std::string_view line : decisions::split_on(*info, '\n')) {
    const std::size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    const std::string_view after = line.substr(dash + 3);
    if (!after.starts_with("tmpfs ")) continue;
    std::vector<std::string_view> fields;
    for (std::string_view before = line.substr(0, dash); !before.empty();) {
      const std::size_t space = before.find(' ');
      fields.push_back(before.substr(0, space));
      before = space == std::string_view::npos ? std::string_view() : before.substr(space + 1);
    }
    if (fields.size() < 5) continue;
    const std::size_t colon = fields[2].find(':');
    const auto major_number = number_at(fields[2].substr(0, colon));
    const auto minor_number = colon == std::string_view::npos ? std::nullopt : number_at(fields[2].substr(colon + 1));
    if (!major_number || !minor_number) continue;
    const dev_t device = makedev(static_cast<unsigned>(*major_number), static_cast<unsigned>(*minor_number));
    if (counted.contains(device)) continue;
    // Seen through the process's own root; a mount another covers whole is
    // not reached there, and is left for the one over it.
    const std::string path = fmt::format("/proc/{}/root{}", pid, unescaped(fields[4]));
    struct stat st {};
    struct statfs fs_state {};
    if (::stat(path.c_str(), &st) != 0 || st.st_dev != device || ::statfs(path.c_str(), &fs_state) != 0) continue;
    counted.insert(device);
    used +=
        static_cast<std::uint64_t>(fs_state.f_blocks - fs_state.f_bfree) * static_cast<std::uint64_t>(fs_state.f_bsize);
  }
  return used;
}

// A file of shared memory, known wherever it is held: its device and inode.
using MemoryFileId = std::pair<dev_t, ino_t>;

// Whether the file `path` leads to (a descriptor's or a mapping's link in
// /proc) is one whose pages are memory: a memfd, a file of a tmpfs or of
// hugetlbfs (what memfd_create with MFD_HUGETLB makes), a segment of
// System V's. Its size in the pages it holds, and which file it is.
std::optional<std::pair<MemoryFileId, std::uint64_t>> memory_file_at(const std::string& path) {
  constexpr long kTmpfsMagic = 0x01021994, kHugetlbfsMagic = 0x958458f6;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  struct statfs kind {};
  if (::statfs(path.c_str(), &kind) != 0) return std::nullopt;
  if (static_cast<long>(kind.f_type) != kTmpfsMagic && static_cast<long>(kind.f_type) != kHugetlbfsMagic)
    return std::nullopt;
  return std::pair{MemoryFileId{st.st_dev, st.st_ino}, static_cast<std::uint64_t>(st.st_blocks) * 512};
}

// The memory files the process holds open, but those on a tmpfs the
// sandbox sees (the file system's own count has them): a memfd whose pages
// were written and never mapped is memory no page table shows.
void add_held_memory_files(pid_t pid, const std::set<dev_t>& counted_mounts,
                           std::map<MemoryFileId, std::uint64_t>& files) {
  const std::string folder = fmt::format("/proc/{}/fd", pid);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto file = memory_file_at(it->path().string());
    if (file && !counted_mounts.contains(file->first.first)) files[file->first] = file->second;
  }
}

// One mapping of /proc/<pid>/maps: its range (as map_files names it) and the
// file it maps.
struct MappedFile {
  std::string range;
  MemoryFileId id;
};

// The process's mappings of files of shared memory: a memfd's, a System V
// segment's, a tmpfs file's (those the sandbox's own mounts hold are left to
// their count). Told apart by the file system's device, from those of the
// files it holds and of memfds.
std::vector<MappedFile> mapped_memory_files(pid_t pid, const std::map<MemoryFileId, std::uint64_t>& files,
                                            const std::set<dev_t>& counted_mounts) {
  std::vector<MappedFile> out;
  const auto maps = platform::read_proc_file(fmt::format("/proc/{}/maps", pid));
  if (!maps) return out;
  for (const std::string_view line : decisions::split_on(*maps, '\n')) {
    // "start-end perms offset major:minor inode   path"
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (int i = 0; i < 5 && !rest.empty(); ++i) {
      const std::size_t space = rest.find(' ');
      fields.push_back(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    if (fields.size() < 5) continue;
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::size_t colon = fields[3].find(':');
    if (colon == std::string_view::npos) continue;
    unsigned major_number = 0, minor_number = 0;
    std::from_chars(fields[3].data(), fields[3].data() + colon, major_number, 16);
    std::from_chars(fields[3].data() + colon + 1, fields[3].data() + fields[3].size(), minor_number, 16);
    const auto inode = number_at(fields[4]);
    if (!inode || *inode == 0) continue;
    const MemoryFileId id{makedev(major_number, minor_number), static_cast<ino_t>(*inode)};
    if (counted_mounts.contains(id.first)) continue;
    const bool memory =
        rest.starts_with("/memfd:") || rest.starts_with("/SYSV") ||
        std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.first.first == id.first; });
    if (memory) out.push_back({std::string(fields[0]), id});
  }
  return out;
}

// What the process's mappings of the files `known` (whose whole size is
// counted) hold of its shared memory's count, from its smaps.
std::uint64_t mapped_share_of(pid_t pid, const std::set<std::string>& ranges) {
  std::uint64_t bytes = 0;
  const auto smaps = platform::read_proc_file(fmt::format("/proc/{}/smaps", pid));
  if (!smaps) return 0;
  bool in_known = false;
  for (const std::string_view line : decisions::split_on(*smaps, '\n')) {
    const std::size_t colon = line.find(':');
    const std::size_t space = line.find(' ');
    // A mapping's first line starts with its range, which holds a '-'
    // before any ':' or space.
    const std::size_t dash = line.find('-');
    if (dash != std::string_view::npos && dash < space && (colon == std::string_view::npos || dash < colon)) {
      in_known = ranges.contains(std::string(line.substr(0, space)));
      continue;
    }
    if (!in_known || colon == std::string_view::npos || line.substr(0, colon) != "Pss_Shmem") continue;
    std::string_view value = line.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    bytes += number_at(value).value_or(0) * 1024;
  }
  return bytes;
}

// The sandbox's processes' memory. Its temporary folders are those seen by
// its first process with mounts of its own (bubblewrap's): the processes
// before it (the namespace's first one the launcher makes, bubblewrap's
// outer one) see the monitor's mounts, whose tmpfs are the machine's, not
// the round's; before bubblewrap has made its mounts none is counted.
RoundMemoryUse measured(const std::vector<pid_t>& members, pid_t monitor) {
  RoundMemoryUse use;
  if (members.empty()) return use;
  std::set<dev_t> counted_mounts;
  const auto mounts_of = [](pid_t pid) { return link_of(fmt::format("/proc/{}/ns/mnt", pid)); };
  if (const auto outside = mounts_of(monitor))
    for (const pid_t pid : members)
      if (const auto mounts = mounts_of(pid); mounts && *mounts != *outside) {
        use.tmpfs = tmpfs_use_seen_by(pid, counted_mounts);
        break;
      }
  // Every memory file counted once, whole, however many hold or map it:
  // those held open first, then those only mapped where their size can be
  // read (root, or a process allowed to follow /proc's map_files).
  std::map<MemoryFileId, std::uint64_t> files;
  for (pid_t pid : members) add_held_memory_files(pid, counted_mounts, files);
  for (pid_t pid : members) {
    const auto memory = memory_of(pid);
    if (!memory) continue;
    ++use.process_count;
    std::uint64_t shared = memory->shared;
    std::set<std::string> counted_whole;
    for (const MappedFile& mapped : mapped_memory_files(pid, files, counted_mounts)) {
      if (!files.contains(mapped.id))
        if (const auto file = memory_file_at(fmt::format("/proc/{}/map_files/{}", pid, mapped.range));
            file && file->first == mapped.id)
          files[mapped.id] = file->second;
      if (files.contains(mapped.id)) counted_whole.insert(mapped.range);
    }
    // The pages of those files it maps are in the files' count already.
    if (!counted_whole.empty()) shared -= std::min(shared, mapped_share_of(pid, counted_whole));
    use.processes += memory->own + shared;
  }
  for (const auto& [id, bytes] : files) use.memory_files += bytes;
  return use;
}

struct Watches {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> stopping;
  std::optional<OwnSessionMemoryEnd> persons_end;
};
Watches& watches() {
  static Watches w;
  return w;
}

// The person is told in the window (its Sessions screen) that their own
// session was ended, and at which ceiling.
void note_persons_session_ended(const std::string& session, std::uint64_t ceiling, const MemoryWatchTold& told) {
  const OwnSessionMemoryEnd end{session, ceiling};
  {
    Watches& w = watches();
    std::lock_guard hold(w.lock);
    w.persons_end = end;
  }
  if (told.persons_session_ended) told.persons_session_ended(end);
}

std::string mib_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / static_cast<double>(1ull << 20));
}

void watch(const std::string& session, std::uint64_t ceiling, const fs::path& pid_file,
           const std::shared_ptr<std::atomic<bool>>& stop, const MemoryWatchTold& told) {
  const auto interval = [] { return std::chrono::milliseconds(look_interval_ms.load()); };
  std::optional<pid_t> monitor;
  const auto until = std::chrono::steady_clock::now() + kLauncherStartsWithin;
  while (!stop->load() && !monitor && std::chrono::steady_clock::now() < until) {
    if (auto text = platform::read_regular_file(pid_file, 64); text && text->ends_with('\n'))
      if (auto pid = number_at(*text); pid && *pid > 1) monitor = static_cast<pid_t>(*pid);
    if (!monitor) std::this_thread::sleep_for(interval());
  }
  std::error_code ec;
  fs::remove(pid_file, ec);
  if (!monitor) return;
  const auto first = facts_of(*monitor);
  if (!first) return;
  // The sandbox's first process is found once (again only should it go),
  // and its processes followed from it at each look.
  std::optional<ProcessFacts> inside;
  while (!stop->load()) {
    const auto now = facts_of(*monitor);
    if (!now || now->started != first->started) return;  // the round has ended
    if (!inside || !still_runs(*inside)) inside = sandbox_first(*now);
    const std::vector<pid_t> members = inside ? sandbox_members(*inside) : std::vector<pid_t>();
    const RoundMemoryUse use = measured(members, *monitor);
    if (use.total() > ceiling) {
      // The person's own session is named as theirs, never as a round.
      const bool persons = told.persons_session;
      log::error(kRoundMemoryLog,
                 "{} {} holds {} ({} in {} processes, {} in its temporary folders, {} in memory files), past its "
                 "memory ceiling of {} held by the daemon's watch (no cgroup or systemd scope could be had): {}",
                 persons ? "the person's own session" : "round", session, mib_text(use.total()),
                 mib_text(use.processes), use.process_count, mib_text(use.tmpfs), mib_text(use.memory_files),
                 mib_text(ceiling), persons ? "the session is ended" : "the round is ended");
      // The monitor first: bubblewrap's sandbox dies with it; then each
      // process seen in it, in case one outlives that. Each through a handle
      // opened before the first kill and checked against this look after it
      // was opened: a process that has ended since may have left its id to
      // another program, and the sandbox's end frees the ids of all in it.
      std::vector<platform::ProcessHandle> ends;
      const auto hold = [&](const ProcessFacts& seen) {
        auto handle = platform::ProcessHandle::open(seen.pid);
        const auto again = handle ? facts_of(seen.pid) : std::nullopt;
        if (again && again->started == seen.started && again->pid_namespace == seen.pid_namespace)
          ends.push_back(std::move(*handle));
      };
      hold(*now);
      for (const pid_t pid : members)
        if (const auto seen = facts_of(pid)) hold(*seen);
      for (const platform::ProcessHandle& end : ends) (void)end.send_signal(SIGKILL);
      if (persons) note_persons_session_ended(session, ceiling, told);
      return;
    }
    std::this_thread::sleep_for(interval());
  }
}

}  // namespace

std::optional<RoundMemoryUse> round_memory_use(pid_t monitor) {
  const auto facts = facts_of(monitor);
  if (!facts) return std::nullopt;
  const auto first = sandbox_first(*facts);
  return measured(first ? sandbox_members(*first) : std::vector<pid_t>(), monitor);
}

void watch_round_memory(const std::string& session, std::uint64_t ceiling, const fs::path& pid_file,
                        MemoryWatchTold told) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  {
    Watches& w = watches();
    std::lock_guard hold(w.lock);
    if (auto earlier = w.stopping.find(session); earlier != w.stopping.end()) earlier->second->store(true);
    w.stopping[session] = stop;
    // Started again, the session's earlier end is told no more.
    if (w.persons_end && w.persons_end->session == session) w.persons_end.reset();
  }
  std::thread([session, ceiling, pid_file, stop, told = std::move(told)] {
    watch(session, ceiling, pid_file, stop, told);
    Watches& w = watches();
    std::lock_guard hold(w.lock);
    if (auto it = w.stopping.find(session); it != w.stopping.end() && it->second == stop) w.stopping.erase(it);
  }).detach();
}

void stop_watching_round_memory(std::string_view session) {
  Watches& w = watches();
  std::lock_guard hold(w.lock);
  if (auto it = w.stopping.find(session); it != w.stopping.end()) {
    it->second->store(true);
    w.stopping.erase(it);
  }
}

std::optional<OwnSessionMemoryEnd> own_session_memory_end() {
  Watches& w = watches();
  std::lock_guard hold(w.lock);
  return w.persons_end;
}

void set_round_memory_look_interval(std::chrono::milliseconds interval) {
  look_interval_ms = std::max<long long>(10, interval.count());
}

}  // namespace qm::agents
