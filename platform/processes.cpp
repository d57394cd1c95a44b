#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/proc_files.h"

namespace qm::platform {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> read_link(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return target;
}

std::optional<fs::path> exe_of(const fs::path& proc) {
  auto exe = read_link(proc / "exe");
  if (!exe) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = exe->native();
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return fs::path(text);
}

std::vector<std::string> cmdline_of(const fs::path& proc) {
  std::vector<std::string> args;
  auto raw = read_proc_file(proc / "cmdline");
  if (!raw) return args;
  std::size_t start = 0;
  while (start < raw->size()) {
    std::size_t end = raw->find('\0', start);
    if (end == std::string::npos) end = raw->size();
    args.emplace_back(raw->substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::int64_t parent_of(const fs::path& proc) {
  auto stat = read_proc_file(proc / "stat");
  if (!stat) return 0;
  auto fields = parse_proc_stat(*stat);
  return fields ? fields->parent : 0;
}

}  // namespace

std::vector<ProcessFacts> process_snapshot() {
  return process_snapshot([](std::int64_t, const std::optional<fs::path>&) { return true; });
}

std::vector<ProcessFacts> process_snapshot(
    const std::function<bool(std::int64_t pid, const std::optional<fs::path>& exe)>& wanted) {
  std::vector<ProcessFacts> out;
  for (const std::int64_t pid : proc_pids()) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    ProcessFacts facts;
    facts.pid = pid;
    facts.exe = exe_of(proc);
    if (!wanted(pid, facts.exe)) continue;
    facts.cmdline = cmdline_of(proc);
    facts.cwd = read_link(proc / "cwd");
    facts.parent_pid = parent_of(proc);
    out.push_back(std::move(facts));
  }
  std::sort(out.begin(), out.end(), [](const ProcessFacts& a, const ProcessFacts& b) { return a.pid < b.pid; });
  return out;
}

std::unordered_set<std::int64_t> descendants_of(std::int64_t root) {
  std::unordered_set<std::int64_t> found;
  std::vector<std::int64_t> left{root};
  while (!left.empty()) {
    const std::int64_t pid = left.back();
    left.pop_back();
    // Each thread names the children it started.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const std::string& tid : proc_folder_names(tasks)) {
      const auto children = read_proc_file(tasks + "/" + tid + "/children");
      if (!children) continue;
      const char* at = children->data();
      const char* end = at + children->size();
      while (at < end) {
        std::int64_t child = 0;
        const auto [next, err] = std::from_chars(at, end, child);
        if (err != std::errc()) {
          ++at;
          continue;
        }
        at = next;
        if (child > 0 && found.insert(child).second) left.push_back(child);
      }
    }
  }
  return found;
}

std::vector<ProcessFacts> ProcessPicker::snapshot(const Wanted& wanted) {
  const std::uint64_t pass = ++pass_;
  std::vector<ProcessFacts> out;
  // What this process started runs what it says from the first pass on:
  // its links are read at every pass, whatever its age.
  const std::unordered_set<std::int64_t> own = descendants_of(::getpid());
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  // The listing's inode of each entry comes with it: no stat to tell a
  // process from an earlier one of the same id.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    std::int64_t pid = 0;
    const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    const fs::path proc = fs::path("/proc") / name;
    Seen& seen = seen_[pid];
    if (seen.inode != entry->d_ino) seen = Seen{.inode = entry->d_ino};
    const bool recheck = (static_cast<std::uint64_t>(pid) + pass) % kRecheckPasses == 0;
    if (seen.passes < kYoungPasses || seen.picked || recheck || own.contains(pid)) {
      seen.exe = exe_of(proc);
      ++links_read_;
    }
    seen.passes = std::min(seen.passes + 1, kYoungPasses);
    seen.pass = pass;
    seen.picked = wanted(pid, seen.exe);
    if (!seen.picked) continue;
    ProcessFacts facts;
    facts.pid = pid;
    facts.exe = seen.exe;
    facts.cmdline = cmdline_of(proc);
    facts.cwd = read_link(proc / "cwd");
    facts.parent_pid = parent_of(proc);
    out.push_back(std::move(facts));
  }
  ::closedir(dir);
  // The processes that ended are forgotten.
  std::erase_if(seen_, [pass](const auto& entry) { return entry.second.pass != pass; });
  std::sort(out.begin(), out.end(), [](const ProcessFacts& a, const ProcessFacts& b) { return a.pid < b.pid; });
  return out;
}

std::vector<fs::path> files_held_open(const std::vector<fs::path>& files) {
  std::set<std::string, std::less<>> wanted;
  for (const fs::path& f : files) wanted.insert(f.native());
  std::vector<fs::path> held;
  for (const std::int64_t pid : proc_pids()) {
    if (wanted.empty()) break;
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    for (const std::string& fd : proc_folder_names(fds)) {
      auto target = read_link(fds / fd);
      if (!target) continue;
      auto found = wanted.find(target->native());
      if (found == wanted.end()) continue;
      held.emplace_back(*found);
      wanted.erase(found);
    }
  }
  return held;
}

// Read once: the path of a running program does not change under it (a file
// put in its place keeps the path), and a status answer, a spawn and a
// lookup beside the program each ask for it.
std::optional<fs::path> current_executable() {
  static const std::optional<fs::path> exe = exe_of("/proc/self");
  return exe;
}

std::optional<std::uint64_t> process_running_secs(std::int64_t pid) {
  auto stat = read_proc_file(fs::path("/proc") / std::to_string(pid) / "stat");
  auto uptime = read_proc_file("/proc/uptime");
  if (!stat || !uptime) return std::nullopt;
  // The command name in parentheses may hold spaces: fields count from the last ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 2));
  std::string field;
  // After the name: state is field 3; starttime is field 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i != 22) continue;
    const long ticks_per_sec = ::sysconf(_SC_CLK_TCK);
    double up = 0;
    std::istringstream(*uptime) >> up;
    const double started = std::stod(field) / static_cast<double>(ticks_per_sec > 0 ? ticks_per_sec : 100);
    return up > started ? static_cast<std::uint64_t>(up - started) : 0;
  }
  return std::nullopt;
}

namespace {

// The kB figure of `key` in a /proc "Key:   123 kB" listing.
std::optional<std::uint64_t> kb_field(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while ((at = text.find(key, at)) != std::string_view::npos) {
    if ((at == 0 || text[at - 1] == '\n') && at + key.size() < text.size() && text[at + key.size()] == ':') {
      std::size_t p = at + key.size() + 1;
      while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), value);
      if (ec != std::errc()) return std::nullopt;
      return value;
    }
    at += key.size();
  }
  return std::nullopt;
}

}  // namespace

Result<ProcessUsage> process_usage(std::int64_t pid) {
  const fs::path dir = fs::path("/proc") / std::to_string(pid);
  auto stat = read_proc_file(dir / "stat");
  auto status = read_proc_file(dir / "status");
  if (!stat || !status) return fail(Error("process " + std::to_string(pid) + " cannot be read"));
  ProcessUsage usage;
  usage.rss_bytes = kb_field(*status, "VmRSS").value_or(0) * 1024;
  // The private memory the process has in use: its anonymous pages, in
  // memory or swapped out, which the kernel counts as it maps them. Pages
  // of files (its program, the libraries, the files it maps) are not its
  // own to hold: the file gives them back. A walk of the memory map
  // (smaps_rollup) would cost a millisecond or more every few hundred MB.
  usage.private_bytes = (kb_field(*status, "RssAnon").value_or(0) + kb_field(*status, "VmSwap").value_or(0)) * 1024;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 > stat->size())
    return fail(Error("unreadable stat of " + std::to_string(pid)));
  std::istringstream fields(stat->substr(close + 2));
  std::string field;
  std::uint64_t ticks = 0;
  // utime is field 14 and stime field 15, counted from the whole line.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::strtoull(field.c_str(), nullptr, 10);
  }
  const long per_sec = ::sysconf(_SC_CLK_TCK);
  usage.cpu_time_100ns = ticks * (10'000'000ULL / static_cast<std::uint64_t>(per_sec > 0 ? per_sec : 100));
  return usage;
}

std::optional<std::uint64_t> swap_used_bytes() {
  auto info = read_proc_file("/proc/meminfo");
  if (!info) return std::nullopt;
  auto total = kb_field(*info, "SwapTotal");
  auto free = kb_field(*info, "SwapFree");
  if (!total || !free || *total == 0) return std::nullopt;
  return (*total > *free ? *total - *free : 0) * 1024;
}

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(out.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno).context("cannot read the system's random source"));
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

Result<ProcessHandle> ProcessHandle::open(std::int64_t pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return fail("not a process id: " + std::to_string(pid));
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  if (fd < 0) return fail(Error::from_errno(errno).context("cannot open process " + std::to_string(pid)));
  return ProcessHandle(static_cast<int>(fd), pid);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    pid_ = other.pid_;
  }
  return *this;
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> ProcessHandle::send_signal(int signal) const {
  if (::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) != 0) {
    if (errno == ESRCH) return {};  // already gone
    return fail(Error::from_errno(errno).context("cannot signal process " + std::to_string(pid_)));
  }
  return {};
}

bool ProcessHandle::has_exited() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace qm::platform
