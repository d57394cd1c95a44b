#include "core-lib/integrations/fence/vault_supervisor_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core-lib/integrations/fence/refusal_log.h"
#include "core-lib/integrations/fence/vault_keeper_rules.h"

namespace qm::agents::supervision {
namespace {

using keeping::Change;
using keeping::InGit;
using keeping::kept_root;
using keeping::Made;
using keeping::Place;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The mode change that takes flags (Linux 6.6), which older headers do not
// name: its number is the same on every architecture.
#ifdef SYS_fchmodat2
constexpr int kFchmodat2 = SYS_fchmodat2;
#else
constexpr int kFchmodat2 = 452;
#endif
// The calls that take a path with flags and a record of what they set
// (Linux 6.13 and 6.17), named alike.
#ifdef SYS_setxattrat
constexpr int kSetxattrat = SYS_setxattrat;
constexpr int kRemovexattrat = SYS_removexattrat;
#else
constexpr int kSetxattrat = 463;
constexpr int kRemovexattrat = 466;
#endif
#ifdef SYS_file_setattr
constexpr int kFileSetattr = SYS_file_setattr;
#else
constexpr int kFileSetattr = 469;
#endif

// The calls handed over, and the flags of an open that writes or makes.
// Every change of an entry's own data is among them, judged as a write
// there: a mode change turns a hook the person turned off on again, or
// opens their repository's settings to every other user; an access list
// does the same, and an owner's, times' or attribute's change is still a
// change of what the caller may only read. (A file's size and room change
// only by a path, handed over too, or by a descriptor opened for writing,
// which was judged as it was opened.)
constexpr int kHandedCalls[] = {
    SYS_mkdir,        SYS_mkdirat,   SYS_mknod,      SYS_mknodat,   SYS_symlink,   SYS_symlinkat,   SYS_link,
    SYS_linkat,       SYS_rename,    SYS_renameat,   SYS_renameat2, SYS_unlink,    SYS_unlinkat,    SYS_rmdir,
    SYS_truncate,     SYS_creat,     SYS_openat2,    SYS_bind,      SYS_chmod,     SYS_fchmod,      SYS_fchmodat,
    kFchmodat2,       SYS_chown,     SYS_fchown,     SYS_lchown,    SYS_fchownat,  SYS_utime,       SYS_utimes,
    SYS_futimesat,    SYS_utimensat, SYS_setxattr,   SYS_lsetxattr, SYS_fsetxattr, SYS_removexattr, SYS_lremovexattr,
    SYS_fremovexattr, kSetxattrat,   kRemovexattrat, kFileSetattr,
};
constexpr unsigned kTmpFileBit = 020000000;  // O_TMPFILE without O_DIRECTORY
// The ioctls that change an inode's flags (chattr), its record of extended
// flags, or its generation: on any descriptor, one opened only to read too.
constexpr std::uint32_t kInodeIoctls[] = {FS_IOC_SETFLAGS, FS_IOC_FSSETXATTR, FS_IOC_SETVERSION};

bool opens_to_write(std::uint64_t flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | kTmpFileBit)) != 0;
}

constexpr std::string_view kSupervisorLog = "quillmoor::integrations::agents::vault_supervisor";
constexpr const char* kChangedMeanwhile = "what it names changed while it was looked at";

// ---------------------------------------------------------------------------
// The caller's memory and places.

// The NUL-ended string at `address` in the caller, up to a path's length.
int read_string(pid_t pid, std::uint64_t address, std::string& out) {
  out.clear();
  constexpr std::size_t kLimit = 4096;
  char chunk[512];
  while (out.size() < kLimit) {
    // Never across a page's end: the next page may be unmapped.
    const std::uint64_t at = address + out.size();
    const std::size_t to_page = 4096 - static_cast<std::size_t>(at % 4096);
    const std::size_t want = std::min(sizeof chunk, to_page);
    iovec local{chunk, want};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in the traced process, handed over as a number
    iovec remote{reinterpret_cast<void*>(at), want};
    const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (n <= 0) return n == 0 ? -EFAULT : (errno == ESRCH ? -ESRCH : -EFAULT);
    const void* nul = memchr(chunk, '\0', static_cast<std::size_t>(n));
    if (nul) {
      out.append(chunk, static_cast<const char*>(nul) - chunk);
      return 0;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return -ENAMETOOLONG;
}

int read_memory(pid_t pid, std::uint64_t address, void* into, std::size_t size) {
  iovec local{into, size};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in the traced process, handed over as a number
  iovec remote{reinterpret_cast<void*>(address), size};
  const ssize_t n = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
  return n == static_cast<ssize_t>(size) ? 0 : -EFAULT;
}

std::string read_link(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return {};
  return std::string(target, static_cast<std::size_t>(n));
}

// The caller's umask, which the modes it asks for are made with.
mode_t umask_of(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 022;
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 022;
  text[n] = '\0';
  const char* line = strstr(text, "\nUmask:");
  if (!line) return 022;
  return static_cast<mode_t>(strtoul(line + 7, nullptr, 8) & 0777);
}

// The path the call names, made absolute in the sandbox's view: a relative
// one joined to the caller's working folder or to the folder `dirfd` holds.
int absolute_path(pid_t pid, std::int64_t dirfd, const std::string& path, std::string& out) {
  if (path.empty()) return -ENOENT;
  if (path.front() == '/') {
    out = path;
    return 0;
  }
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string base = read_link(
      static_cast<int>(dirfd) == AT_FDCWD ? proc + "/cwd" : proc + "/fd/" + std::to_string(static_cast<int>(dirfd)));
  if (base.empty()) return -EBADF;
  if (base.front() != '/') return -ENOTDIR;
  if (base.ends_with(" (deleted)")) return -ENOENT;
  out = base + "/" + path;
  return 0;
}

// ---------------------------------------------------------------------------
// Resolution in the sandbox's root.

std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool on_procfs(int fd) {
  struct statfs st {};
  return ::fstatfs(fd, &st) == 0 && st.f_type == PROC_SUPER_MAGIC;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Where a path leads: the folder that holds its last entry (held open) and
// that entry's name, with the folder's path from the sandbox's root; or the
// caller's own descriptor, where the path is /proc/self/fd/N.
struct Resolved {
  Fd parent;
  std::string name;  // "" for the root itself
  std::vector<std::string> names;
  int own_fd = -1;
};

// Resolves `path` (absolute, in the sandbox's view) from `root` as the
// kernel would for the caller `pid`, following links on the way (and the
// last one with `follow_last`) within that root, and none of procfs's
// links but its own self.
int resolve_walking(int root, pid_t pid, const std::string& path, bool follow_last, Resolved& out);

// The same in one look where it can be: the folder that holds the last
// entry opened by the kernel's own resolution in the root (no magic link),
// named by the path the kernel gives that folder. 1 where it cannot tell
// (a link last, procfs's self, a folder no longer named): resolved
// walking then.
int resolve_at_once(int root, std::string_view path, bool follow_last, Resolved& out) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return 1;
  const std::string name(path.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return 1;
  const std::string folder(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  Fd parent(static_cast<int>(::syscall(SYS_openat2, root, folder.c_str(), &how, sizeof how)));
  if (!parent.ok()) return 1;
  const std::string named = read_link("/proc/self/fd/" + std::to_string(parent.get()));
  if (named.empty() || named.front() != '/' || named.ends_with(" (deleted)")) return 1;
  if (follow_last) {
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return 1;
  }
  const std::deque<std::string> names = components(named);
  if (!names.empty() && names.front() == "proc") return 1;
  out.parent = std::move(parent);
  out.name = name;
  out.names.assign(names.begin(), names.end());
  return 0;
}

int resolve(int root, pid_t pid, const std::string& path, bool follow_last, Resolved& out) {
  if (resolve_at_once(root, path, follow_last, out) == 0) return 0;
  out = Resolved{};
  return resolve_walking(root, pid, path, follow_last, out);
}

int resolve_walking(int root, pid_t pid, const std::string& path, bool follow_last, Resolved& out) {
  std::deque<std::string> parts = components(path);
  Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!cur.ok()) return -errno;
  std::vector<std::string> names;
  int links = 0;
  while (!parts.empty()) {
    std::string part = std::move(parts.front());
    parts.pop_front();
    const bool last = parts.empty();
    if (part == "." && !last) continue;
    if (part == ".." && !last) {
      if (names.empty()) continue;
      Fd up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up.ok()) return -errno;
      cur = std::move(up);
      names.pop_back();
      continue;
    }
    if (names.size() == 1 && names[0] == "proc" && (part == "self" || part == "thread-self") && on_procfs(cur.get())) {
      if (parts.size() == 2 && parts[0] == "fd" && all_digits(parts[1]) && parts[1].size() < 9) {
        out.own_fd = std::stoi(parts[1]);
        return 0;
      }
      // The caller's own folder, as this supervisor's procfs shows it.
      Fd own(::open(("/proc/" + std::to_string(pid)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!own.ok()) return -errno;
      cur = std::move(own);
      names.push_back(part);
      continue;
    }
    if (last && (!follow_last || part == "." || part == "..")) {
      out.parent = std::move(cur);
      out.name = std::move(part);
      out.names = std::move(names);
      return 0;
    }
    Fd next(::openat(cur.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      if (last && errno == ENOENT) {
        out.parent = std::move(cur);
        out.name = std::move(part);
        out.names = std::move(names);
        return 0;
      }
      return -errno;
    }
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return -errno;
    if (S_ISLNK(st.st_mode)) {
      // procfs's other links lead to the caller's descriptors and places,
      // which are not paths: none is followed.
      if (on_procfs(cur.get())) return -ELOOP;
      if (++links > 40) return -ELOOP;
      char target[4096];
      const ssize_t n = ::readlinkat(next.get(), "", target, sizeof target);
      if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return n == 0 ? -ENOENT : -ENAMETOOLONG;
      const std::string_view text(target, static_cast<std::size_t>(n));
      std::deque<std::string> more = components(text);
      // A link's trailing slash, or one that names a folder as a whole,
      // still ends in a name to look at.
      if (more.empty() && text.front() != '/') more.emplace_back(".");
      for (auto it = more.rbegin(); it != more.rend(); ++it) parts.push_front(std::move(*it));
      if (text.front() == '/') {
        Fd again(::fcntl(root, F_DUPFD_CLOEXEC, 0));
        if (!again.ok()) return -errno;
        cur = std::move(again);
        names.clear();
        if (parts.empty()) {  // the root itself
          out.parent = std::move(cur);
          out.name.clear();
          out.names.clear();
          return 0;
        }
      }
      continue;
    }
    if (last) {
      out.parent = std::move(cur);
      out.name = std::move(part);
      out.names = std::move(names);
      return 0;
    }
    if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
    cur = std::move(next);
    names.push_back(std::move(part));
  }
  out.parent = std::move(cur);
  out.name.clear();
  out.names = std::move(names);
  return 0;
}

// ---------------------------------------------------------------------------
// The roots judged below.

struct Root {
  SupervisedRoot given;
  std::vector<std::string> parts;
  Fd fd;
  dev_t dev = 0;
};

struct Where {
  const Root* root = nullptr;  // none: outside every supervised root
  std::string rel;             // the entry's path below it ("" for the root itself)
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A mount of the sandbox (its mount point in the sandbox's view): one that
// shows a supervised root's own folder there, or another folder or file
// system (a folder of the sandbox's own bound in, a hidden one), which is
// no part of the root.
struct Mount {
  std::vector<std::string> parts;
  bool read_only = false;
  bool foreign = false;
};

bool starts_with_parts(const std::vector<std::string>& path, const std::vector<std::string>& start) {
  return path.size() >= start.size() && std::equal(start.begin(), start.end(), path.begin());
}

// The deepest mount at or above `path`.
const Mount* mount_of(const std::vector<Mount>& mounts, const std::vector<std::string>& path) {
  const Mount* found = nullptr;
  for (const Mount& m : mounts)
    if (starts_with_parts(path, m.parts) && (!found || m.parts.size() > found->parts.size())) found = &m;
  return found;
}

// Where the resolved entry lies, checked against the root's own folders:
// in a mount that shows another folder than the root's own, it is outside;
// where the folder that holds it is not the root's folder of that path but
// one of another file system, it is outside too; where it is on the root's
// own file system but not that folder, something moved meanwhile (EAGAIN).
// The first entry of a call found below a root, as the watch names it:
// what the log tells of a refusal.
thread_local std::string first_judged;

int where_is(const std::vector<Root>& roots, const std::vector<Mount>& mounts, const Resolved& r, Where& out) {
  out = {};
  for (const Root& root : roots) {
    const std::size_t n = root.parts.size();
    std::string rel;
    if (starts_with_parts(r.names, root.parts)) {
      for (std::size_t i = n; i < r.names.size(); ++i) {
        if (!rel.empty()) rel += '/';
        rel += r.names[i];
      }
    } else if (r.names.size() + 1 == n && std::equal(r.names.begin(), r.names.end(), root.parts.begin()) &&
               r.name == root.parts.back()) {
      out.root = &root;  // the root itself
      return 0;
    } else {
      continue;
    }
    std::vector<std::string> entry = r.names;
    entry.push_back(r.name);
    if (const Mount* m = mount_of(mounts, entry); m && m->foreign && m->parts.size() > n) return 0;
    struct stat held {};
    if (::fstat(r.parent.get(), &held) != 0) return -errno;
    kept_root() = {root.fd.get(), root.given.name};
    Fd expected(keeping::open_below_vault(rel.empty() ? "." : rel, O_PATH | O_DIRECTORY));
    struct stat there {};
    if (expected.get() >= 0 && ::fstat(expected.get(), &there) == 0 && same_file(held, there)) {
      out.root = &root;
      out.rel = rel.empty() ? r.name : rel + "/" + r.name;
      if (first_judged.empty()) first_judged = root.given.name.empty() ? out.rel : root.given.name + "/" + out.rel;
      return 0;
    }
    if (held.st_dev != root.dev) return 0;  // another file system over it
    return -EAGAIN;
  }
  return 0;
}

// mountinfo's escapes of a mount point (\\040 for a space) undone.
std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view code = text.substr(i + 1, 3);
    if (text[i] == '\\' && code.size() == 3 && code.find_first_not_of("01234567") == std::string_view::npos) {
      out.push_back(static_cast<char>(std::stoi(std::string(code), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The supervisor's state and the calls.

struct State {
  int listener = -1;
  keeping::Mode mode = keeping::Mode::round;
  std::vector<Root> roots;
  // The refusals, told in the daemon's log (refusal_log.h), and whom they
  // were made to: the sandbox's session, as the keeper names the one that
  // asked.
  keeping::RefusalLog refusals;
  std::string whom;
  // Every judgement and the change it lets through are made holding this:
  // no other change of the sandbox's moves a name between the two.
  std::mutex names;
  std::mutex root_lock;
  Fd sandbox_root;  // the sandboxed processes' root, all of them share it
  // The sandbox's mounts, read with its root: none changes after its start
  // (its policy refuses every call that mounts).
  std::vector<Mount> mounts;
};

struct Call {
  seccomp_notif req{};
  pid_t pid = 0;
  const std::uint64_t* args = nullptr;
  mutable std::string shown;  // the first path it names, for the log
};

// What a handled call answers: a value, -errno, or a descriptor to hand
// back (with the caller's close-on-exec flag).
struct Answer {
  std::int64_t value = 0;
  int error = 0;
  Fd handed;
  bool cloexec = false;
  bool go_on = false;          // made by the kernel itself (it makes no name)
  std::function<int()> later;  // an open that may wait: made on a thread of its own
};

Answer failed(int error) {
  Answer a;
  a.error = error < 0 ? error : -error;
  return a;
}
// The caller's descriptor `n`, taken over (a thread's own id opens no
// pidfd before Linux 6.9: its process's is taken then).
Fd callers_descriptor(pid_t tid, int n) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, tid, 0));
  if (pidfd < 0 && errno == EINVAL) {
    const std::string path = "/proc/" + std::to_string(tid) + "/status";
    char text[4096] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::read(fd, text, sizeof text - 1);
      ::close(fd);
    }
    if (const char* line = strstr(text, "\nTgid:"))
      pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(strtol(line + 6, nullptr, 10)), 0));
  }
  if (pidfd < 0) return Fd();
  Fd taken(static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, n, 0)));
  const int err = errno;
  ::close(pidfd);
  errno = err;
  return taken;
}

bool still_asked(const State& s, const Call& c) {
  std::uint64_t id = c.req.id;
  return ::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

// The sandbox's mounts as `pid` sees them, each below a supervised root
// told whether it shows that root's own folder.
void read_mounts(State& s, pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string table;
  char chunk[16384];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) table.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string_view line(table.data() + at, end - at);
    at = end + 1;
    // id parent major:minor root mount-point options ...
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < line.size() && fields.size() < 6;) {
      const std::size_t space = line.find(' ', i);
      fields.push_back(line.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i));
      i = space == std::string_view::npos ? line.size() : space + 1;
    }
    if (fields.size() < 6) continue;
    Mount m;
    const std::deque<std::string> parts = components(unescaped(fields[4]));
    m.parts.assign(parts.begin(), parts.end());
    m.read_only = fields[5] == "ro" || fields[5].starts_with("ro,");
    for (const Root& root : s.roots) {
      if (!starts_with_parts(m.parts, root.parts)) continue;
      std::string rel;
      for (std::size_t i = root.parts.size(); i < m.parts.size(); ++i) rel += (rel.empty() ? "" : "/") + m.parts[i];
      Resolved shown;
      struct stat here {};
      struct stat there {};
      kept_root() = {root.fd.get(), root.given.name};
      Fd own(keeping::open_below_vault(rel.empty() ? "." : rel, O_PATH));
      m.foreign = resolve(s.sandbox_root.get(), pid, unescaped(fields[4]), false, shown) != 0 ||
                  ::fstatat(shown.parent.get(), shown.name.c_str(), &here, AT_SYMLINK_NOFOLLOW) != 0 || !own.ok() ||
                  ::fstat(own.get(), &there) != 0 || !same_file(here, there);
    }
    s.mounts.push_back(std::move(m));
  }
}

int sandbox_root(State& s, const Call& c) {
  std::lock_guard hold(s.root_lock);
  if (s.sandbox_root.ok()) return s.sandbox_root.get();
  Fd root(::open(("/proc/" + std::to_string(c.pid) + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.ok()) return -errno;
  // Opened while the caller still waits: it is that process's root.
  if (!still_asked(s, c)) return -ESRCH;
  s.sandbox_root = std::move(root);
  read_mounts(s, c.pid);
  return s.sandbox_root.get();
}

// A path argument of the call, resolved.
int resolve_arg(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, bool follow_last, Resolved& out,
                bool empty_allowed = false) {
  std::string path;
  if (const int bad = read_string(c.pid, address, path); bad) return bad;
  if (c.shown.empty()) c.shown = path;
  if (path.empty() && empty_allowed) return 1;
  std::string absolute;
  if (const int bad = absolute_path(c.pid, dirfd, path, absolute); bad) return bad;
  if (!still_asked(s, c)) return -ESRCH;
  const int root = sandbox_root(s, c);
  if (root < 0) return root;
  return resolve(root, c.pid, absolute, follow_last, out);
}

// The judgement of a change at `r` by the keepers' rules (0 where it lies
// outside every root); `place` gets where it lies.
int judged(State& s, const Resolved& r, Change change, Place& place, Where& where, InGit* in = nullptr,
           bool made_folder = false) {
  if (const int bad = where_is(s.roots, s.mounts, r, where); bad) return bad;
  if (!where.root) return 0;
  kept_root() = {where.root->fd.get(), where.root->given.name};
  place = Place{false, s.mode, where.rel};
  return keeping::refusal(place, change, in, made_folder);
}

// What the kernel itself answers first, whatever the rules say: a mount
// point cannot be moved or removed, nothing is written on a read-only
// mount, and a name that stands cannot be made again.
enum class Asks { makes, removes, writes };
int kernel_answer(const State& s, const Resolved& r, Asks asks) {
  std::vector<std::string> entry = r.names;
  entry.push_back(r.name);
  for (const Mount& m : s.mounts)
    if (m.parts == entry) {
      if (asks == Asks::removes) return -EBUSY;
      if (m.read_only) return -EROFS;
    }
  struct statvfs v {};
  if (::fstatvfs(r.parent.get(), &v) == 0 && (v.f_flag & ST_RDONLY)) return -EROFS;
  struct stat st {};
  if (asks == Asks::makes && ::fstatat(r.parent.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return -EEXIST;
  return 0;
}

// Whether a file at `in` tells git what to run: never written here.
// The packed refs' lock is git's copy being written: judged as it takes
// the packed refs' name (renamed_packed_refs); the packed refs themselves
// git never writes in place.
int command_file_refusal(const InGit& in) {
  if (!in.inside) return 0;
  switch (command_file(in.within)) {
    case CommandFile::none:
    case CommandFile::packed_refs_lock:
      return 0;
    case CommandFile::packed_refs:
      return keeping::refuse(keeping::kNotAsGitWrites);
    default:
      return keeping::refuse(keeping::kRunsAProgram);
  }
}

// A file renamed into the packed refs' place: what it brings is read and,
// where it holds only lines git writes, written to a new file that takes
// the name, so that nothing the agent still holds open of it writes there
// after the look.
int renamed_packed_refs(const Resolved& from, const Resolved& to, unsigned flags) {
  Fd in(::openat(from.parent.get(), from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.ok()) return -errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return -errno;
  if (!S_ISREG(st.st_mode) || st.st_size > (64 << 20)) return keeping::refuse(keeping::kNotAsGitWrites);
  std::string text;
  char chunk[65536];
  ssize_t n = 0;
  while ((n = ::read(in.get(), chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  if (n < 0) return -errno;
  if (runs_a_program(CommandFile::packed_refs, text)) return keeping::refuse(keeping::kNotAsGitWrites);
  static unsigned made = 0;
  std::string temp;
  Fd out;
  for (int attempt = 0; attempt < 100 && !out.ok(); ++attempt) {
    temp = "." + to.name + ".supervisor-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    out.reset(::openat(to.parent.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       st.st_mode & 07777));
    if (!out.ok() && errno != EEXIST) return -errno;
  }
  if (!out.ok()) return -EEXIST;
  int result = 0;
  for (std::size_t written = 0; written < text.size() && !result;) {
    const ssize_t w = ::write(out.get(), text.data() + written, text.size() - written);
    if (w < 0)
      result = -errno;
    else
      written += static_cast<std::size_t>(w);
  }
  if (::close(out.release()) != 0 && !result) result = -errno;
  if (!result && ::renameat2(to.parent.get(), temp.c_str(), to.parent.get(), to.name.c_str(), flags & RENAME_NOREPLACE))
    result = -errno;
  if (result) {
    ::unlinkat(to.parent.get(), temp.c_str(), 0);
    return result;
  }
  ::unlinkat(from.parent.get(), from.name.c_str(), 0);
  return 0;
}

int errno_of(int result) { return result < 0 ? -errno : 0; }

// Makes an entry (a folder, a node or a link) at the path argument.
Answer make_entry(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, Made made,
                  const std::function<int(int, const char*)>& act) {
  Resolved r;
  if (const int bad = resolve_arg(s, c, dirfd, address, false, r); bad) return failed(bad);
  if (r.own_fd >= 0 || r.name.empty() || r.name == "." || r.name == "..") return failed(EEXIST);
  if (const int bad = kernel_answer(s, r, Asks::makes); bad) return failed(bad);
  Place place;
  Where where;
  InGit in;
  if (const int bad = judged(s, r, Change::makes, place, where, &in, made == Made::folder); bad) return failed(bad);
  if (where.root)
    if (const int bad = keeping::kind_refusal(place, in, made); bad) return failed(bad);
  return failed(errno_of(act(r.parent.get(), r.name.c_str())) ? -errno : 0);
}

Answer take_away(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, int flags) {
  Resolved r;
  if (const int bad = resolve_arg(s, c, dirfd, address, false, r); bad) return failed(bad);
  if (r.own_fd >= 0) return failed(EACCES);
  if (r.name.empty() || r.name == "." || r.name == "..") return failed(flags & AT_REMOVEDIR ? EBUSY : EISDIR);
  if (const int bad = kernel_answer(s, r, Asks::removes); bad) return failed(bad);
  Place place;
  Where where;
  if (const int bad = judged(s, r, Change::takes_away, place, where); bad) return failed(bad);
  return failed(::unlinkat(r.parent.get(), r.name.c_str(), flags) != 0 ? -errno : 0);
}

bool is_entry(int folder, const std::string& name, struct stat& st) {
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Answer rename_entry(State& s, const Call& c, std::int64_t from_fd, std::uint64_t from_at, std::int64_t to_fd,
                    std::uint64_t to_at, unsigned flags) {
  if (flags & RENAME_WHITEOUT) return failed(EINVAL);
  Resolved from;
  Resolved to;
  if (const int bad = resolve_arg(s, c, from_fd, from_at, false, from); bad) return failed(bad);
  if (const int bad = resolve_arg(s, c, to_fd, to_at, false, to); bad) return failed(bad);
  if (from.own_fd >= 0 || to.own_fd >= 0) return failed(EXDEV);
  for (const Resolved* r : {&from, &to}) {
    if (r->name.empty() || r->name == "." || r->name == "..") return failed(EBUSY);
    if (const int bad = kernel_answer(s, *r, Asks::removes); bad) return failed(bad);
  }
  Where from_where;
  Where to_where;
  if (const int bad = where_is(s.roots, s.mounts, from, from_where); bad) return failed(bad);
  if (const int bad = where_is(s.roots, s.mounts, to, to_where); bad) return failed(bad);
  if (from_where.root != to_where.root) return failed(EXDEV);
  if (from_where.root) {
    // As the root's keeper judges a rename: the source taken away, the
    // target made with what stood at the source (and, in an exchange, the
    // other way too), and every entry below a moved folder of the same
    // kind where it arrives.
    kept_root() = {from_where.root->fd.get(), from_where.root->given.name};
    const Place source{false, s.mode, from_where.rel};
    const Place target{false, s.mode, to_where.rel};
    const bool exchange = flags & RENAME_EXCHANGE;
    struct stat source_st {};
    struct stat target_st {};
    if (!is_entry(from.parent.get(), from.name, source_st)) return failed(errno);
    const bool target_there = is_entry(to.parent.get(), to.name, target_st);
    const bool source_folder = S_ISDIR(source_st.st_mode);
    const bool target_folder = exchange && target_there && S_ISDIR(target_st.st_mode);
    InGit from_git;
    InGit to_git;
    if (const int bad = keeping::refusal(source, Change::takes_away, &from_git); bad) return failed(bad);
    if (exchange)
      if (const int bad = keeping::refusal(source, Change::makes, nullptr, target_folder); bad) return failed(bad);
    if (const int bad = keeping::refusal(target, Change::makes, &to_git, source_folder); bad) return failed(bad);
    if (exchange)
      if (const int bad = keeping::refusal(target, Change::takes_away); bad) return failed(bad);
    if (exchange && (from_git.inside || to_git.inside)) return failed(keeping::refuse(keeping::kNotMadeThere));
    if (source_folder)
      if (const int bad = keeping::kinds_below_move(source.rel, target.rel); bad) return failed(bad);
    if (target_folder)
      if (const int bad = keeping::kinds_below_move(target.rel, source.rel); bad) return failed(bad);
    if (to_git.inside) {
      if (const int bad = keeping::kind_refusal(target, to_git, Made::renamed, source_st.st_mode); bad)
        return failed(bad);
      if (!exchange && command_file(to_git.within) == CommandFile::packed_refs)
        return failed(renamed_packed_refs(from, to, flags));
      if (const int bad = command_file_refusal(to_git); bad) return failed(bad);
    }
    if (exchange && from_git.inside)
      if (const int bad = command_file_refusal(from_git); bad) return failed(bad);
  }
  return failed(::renameat2(from.parent.get(), from.name.c_str(), to.parent.get(), to.name.c_str(), flags) != 0 ? -errno
                                                                                                                : 0);
}

// A second name for a file (link, linkat): from a path, or from a
// descriptor of the caller's whose file has no name (O_TMPFILE).
Answer link_entry(State& s, const Call& c, std::int64_t from_fd, std::uint64_t from_at, std::int64_t to_fd,
                  std::uint64_t to_at, int flags) {
  if (flags & ~(AT_SYMLINK_FOLLOW | AT_EMPTY_PATH)) return failed(EINVAL);
  Resolved from;
  const int got = resolve_arg(s, c, from_fd, from_at, flags & AT_SYMLINK_FOLLOW, from, flags & AT_EMPTY_PATH);
  if (got < 0) return failed(got);
  Fd own;
  if (got == 1 || from.own_fd >= 0) {
    own = callers_descriptor(c.pid, got == 1 ? static_cast<int>(from_fd) : from.own_fd);
    if (!own.ok()) return failed(errno);
    struct stat st {};
    if (::fstat(own.get(), &st) != 0) return failed(errno);
    // A file that has a name keeps to it: a second one of a file git reads
    // is a way to write it.
    if (st.st_nlink != 0) return failed(keeping::refuse("it is a second name of a file that has one"));
  }
  Resolved to;
  if (const int bad = resolve_arg(s, c, to_fd, to_at, false, to); bad) return failed(bad);
  if (to.own_fd >= 0 || to.name.empty() || to.name == "." || to.name == "..") return failed(EEXIST);
  if (const int bad = kernel_answer(s, to, Asks::makes); bad) return failed(bad);
  Where from_where;
  if (!own.ok())
    if (const int bad = where_is(s.roots, s.mounts, from, from_where); bad) return failed(bad);
  Place target;
  Where to_where;
  InGit to_git;
  if (const int bad = judged(s, to, Change::makes, target, to_where, &to_git); bad) return failed(bad);
  if (!own.ok()) {
    if (from_where.root != to_where.root) return failed(EXDEV);
    if (from_where.root) {
      kept_root() = {from_where.root->fd.get(), from_where.root->given.name};
      InGit from_git;
      if (const int bad = keeping::refusal(Place{false, s.mode, from_where.rel}, Change::changes, &from_git); bad)
        return failed(bad);
      if (const int bad = command_file_refusal(from_git); bad) return failed(bad);
    }
  }
  if (to_where.root) {
    kept_root() = {to_where.root->fd.get(), to_where.root->given.name};
    if (const int bad = keeping::kind_refusal(target, to_git, Made::hard_link); bad) return failed(bad);
  }
  if (own.ok()) {
    const std::string self = "/proc/self/fd/" + std::to_string(own.get());
    return failed(::linkat(AT_FDCWD, self.c_str(), to.parent.get(), to.name.c_str(), AT_SYMLINK_FOLLOW) != 0 ? -errno
                                                                                                             : 0);
  }
  return failed(::linkat(from.parent.get(), from.name.c_str(), to.parent.get(), to.name.c_str(), 0) != 0 ? -errno : 0);
}

// Opens the path argument as asked; only what writes or makes comes here.
Answer open_entry(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, std::uint64_t flags, mode_t mode,
                  std::unique_lock<std::mutex>& names) {
  const bool creates = flags & O_CREAT;
  const bool tmpfile = (flags & kTmpFileBit) != 0;
  const bool follow = !(flags & O_NOFOLLOW) && !(creates && (flags & O_EXCL));
  for (int attempt = 0; attempt < 8; ++attempt) {
    Resolved r;
    if (const int bad = resolve_arg(s, c, dirfd, address, follow || tmpfile, r); bad) return failed(bad);
    Answer a;
    a.cloexec = flags & O_CLOEXEC;
    const int own = static_cast<int>((flags & ~static_cast<std::uint64_t>(O_NOCTTY)) | O_CLOEXEC);
    if (r.own_fd >= 0) {
      // The caller's own descriptor opened again (/dev/stdout): a file of
      // a supervised root's file system is not.
      Fd theirs = callers_descriptor(c.pid, r.own_fd);
      if (!theirs.ok()) return failed(errno == EBADF ? ENOENT : errno);
      struct stat st {};
      if (::fstat(theirs.get(), &st) != 0) return failed(errno);
      if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        for (const Root& root : s.roots)
          if (root.dev == st.st_dev) return failed(EACCES);
      names.unlock();
      a.handed.reset(::open(("/proc/self/fd/" + std::to_string(theirs.get())).c_str(), own & ~O_CREAT));
      if (!a.handed.ok()) return failed(errno);
      return a;
    }
    if (tmpfile) {
      // A file with no name: it gets one only by a link, judged then.
      Fd folder(r.name.empty() ? ::fcntl(r.parent.get(), F_DUPFD_CLOEXEC, 0)
                               : ::openat(r.parent.get(), r.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder.ok()) return failed(errno);
      a.handed.reset(::openat(folder.get(), ".", own, mode & ~umask_of(c.pid)));
      if (!a.handed.ok()) return failed(errno);
      return a;
    }
    if (r.name.empty() || r.name == "." || r.name == "..") return failed(EISDIR);
    struct stat st {};
    const bool there = is_entry(r.parent.get(), r.name, st);
    if (there && S_ISLNK(st.st_mode)) {
      if (!follow) return failed(creates && (flags & O_EXCL) ? EEXIST : ELOOP);
      continue;  // made a link since it was resolved: resolved again
    }
    if (there && creates && (flags & O_EXCL)) return failed(EEXIST);
    if (!there && !creates) return failed(ENOENT);
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC);
    if (there && S_ISDIR(st.st_mode) && (writes || creates)) return failed(EISDIR);
    if (there && !writes) {
      // O_CREAT of what stands: a read, made here all the same (the name
      // could be taken away and made again before the kernel's open).
      const int fd = ::openat(r.parent.get(), r.name.c_str(), (own & ~O_CREAT) | O_NOFOLLOW);
      if (fd < 0 && (errno == ELOOP || errno == ENOENT)) continue;
      if (fd < 0) return failed(errno);
      a.handed.reset(fd);
      return a;
    }
    if (const int bad = kernel_answer(s, r, Asks::writes); bad) return failed(bad);
    Place place;
    Where where;
    InGit in;
    if (const int bad = judged(s, r, there ? Change::changes : Change::makes, place, where, &in); bad)
      return failed(bad);
    if (where.root) {
      if (!there)
        if (const int bad = keeping::kind_refusal(place, in, Made::file); bad) return failed(bad);
      if (const int bad = command_file_refusal(in); bad) return failed(bad);
    }
    if (!there && !creates) return failed(ENOENT);
    if (there && S_ISFIFO(st.st_mode) && !(flags & O_NONBLOCK)) {
      // A fifo's open waits for its other end, which may need this
      // supervisor first: it waits on a thread of its own.
      auto folder = std::make_shared<Fd>(std::move(r.parent));
      a.later = [folder, name = r.name, own] { return ::openat(folder->get(), name.c_str(), own | O_NOFOLLOW); };
      return a;
    }
    if (there) names.unlock();
    const int fd = ::openat(r.parent.get(), r.name.c_str(), own | O_NOFOLLOW | (there ? 0 : O_EXCL),
                            there ? 0 : mode & ~umask_of(c.pid));
    if (fd < 0 && (errno == ELOOP || errno == EEXIST || (errno == ENOENT && there))) {
      if (!names.owns_lock()) names.lock();
      continue;  // changed since it was looked at
    }
    if (fd < 0) return failed(errno);
    a.handed.reset(fd);
    return a;
  }
  return failed(keeping::refuse(kChangedMeanwhile));
}

Answer truncate_entry(State& s, const Call& c, std::uint64_t address, std::int64_t length) {
  Resolved r;
  if (const int bad = resolve_arg(s, c, AT_FDCWD, address, true, r); bad) return failed(bad);
  if (r.own_fd >= 0) return failed(EACCES);
  if (r.name.empty()) return failed(EISDIR);
  if (const int bad = kernel_answer(s, r, Asks::writes); bad) return failed(bad);
  Place place;
  Where where;
  InGit in;
  if (const int bad = judged(s, r, Change::changes, place, where, &in); bad) return failed(bad);
  if (where.root)
    if (const int bad = command_file_refusal(in); bad) return failed(bad);
  Fd fd(::openat(r.parent.get(), r.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return failed(errno);
  return failed(::ftruncate(fd.get(), length) != 0 ? -errno : 0);
}

// Whether the file lies on a supervised root's file system.
bool on_a_root(const State& s, const struct stat& st) {
  return std::any_of(s.roots.begin(), s.roots.end(), [&](const Root& root) { return root.dev == st.st_dev; });
}

// The judgement of a change of the file `st` by the path `named` it has in
// the sandbox's view now, which must still lead to it.
int judged_by_name(State& s, const Call& c, const std::string& named, const struct stat& st) {
  const int root = sandbox_root(s, c);
  if (root < 0) return root;
  Resolved r;
  if (const int bad = resolve(root, c.pid, named, false, r); bad) return bad;
  struct stat there {};
  const int looked = r.name.empty() ? ::fstat(r.parent.get(), &there)
                                    : ::fstatat(r.parent.get(), r.name.c_str(), &there, AT_SYMLINK_NOFOLLOW);
  if (r.own_fd >= 0 || looked != 0 || !same_file(st, there)) return -EAGAIN;
  Place place;
  Where where;
  return judged(s, r, Change::changes, place, where);
}

// A change of an entry's own data (its mode, owner, times or extended
// attributes), made here once judged: on `held`, an O_PATH descriptor of
// the entry, or, `by_descriptor`, the caller's own descriptor taken over,
// which a call on a descriptor acts on as it stands (one opened O_PATH is
// refused as the kernel refuses it). 0 or -errno.
using Alteration = std::function<int(int held, const struct stat& st, bool by_descriptor)>;

std::string held_path(int held) { return "/proc/self/fd/" + std::to_string(held); }

// A change of the caller's descriptor `n` (fchmod, fchown, futimens,
// fsetxattr, or a path that names the descriptor), or of its working
// folder (AT_FDCWD with an empty path): judged by the name its file has,
// where it lies on a supervised root's file system and has one.
Answer alter_descriptor(State& s, const Call& c, int n, const Alteration& alter, bool by_descriptor) {
  const std::string proc = "/proc/" + std::to_string(c.pid);
  const bool cwd = n == AT_FDCWD;
  if (cwd && by_descriptor) return failed(EBADF);
  Fd own = cwd ? Fd(::open((proc + "/cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) : callers_descriptor(c.pid, n);
  if (!own.ok()) return failed(errno);
  struct stat st {};
  if (::fstat(own.get(), &st) != 0) return failed(errno);
  // A read-only mount refuses the change before any right is looked at.
  struct statvfs v {};
  if (::fstatvfs(own.get(), &v) == 0 && (v.f_flag & ST_RDONLY)) return failed(EROFS);
  if (on_a_root(s, st)) {
    const std::string named = read_link(cwd ? proc + "/cwd" : proc + "/fd/" + std::to_string(n));
    if (named.empty() || named.front() != '/') return failed(EACCES);
    // A file with no name is none the person's tools find.
    if (!named.ends_with(" (deleted)"))
      if (const int bad = judged_by_name(s, c, named, st); bad) return failed(bad);
  }
  return failed(alter(own.get(), st, by_descriptor));
}

// A change by a path, made here on the entry that was judged, as a write
// there is judged. `flags` are the call's own (AT_SYMLINK_NOFOLLOW,
// AT_EMPTY_PATH, as far as it takes them); an empty path names what
// `dirfd` does.
Answer alter_entry(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, unsigned flags,
                   const Alteration& alter) {
  const bool follow = !(flags & AT_SYMLINK_NOFOLLOW);
  Resolved r;
  const int got = resolve_arg(s, c, dirfd, address, follow, r, flags & AT_EMPTY_PATH);
  if (got < 0) return failed(got);
  if (got == 1) return alter_descriptor(s, c, static_cast<int>(dirfd), alter, false);
  if (r.own_fd >= 0) return alter_descriptor(s, c, r.own_fd, alter, false);
  const bool itself = r.name.empty() || r.name == "." || r.name == "..";
  Fd held(r.name.empty() ? ::fcntl(r.parent.get(), F_DUPFD_CLOEXEC, 0)
                         : ::openat(r.parent.get(), r.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!held.ok()) return failed(errno);
  struct stat st {};
  if (::fstat(held.get(), &st) != 0) return failed(errno);
  if (follow && S_ISLNK(st.st_mode)) return failed(-EAGAIN);  // made a link since it was resolved
  struct statvfs v {};
  if (::fstatvfs(held.get(), &v) == 0 && (v.f_flag & ST_RDONLY)) return failed(EROFS);
  if (itself) {
    // A folder named by "." or "..": judged by the path it has.
    const std::string named = read_link(held_path(held.get()));
    if (on_a_root(s, st))
      if (const int bad = named.empty() ? -EACCES : judged_by_name(s, c, named, st); bad) return failed(bad);
  } else {
    Place place;
    Where where;
    if (const int bad = judged(s, r, Change::changes, place, where); bad) return failed(bad);
  }
  return failed(alter(held.get(), st, false));
}

// Whether this process may change the file as its owner: the sandbox's
// user is this process's, and no right of this one's beyond the owner's
// reaches past what the caller's own call could.
bool owned(const struct stat& st) { return st.st_uid == ::geteuid(); }

// The mode set as the caller's own call would: by the file's owner only,
// never of a link.
Alteration change_mode(mode_t mode) {
  return [mode](int held, const struct stat& st, bool by_descriptor) {
    if (!owned(st)) return -EPERM;
    if (S_ISLNK(st.st_mode)) return -EOPNOTSUPP;
    if (by_descriptor) return errno_of(::fchmod(held, mode));
    return errno_of(::chmod(held_path(held).c_str(), mode));
  };
}

// An id the caller names, in its own user namespace, as this process
// names it: -1 stays "unchanged"; one the namespace does not map is
// refused (EINVAL), as the kernel refuses it.
int outer_id(pid_t pid, const char* map, std::uint32_t id, std::uint32_t& out) {
  out = id;
  if (id == static_cast<std::uint32_t>(-1)) return 0;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + map).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n < 0) return -EINVAL;
  text[n] = '\0';
  // Each line "inside outside count", its outside read in this process's
  // namespace.
  for (const char* line = text; *line;) {
    char* end = nullptr;
    const unsigned long inside = strtoul(line, &end, 10);
    const unsigned long outside = strtoul(end, &end, 10);
    const unsigned long count = strtoul(end, &end, 10);
    if (end == line) break;
    if (id >= inside && id - inside < count) {
      out = static_cast<std::uint32_t>(outside + (id - inside));
      return 0;
    }
    line = *end ? end + 1 : end;
  }
  return -EINVAL;
}

// The owner set as the caller's own call would: by the file's owner, to
// the owner it has (no one is given a file) and a group the caller's
// namespace maps.
Answer change_owner(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, std::uint64_t uid_arg,
                    std::uint64_t gid_arg, unsigned flags, bool by_descriptor) {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  if (const int bad = outer_id(c.pid, "uid_map", static_cast<std::uint32_t>(uid_arg), uid); bad) return failed(bad);
  if (const int bad = outer_id(c.pid, "gid_map", static_cast<std::uint32_t>(gid_arg), gid); bad) return failed(bad);
  const Alteration alter = [uid, gid](int held, const struct stat& st, bool on_descriptor) {
    if (uid != static_cast<std::uint32_t>(-1) && uid != st.st_uid) return -EPERM;
    if (!owned(st) && (uid != static_cast<std::uint32_t>(-1) || gid != static_cast<std::uint32_t>(-1))) return -EPERM;
    if (on_descriptor) return errno_of(::fchown(held, uid, gid));
    return errno_of(::fchownat(held, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW));
  };
  if (by_descriptor) return alter_descriptor(s, c, static_cast<int>(dirfd), alter, true);
  if (flags & ~static_cast<unsigned>(AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) return failed(EINVAL);
  return alter_entry(s, c, dirfd, address, flags, alter);
}

// The times the caller asks for, as utimensat takes them: none (now), or
// two read from its memory in the form its call gives them.
enum class TimesForm { timespec, timeval, utimbuf };
int read_times(pid_t pid, std::uint64_t address, TimesForm form, std::optional<std::array<timespec, 2>>& out) {
  out.reset();
  if (address == 0) return 0;
  std::array<timespec, 2> times{};
  if (form == TimesForm::timespec) {
    if (read_memory(pid, address, times.data(), sizeof times) != 0) return -EFAULT;
  } else if (form == TimesForm::timeval) {
    timeval given[2];
    if (read_memory(pid, address, given, sizeof given) != 0) return -EFAULT;
    for (int i = 0; i < 2; ++i) {
      if (given[i].tv_usec < 0 || given[i].tv_usec >= 1000000) return -EINVAL;
      times[i] = {given[i].tv_sec, given[i].tv_usec * 1000};
    }
  } else {
    std::int64_t given[2];  // the access and modification times, in seconds
    if (read_memory(pid, address, given, sizeof given) != 0) return -EFAULT;
    times = {timespec{given[0], 0}, timespec{given[1], 0}};
  }
  out = times;
  return 0;
}

// The times set as the caller's own call would: to given ones by the
// file's owner only, to now by one who may write it too.
Answer change_times(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, std::uint64_t times_at,
                    TimesForm form, unsigned flags) {
  std::optional<std::array<timespec, 2>> times;
  if (const int bad = read_times(c.pid, times_at, form, times); bad) return failed(bad);
  const Alteration alter = [times](int held, const struct stat& st, bool on_descriptor) {
    const timespec* given = times ? times->data() : nullptr;
    const auto now_or_omitted = [](const timespec& t) { return t.tv_nsec == UTIME_NOW || t.tv_nsec == UTIME_OMIT; };
    if (!owned(st)) {
      if (given && !(now_or_omitted(given[0]) && now_or_omitted(given[1]))) return -EPERM;
      if (::faccessat(held, "", W_OK, AT_EMPTY_PATH | AT_EACCESS) != 0) return -EACCES;
    }
    if (on_descriptor) return errno_of(::futimens(held, given));
    return errno_of(::utimensat(held, "", given, AT_EMPTY_PATH));
  };
  // A missing path names the descriptor itself, which takes no flags.
  if (address == 0) {
    if (static_cast<int>(dirfd) == AT_FDCWD) return failed(EFAULT);
    if (flags) return failed(EINVAL);
    return alter_descriptor(s, c, static_cast<int>(dirfd), alter, true);
  }
  if (flags & ~static_cast<unsigned>(AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) return failed(EINVAL);
  return alter_entry(s, c, dirfd, address, flags, alter);
}

// An extended attribute set or taken away as the caller's own call would:
// the attributes of the file's user and its access lists, which the owner
// sets, never those only a privileged caller may (trusted, security),
// which this process might. An access list names users and groups as the
// caller's namespace does: each is named here as this process names it.
constexpr std::size_t kAttributeNameMax = 255;
constexpr std::size_t kAttributeValueMax = 65536;

int attribute_refusal(const std::string& name) {
  if (name.empty() || name.size() > kAttributeNameMax) return -ERANGE;
  if (name.starts_with("user.") || name == "system.posix_acl_access" || name == "system.posix_acl_default") return 0;
  if (name.starts_with("trusted.") || name.starts_with("security.")) return -EPERM;
  return -EOPNOTSUPP;
}

int outer_access_list(pid_t pid, std::string& value) {
  // A version's word, then entries of a tag, rights and an id.
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kEntry = 8;
  constexpr std::uint16_t kNamedUser = 0x02;
  constexpr std::uint16_t kNamedGroup = 0x08;
  if (value.size() < kHeader || (value.size() - kHeader) % kEntry != 0) return -EINVAL;
  for (std::size_t at = kHeader; at < value.size(); at += kEntry) {
    std::uint16_t tag = 0;
    std::uint32_t id = 0;
    memcpy(&tag, value.data() + at, sizeof tag);
    memcpy(&id, value.data() + at + 4, sizeof id);
    if (tag != kNamedUser && tag != kNamedGroup) continue;
    if (id == static_cast<std::uint32_t>(-1)) return -EINVAL;
    std::uint32_t outer = 0;
    if (const int bad = outer_id(pid, tag == kNamedUser ? "uid_map" : "gid_map", id, outer); bad) return bad;
    memcpy(value.data() + at + 4, &outer, sizeof outer);
  }
  return 0;
}

Answer change_attribute(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, std::uint64_t name_at,
                        std::optional<std::pair<std::uint64_t, std::uint64_t>> value_at, int set_flags, unsigned flags,
                        bool by_descriptor) {
  std::string name;
  if (const int bad = read_string(c.pid, name_at, name); bad) return failed(bad == -ENAMETOOLONG ? -ERANGE : bad);
  if (const int bad = attribute_refusal(name); bad) return failed(bad);
  std::optional<std::string> value;
  if (value_at) {
    if (value_at->second > kAttributeValueMax) return failed(E2BIG);
    value.emplace(value_at->second, '\0');
    if (value_at->second && read_memory(c.pid, value_at->first, value->data(), value->size()) != 0)
      return failed(EFAULT);
    if (name.starts_with("system."))
      if (const int bad = outer_access_list(c.pid, *value); bad) return failed(bad);
  }
  const Alteration alter = [&name, &value, set_flags](int held, const struct stat& st, bool on_descriptor) {
    if (name.starts_with("system.") && !owned(st)) return -EPERM;
    if (on_descriptor)
      return value ? errno_of(::fsetxattr(held, name.c_str(), value->data(), value->size(), set_flags))
                   : errno_of(::fremovexattr(held, name.c_str()));
    // By the path of the entry held, which leads to it and no further,
    // a link among them.
    const std::string at = held_path(held);
    return value ? errno_of(::setxattr(at.c_str(), name.c_str(), value->data(), value->size(), set_flags))
                 : errno_of(::removexattr(at.c_str(), name.c_str()));
  };
  if (by_descriptor) return alter_descriptor(s, c, static_cast<int>(dirfd), alter, true);
  return alter_entry(s, c, dirfd, address, flags, alter);
}

// An inode's flags, its record of extended flags or its generation set as
// the caller's own ioctl would: by the owner, and never what only a right
// of the system's own user namespace allows, which a sandbox's processes
// (each in a namespace of its own) never hold: making a file append-only
// or immutable or undoing it, or moving it to another project.
Answer change_inode_flags(State& s, const Call& c, int fd, std::uint32_t request, std::uint64_t address) {
  constexpr unsigned kRightsFlags = FS_APPEND_FL | FS_IMMUTABLE_FL;
  constexpr unsigned kRightsXflags = FS_XFLAG_APPEND | FS_XFLAG_IMMUTABLE;
  Alteration alter;
  if (request == FS_IOC_FSSETXATTR) {
    fsxattr wanted{};
    if (read_memory(c.pid, address, &wanted, sizeof wanted) != 0) return failed(EFAULT);
    alter = [wanted](int held, const struct stat& st, bool) mutable {
      if (!owned(st)) return -EPERM;
      fsxattr now{};
      if (::ioctl(held, FS_IOC_FSGETXATTR, &now) != 0) return -errno;
      if ((now.fsx_xflags ^ wanted.fsx_xflags) & kRightsXflags) return -EPERM;
      if (now.fsx_projid != wanted.fsx_projid || ((now.fsx_xflags ^ wanted.fsx_xflags) & FS_XFLAG_PROJINHERIT))
        return -EINVAL;
      return errno_of(::ioctl(held, FS_IOC_FSSETXATTR, &wanted));
    };
  } else {
    int wanted = 0;  // read as an int, whatever the request's size says
    if (read_memory(c.pid, address, &wanted, sizeof wanted) != 0) return failed(EFAULT);
    alter = [wanted, request](int held, const struct stat& st, bool) mutable {
      if (!owned(st)) return -EPERM;
      if (request == FS_IOC_SETFLAGS) {
        int now = 0;
        if (::ioctl(held, FS_IOC_GETFLAGS, &now) != 0) return -errno;
        if ((static_cast<unsigned>(now) ^ static_cast<unsigned>(wanted)) & kRightsFlags) return -EPERM;
      }
      return errno_of(::ioctl(held, request, &wanted));
    };
  }
  return alter_descriptor(s, c, fd, alter, true);
}

const char* call_name(int nr) {
  switch (nr) {
    case SYS_chmod:
    case SYS_fchmod:
    case SYS_fchmodat:
    case kFchmodat2:
      return "chmod";
    case SYS_chown:
    case SYS_fchown:
    case SYS_lchown:
    case SYS_fchownat:
      return "chown";
    case SYS_utime:
    case SYS_utimes:
    case SYS_futimesat:
    case SYS_utimensat:
      return "utimens";
    case SYS_setxattr:
    case SYS_lsetxattr:
    case SYS_fsetxattr:
      return "setxattr";
    case SYS_removexattr:
    case SYS_lremovexattr:
    case SYS_fremovexattr:
      return "removexattr";
    case SYS_ioctl:
      return "chattr";
    case SYS_mkdir:
    case SYS_mkdirat:
      return "mkdir";
    case SYS_mknod:
    case SYS_mknodat:
      return "mknod";
    case SYS_symlink:
    case SYS_symlinkat:
      return "symlink";
    case SYS_link:
    case SYS_linkat:
      return "link";
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
      return "rename";
    case SYS_unlink:
    case SYS_unlinkat:
      return "unlink";
    case SYS_rmdir:
      return "rmdir";
    case SYS_truncate:
      return "truncate";
    case SYS_bind:
      return "bind";
    default:
      return "open for writing";
  }
}

// A socket's name: one of a Unix socket's path is made as any entry is,
// by binding the caller's socket to it from the folder found; every other
// address is bound here too, as the caller gave it (read once), but for a
// port the sandbox's user may not take.
Answer bind_socket(State& s, const Call& c, int socket_fd, std::uint64_t address, std::uint64_t length) {
  sockaddr_storage given{};
  if (length > sizeof given || length < sizeof(sa_family_t)) return failed(EINVAL);
  if (read_memory(c.pid, address, &given, length) != 0) return failed(EFAULT);
  Fd socket = callers_descriptor(c.pid, socket_fd);
  if (!socket.ok()) return failed(errno == EBADF ? EBADF : ENOTSOCK);
  const auto* unix_address = reinterpret_cast<const sockaddr_un*>(&given);
  const std::size_t path_room = length - offsetof(sockaddr_un, sun_path);
  if (given.ss_family == AF_UNIX && length > offsetof(sockaddr_un, sun_path) && unix_address->sun_path[0] != '\0') {
    const std::string path(unix_address->sun_path, strnlen(unix_address->sun_path, path_room));
    std::string absolute;
    if (const int bad = absolute_path(c.pid, AT_FDCWD, path, absolute); bad) return failed(bad);
    const int root = sandbox_root(s, c);
    if (root < 0) return failed(root);
    Resolved r;
    if (const int bad = resolve(root, c.pid, absolute, false, r); bad) return failed(bad);
    if (c.shown.empty()) c.shown = path;
    if (r.own_fd >= 0 || r.name.empty() || r.name == "." || r.name == "..") return failed(EADDRINUSE);
    if (const int bad = kernel_answer(s, r, Asks::makes); bad) return failed(bad == -EEXIST ? -EADDRINUSE : bad);
    Place place;
    Where where;
    InGit in;
    if (const int bad = judged(s, r, Change::makes, place, where, &in); bad) return failed(bad);
    if (where.root)
      if (const int bad = keeping::kind_refusal(place, in, Made::other); bad) return failed(bad);
    sockaddr_un here{};
    here.sun_family = AF_UNIX;
    const std::string at = "/proc/self/fd/" + std::to_string(r.parent.get()) + "/" + r.name;
    if (at.size() >= sizeof here.sun_path) return failed(ENAMETOOLONG);
    memcpy(here.sun_path, at.c_str(), at.size() + 1);
    const mode_t before = ::umask(umask_of(c.pid));
    const int bound = ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&here), sizeof here);
    const int err = errno;
    ::umask(before);
    return failed(bound != 0 ? -err : 0);
  }
  if (given.ss_family == AF_INET || given.ss_family == AF_INET6) {
    const std::uint16_t port =
        ntohs(given.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&given)->sin_port
                                         : reinterpret_cast<const sockaddr_in6*>(&given)->sin6_port);
    if (port != 0 && port < 1024) return failed(EACCES);
  }
  return failed(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&given), static_cast<socklen_t>(length)) != 0
                    ? -errno
                    : 0);
}

Answer mknod_entry(State& s, const Call& c, std::int64_t dirfd, std::uint64_t address, mode_t mode, dev_t dev) {
  // No device: made here, it would be made with the supervisor's rights.
  if (S_ISCHR(mode) || S_ISBLK(mode)) return failed(keeping::refuse(keeping::kADevice));
  if ((mode & S_IFMT) == 0) mode |= S_IFREG;
  const mode_t made = mode & ~umask_of(c.pid);
  return make_entry(s, c, dirfd, address, S_ISREG(mode) ? Made::file : Made::other,
                    [&](int folder, const char* name) { return ::mknodat(folder, name, made, dev); });
}

Answer symlink_entry(State& s, const Call& c, std::uint64_t target_at, std::int64_t dirfd, std::uint64_t address) {
  std::string target;
  if (const int bad = read_string(c.pid, target_at, target); bad) return failed(bad);
  if (target.empty()) return failed(ENOENT);
  return make_entry(s, c, dirfd, address, Made::other,
                    [&](int folder, const char* name) { return ::symlinkat(target.c_str(), folder, name); });
}

Answer handle(State& s, const Call& c, std::unique_lock<std::mutex>& names) {
  const std::uint64_t* a = c.args;
  const auto fd_arg = [](std::uint64_t v) { return static_cast<std::int64_t>(static_cast<int>(v)); };
  switch (c.req.data.nr) {
    case SYS_mkdir:
    case SYS_mkdirat: {
      const bool at = c.req.data.nr == SYS_mkdirat;
      const mode_t mode = static_cast<mode_t>(a[at ? 2 : 1]) & 07777 & ~umask_of(c.pid);
      return make_entry(s, c, at ? fd_arg(a[0]) : AT_FDCWD, a[at ? 1 : 0], Made::folder,
                        [&](int folder, const char* name) { return ::mkdirat(folder, name, mode); });
    }
    case SYS_mknod:
      return mknod_entry(s, c, AT_FDCWD, a[0], static_cast<mode_t>(a[1]), static_cast<dev_t>(a[2]));
    case SYS_mknodat:
      return mknod_entry(s, c, fd_arg(a[0]), a[1], static_cast<mode_t>(a[2]), static_cast<dev_t>(a[3]));
    case SYS_symlink:
      return symlink_entry(s, c, a[0], AT_FDCWD, a[1]);
    case SYS_symlinkat:
      return symlink_entry(s, c, a[0], fd_arg(a[1]), a[2]);
    case SYS_link:
      return link_entry(s, c, AT_FDCWD, a[0], AT_FDCWD, a[1], 0);
    case SYS_linkat:
      return link_entry(s, c, fd_arg(a[0]), a[1], fd_arg(a[2]), a[3], static_cast<int>(a[4]));
    case SYS_rename:
      return rename_entry(s, c, AT_FDCWD, a[0], AT_FDCWD, a[1], 0);
    case SYS_renameat:
      return rename_entry(s, c, fd_arg(a[0]), a[1], fd_arg(a[2]), a[3], 0);
    case SYS_renameat2:
      return rename_entry(s, c, fd_arg(a[0]), a[1], fd_arg(a[2]), a[3], static_cast<unsigned>(a[4]));
    case SYS_unlink:
      return take_away(s, c, AT_FDCWD, a[0], 0);
    case SYS_rmdir:
      return take_away(s, c, AT_FDCWD, a[0], AT_REMOVEDIR);
    case SYS_unlinkat:
      if (a[2] & ~static_cast<std::uint64_t>(AT_REMOVEDIR)) return failed(EINVAL);
      return take_away(s, c, fd_arg(a[0]), a[1], static_cast<int>(a[2]));
    case SYS_truncate:
      return truncate_entry(s, c, a[0], static_cast<std::int64_t>(a[1]));
    case SYS_creat:
      return open_entry(s, c, AT_FDCWD, a[0], O_CREAT | O_WRONLY | O_TRUNC, static_cast<mode_t>(a[1]) & 07777, names);
    case SYS_open:
      return open_entry(s, c, AT_FDCWD, a[0], a[1], static_cast<mode_t>(a[2]) & 07777, names);
    case SYS_openat:
      return open_entry(s, c, fd_arg(a[0]), a[1], a[2], static_cast<mode_t>(a[3]) & 07777, names);
    case SYS_bind:
      return bind_socket(s, c, static_cast<int>(a[0]), a[1], a[2]);
    case SYS_chmod:
      return alter_entry(s, c, AT_FDCWD, a[0], 0, change_mode(static_cast<mode_t>(a[1]) & 07777));
    case SYS_fchmod:
      return alter_descriptor(s, c, static_cast<int>(a[0]), change_mode(static_cast<mode_t>(a[1]) & 07777), true);
    case SYS_fchmodat:
      return alter_entry(s, c, fd_arg(a[0]), a[1], 0, change_mode(static_cast<mode_t>(a[2]) & 07777));
    case kFchmodat2:
      if (a[3] & ~static_cast<std::uint64_t>(AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) return failed(EINVAL);
      return alter_entry(s, c, fd_arg(a[0]), a[1], static_cast<unsigned>(a[3]),
                         change_mode(static_cast<mode_t>(a[2]) & 07777));
    case SYS_chown:
      return change_owner(s, c, AT_FDCWD, a[0], a[1], a[2], 0, false);
    case SYS_lchown:
      return change_owner(s, c, AT_FDCWD, a[0], a[1], a[2], AT_SYMLINK_NOFOLLOW, false);
    case SYS_fchown:
      return change_owner(s, c, fd_arg(a[0]), 0, a[1], a[2], 0, true);
    case SYS_fchownat:
      return change_owner(s, c, fd_arg(a[0]), a[1], a[2], a[3], static_cast<unsigned>(a[4]), false);
    case SYS_utime:
      return change_times(s, c, AT_FDCWD, a[0], a[1], TimesForm::utimbuf, 0);
    case SYS_utimes:
      return change_times(s, c, AT_FDCWD, a[0], a[1], TimesForm::timeval, 0);
    case SYS_futimesat:
      return change_times(s, c, fd_arg(a[0]), a[1], a[2], TimesForm::timeval, 0);
    case SYS_utimensat:
      return change_times(s, c, fd_arg(a[0]), a[1], a[2], TimesForm::timespec, static_cast<unsigned>(a[3]));
    case SYS_setxattr:
    case SYS_lsetxattr:
      return change_attribute(s, c, AT_FDCWD, a[0], a[1], std::pair{a[2], a[3]}, static_cast<int>(a[4]),
                              c.req.data.nr == SYS_lsetxattr ? AT_SYMLINK_NOFOLLOW : 0, false);
    case SYS_fsetxattr:
      return change_attribute(s, c, fd_arg(a[0]), 0, a[1], std::pair{a[2], a[3]}, static_cast<int>(a[4]), 0, true);
    case SYS_removexattr:
    case SYS_lremovexattr:
      return change_attribute(s, c, AT_FDCWD, a[0], a[1], std::nullopt, 0,
                              c.req.data.nr == SYS_lremovexattr ? AT_SYMLINK_NOFOLLOW : 0, false);
    case SYS_fremovexattr:
      return change_attribute(s, c, fd_arg(a[0]), 0, a[1], std::nullopt, 0, 0, true);
    case SYS_ioctl:
      return change_inode_flags(s, c, static_cast<int>(a[0]), static_cast<std::uint32_t>(a[1]), a[2]);
    case kSetxattrat:
    case kRemovexattrat:
    case kFileSetattr:
      // Each takes its path beside flags and a record of its own: the
      // caller falls back on the calls above, as on a kernel without it.
      return failed(ENOSYS);
    case SYS_openat2: {
      open_how how{};
      if (a[3] < sizeof how) return failed(EINVAL);
      if (read_memory(c.pid, a[2], &how, sizeof how) != 0) return failed(EFAULT);
      if (!opens_to_write(how.flags)) {
        Answer go;
        go.go_on = true;  // a read makes nothing
        return go;
      }
      // The ways openat2 resolves a path are not the supervisor's: the
      // caller falls back to openat, as on a kernel without openat2.
      if (how.resolve != 0 || a[3] != sizeof how) return failed(ENOSYS);
      return open_entry(s, c, fd_arg(a[0]), a[1], how.flags, static_cast<mode_t>(how.mode) & 07777, names);
    }
    default:
      return failed(ENOSYS);
  }
}

void answer(State& s, const Call& c, Answer& a) {
  if (a.handed.ok()) {
    seccomp_notif_addfd add{};
    add.id = c.req.id;
    add.flags = SECCOMP_ADDFD_FLAG_SEND;
    add.srcfd = static_cast<std::uint32_t>(a.handed.get());
    add.newfd_flags = a.cloexec ? O_CLOEXEC : 0;
    if (::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) >= 0 || errno == ENOENT) return;
    a = failed(errno == EMFILE ? EMFILE : EIO);
  }
  seccomp_notif_resp resp{};
  resp.id = c.req.id;
  if (a.go_on) {
    resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  } else {
    resp.error = a.error;
    resp.val = a.error ? 0 : a.value;
  }
  (void)::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
}

void serve_calls(State& s) {
  while (true) {
    pollfd p{s.listener, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    Call c;
    if (::ioctl(s.listener, SECCOMP_IOCTL_NOTIF_RECV, &c.req) != 0) {
      if (errno == EINTR || errno == ENOENT) continue;  // another worker took it, or its caller is gone
      return;
    }
    c.pid = static_cast<pid_t>(c.req.pid);
    std::uint64_t args[6];
    for (int i = 0; i < 6; ++i) args[i] = c.req.data.args[i];
    c.args = args;
    std::unique_lock names(s.names);
    keeping::forget_refusal();
    first_judged.clear();
    Answer a = handle(s, c, names);
    if (a.error == -EAGAIN) a = failed(keeping::refuse(kChangedMeanwhile));
    if (keeping::refused_by_the_rules(a.error))
      s.refusals.tell(keeping::refusal_text(call_name(c.req.data.nr), first_judged.empty() ? c.shown : first_judged, "",
                                            s.whom, keeping::refused_why()));
    if (names.owns_lock()) names.unlock();
    if (a.later) {
      std::thread([&s, c, later = std::move(a.later), cloexec = a.cloexec] {
        Answer opened;
        const int fd = later();
        if (fd < 0)
          opened = failed(errno);
        else
          opened.handed.reset(fd);
        opened.cloexec = cloexec;
        answer(s, c, opened);
      }).detach();
      continue;
    }
    answer(s, c, a);
  }
}

}  // namespace

int install_notifying_filter() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx) return -ENOMEM;
  // Calls of another ABI are the sandbox's policy's to refuse, as it does.
  int result = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM));
  const auto add = [&](int call, std::vector<scmp_arg_cmp> conditions) {
    if (result) return;
    const int r = seccomp_rule_add_array(ctx, SCMP_ACT_NOTIFY, call, static_cast<unsigned>(conditions.size()),
                                         conditions.empty() ? nullptr : conditions.data());
    if (r < 0) result = r;
  };
  for (int call : kHandedCalls) add(call, {});
  // The kernel reads an ioctl's request as 32 bits: so is it compared.
  for (const std::uint32_t request : kInodeIoctls)
    add(SYS_ioctl, {scmp_arg_cmp{1, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request}});
  // open and openat only where they write or make: every rule one masked
  // comparison of the flags, any of which hands the call over.
  for (const auto& [call, arg] : {std::pair{SYS_open, 1u}, std::pair{SYS_openat, 2u}}) {
    const auto flag = [&](std::uint64_t mask, std::uint64_t value) {
      return scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, mask, value};
    };
    add(call, {flag(O_ACCMODE, O_WRONLY)});
    add(call, {flag(O_ACCMODE, O_RDWR)});
    add(call, {flag(O_ACCMODE, O_ACCMODE)});
    add(call, {flag(O_CREAT, O_CREAT)});
    add(call, {flag(O_TRUNC, O_TRUNC)});
    add(call, {flag(kTmpFileBit, kTmpFileBit)});
  }
  // A filter of the sandbox's own that hands calls to a listener of its
  // own would be asked first, and could let them through unjudged: none
  // is installed. (One without a listener fails its calls: ENOSYS.)
  if (!result) {
    const scmp_arg_cmp listener_flag{1, SCMP_CMP_MASKED_EQ, SECCOMP_FILTER_FLAG_NEW_LISTENER,
                                     SECCOMP_FILTER_FLAG_NEW_LISTENER};
    const int r = seccomp_rule_add_array(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(seccomp), 1, &listener_flag);
    if (r < 0) result = r;
  }
  if (!result) result = seccomp_load(ctx);
  const int listener = result ? result : seccomp_notify_fd(ctx);
  seccomp_release(ctx);
  return listener;
}

int serve(int listener, const Supervision& how) {
  // Kept for the process's life: an open that waits on a thread of its own
  // may answer after the last caller is gone.
  State& s = *new State;
  s.listener = listener;
  s.mode = how.mode;
  s.refusals.open(how.log_file, std::string(kSupervisorLog));
  s.whom = keeping::refused_to(how.mode == keeping::Mode::round, how.session);
  for (const SupervisedRoot& given : how.roots) {
    Root root;
    root.given = given;
    const std::deque<std::string> parts = components(given.path);
    root.parts.assign(parts.begin(), parts.end());
    root.fd.reset(::open(given.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.fd.ok()) return -errno;
    struct stat st {};
    if (::fstat(root.fd.get(), &st) != 0) return -errno;
    root.dev = st.st_dev;
    s.roots.push_back(std::move(root));
  }
  // One at a time, in the order asked: each is a few system calls here,
  // and a second thread only wakes for nothing.
  serve_calls(s);
  return 0;
}

namespace {

// One byte, with room for one descriptor beside it.
struct OneDescriptor {
  char byte = 'l';
  iovec data{&byte, 1};
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  OneDescriptor() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof room;
  }
  OneDescriptor(const OneDescriptor&) = delete;
  OneDescriptor& operator=(const OneDescriptor&) = delete;
};

}  // namespace

int hand_listener(int socket, int listener) {
  OneDescriptor m;
  cmsghdr* header = CMSG_FIRSTHDR(&m.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &listener, sizeof(int));
  ssize_t n = 0;
  do n = ::sendmsg(socket, &m.message, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n == 1 ? 0 : -errno;
}

int take_listener(int socket) {
  OneDescriptor m;
  ssize_t n = 0;
  do n = ::recvmsg(socket, &m.message, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n < 0) return -errno;
  const cmsghdr* header = CMSG_FIRSTHDR(&m.message);
  if (n != 1 || !header || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof(int))) return -EPROTO;
  int fd = -1;
  memcpy(&fd, CMSG_DATA(header), sizeof(int));
  return fd;
}

namespace {

// The filtered side of the probe, placed as a sandbox's processes are:
// not below the supervisor, in a user namespace of their own (the round's
// launcher makes one) and a PID namespace of their own, where the kernel
// numbers them apart from the supervisor's view. Its exit code names the
// step that failed.
[[noreturn]] void probe_as_a_sandbox(int socket, const std::string& base) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER) == 0) {
    const auto write_file = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      (void)!::write(fd, text.data(), text.size());
      ::close(fd);
    };
    write_file("/proc/self/setgroups", "deny\n");
    write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
    write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
  }
  // Where the kernel makes no namespace here the launcher could not either,
  // and no round starts: the rest is tried as it stands.
  (void)::unshare(CLONE_NEWPID);
  const pid_t inner = ::fork();
  if (inner < 0) _exit(16);
  if (inner == 0) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(10);
    const int listener = install_notifying_filter();
    if (listener < 0) _exit(11);
    if (hand_listener(socket, listener) != 0) _exit(12);
    ::close(listener);
    ::close(socket);
    // Made by the supervisor, handed back, and refused by the rules.
    if (::mkdir((base + "/a").c_str(), 0700) != 0) _exit(errno == EACCES ? 17 : 13);
    const int fd = ::open((base + "/a/b").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, "x", 1) != 1) _exit(14);
    ::close(fd);
    if (::mkdir((base + "/a/.git").c_str(), 0700) == 0 || errno != EPERM) _exit(15);
    _exit(0);
  }
  ::close(socket);
  int status = 0;
  while (::waitpid(inner, &status, 0) < 0 && errno == EINTR) {}
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
}

}  // namespace

int probe(std::string& why) {
  const char* tmp = ::getenv("TMPDIR");
  std::string named = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/quillmoor-supervisor-probe-XXXXXX";
  char* folder = named.data();
  if (!::mkdtemp(folder)) {
    why = std::string("no folder to try it in: ") + strerror(errno);
    return -errno;
  }
  const std::string base = folder;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    why = std::string("no socket pair: ") + strerror(errno);
    ::rmdir(folder);
    return -errno;
  }
  // The supervisor is a child of its own beside the sandbox, as it is
  // beside a round's launcher: it reads the sandbox's processes by its
  // rights over their user namespace, never as their ancestor.
  const pid_t supervisor = ::fork();
  if (supervisor == 0) {
    ::close(pair[1]);
    const int listener = take_listener(pair[0]);
    ::close(pair[0]);
    if (listener < 0) _exit(1);
    Supervision how;
    how.roots.push_back({base, ""});
    _exit(serve(listener, how) == 0 ? 0 : 1);
  }
  const pid_t child = supervisor < 0 ? -1 : ::fork();
  if (child == 0) {
    ::close(pair[0]);
    probe_as_a_sandbox(pair[1], base);
  }
  ::close(pair[0]);
  ::close(pair[1]);
  int status = 0;
  if (child < 0) {
    why = std::string("cannot fork: ") + strerror(errno);
    if (supervisor > 0) {
      ::kill(supervisor, SIGKILL);
      while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {}
    }
    ::rmdir(folder);
    return -EAGAIN;
  }
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  // With its last caller gone the supervisor ends by itself; one that
  // never got a listener ends as its socket closed.
  while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {}
  ::unlink((base + "/a/b").c_str());
  ::rmdir((base + "/a/.git").c_str());
  ::rmdir((base + "/a").c_str());
  ::rmdir(folder);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  switch (code) {
    case 0:
      return 0;
    case 11:
      why = "the kernel refuses a filter that hands calls to a supervisor (seccomp user notification)";
      break;
    case 13:
    case 14:
      why = "the kernel cannot hand a call's result or descriptor back (Linux 5.14 or later is needed)";
      break;
    case 15:
      why = "the supervisor's judgement did not hold";
      break;
    case 17:
      why = "the supervisor may not read the sandbox's processes (the kernel's ptrace scope refuses it)";
      break;
    default:
      why = "the supervisor could not be tried (step " + std::to_string(code) + ")";
  }
  return -EPERM;
}

}  // namespace qm::agents::supervision
