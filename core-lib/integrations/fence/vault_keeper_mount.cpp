#define FUSE_USE_VERSION 31

#include "core-lib/integrations/fence/vault_keeper_mount.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core-lib/integrations/fence/refusal_log.h"
#include "core-lib/integrations/fence/vault_keeper_judge.h"
#include "core-lib/integrations/fence/vault_keeper_rules.h"
#include "decisions/tool_entries.h"

namespace {

using qm::agents::command_file;
using qm::agents::CommandFile;
using qm::agents::head_place;
using qm::agents::HeadPlace;
using qm::agents::kind_below_root;
using qm::agents::kinds_below_stay;
using qm::agents::names_a_git_folder;
using qm::agents::names_a_repository_entry;
using qm::agents::names_an_operation_folder;
using qm::agents::runs_a_program;
using qm::agents::steers_git;
using namespace qm::agents::keeping;

struct Keeper {
  int root = -1;              // the folder served, O_PATH
  std::string own_namespace;  // /proc/self/ns/mnt of the keeper
  // How the watch names the root's entries: "" for the vault's (by their
  // path below it), else the root's own path (by their full path).
  std::string name;
};
Keeper keeper;

int parse(const char* path, Place& out) {
  std::string_view p(path);
  while (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty()) {
    out.top = true;
    return 0;
  }
  const std::size_t slash = p.find('/');
  const std::string_view view = p.substr(0, slash);
  if (view == "person")
    out.mode = Mode::person;
  else if (view == "round")
    out.mode = Mode::round;
  else
    return -ENOENT;
  out.rel = slash == std::string_view::npos ? std::string() : std::string(p.substr(slash + 1));
  return 0;
}

// The folder that holds an entry, opened below the vault through no link,
// and the entry's name.
struct Parent {
  int fd = -1;
  bool owned = false;
  std::string name;
  Parent() = default;
  Parent(const Parent&) = delete;
  Parent& operator=(const Parent&) = delete;
  ~Parent() {
    if (owned) ::close(fd);
  }
};

int open_parent(const Place& place, Parent& out) {
  if (place.top || place.rel.empty()) return -EPERM;
  const std::size_t slash = place.rel.rfind('/');
  out.name = slash == std::string::npos ? place.rel : place.rel.substr(slash + 1);
  if (out.name.empty() || out.name == "." || out.name == "..") return -EINVAL;
  if (slash == std::string::npos) {
    out.fd = keeper.root;
    return 0;
  }
  const int fd = open_below_vault(place.rel.substr(0, slash), O_PATH | O_DIRECTORY);
  if (fd < 0) return fd;
  out.fd = fd;
  out.owned = true;
  return 0;
}

// True when the asking process shares the keeper's mount namespace: it is
// no sandbox.
bool asked_from_outside_the_fences() {
  const fuse_context* context = fuse_get_context();
  if (!context || context->pid <= 0) return true;
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/ns/mnt", static_cast<int>(context->pid));
  char target[128];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;  // a process this keeper may not look at: none of its own namespace
  return std::string_view(target, static_cast<std::size_t>(n)) == keeper.own_namespace;
}

// Why a write of a file git reads whole is refused.
const char* refused_content(CommandFile kind) {
  return kind == CommandFile::packed_refs || kind == CommandFile::packed_refs_lock ? kNotAsGitWrites : kRunsAProgram;
}

// The checks every change starts with: asked from a sandbox, and allowed.
int may_change(const char* path, Place& place, Change change, InGit* in_git = nullptr, bool made_folder = false) {
  if (const int bad = parse(path, place); bad) return bad;
  if (asked_from_outside_the_fences()) return -EACCES;
  return refusal(place, change, in_git, made_folder);
}

int errno_or_zero(int result) { return result < 0 ? -errno : 0; }

// Every change of a name is made holding this lock, shared; the few whose
// verdict rests on what stands beside the entry or on what a rename brings
// (a HEAD and the objects beside it, an entry renamed or linked into a git
// folder) hold it alone, so that no other change moves those meanwhile.
std::shared_mutex names_lock;
// What a change answers to be made again holding the lock alone.
constexpr int kAlone = 1;

template <class Make>
int change_names(Make&& make) {
  {
    std::shared_lock hold(names_lock);
    if (const int result = make(false); result != kAlone) return result;
  }
  std::unique_lock hold(names_lock);
  return make(true);
}

std::string read_small_file(const std::string& path);

// The session whose sandbox the asking process runs in, as the command of
// its sandbox's outer bubblewrap names it (the session's launch script,
// <sessions folder>/quillmoor-sessions/<session>.launch.sh): looked for
// only among the processes it descends from that run outside its PID
// namespace, which nothing inside the sandbox can start or change. Empty
// where none is found.
std::string asking_session() {
  const fuse_context* context = fuse_get_context();
  if (!context || context->pid <= 0) return {};
  const auto namespace_of = [](pid_t pid) {
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/ns/pid", static_cast<int>(pid));
    char target[128];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  };
  const std::string inside = namespace_of(context->pid);
  if (inside.empty()) return {};
  constexpr std::string_view folder = "/quillmoor-sessions/";
  constexpr std::string_view ending = ".launch.sh";
  pid_t pid = context->pid;
  for (int depth = 0; depth < 32 && pid > 1; ++depth) {
    // "<pid> (<name>) <state> <parent> ...": the name may hold anything.
    const std::string stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 4 > stat.size()) return {};
    pid = static_cast<pid_t>(std::atol(stat.c_str() + name_end + 4));
    if (pid <= 1 || namespace_of(pid) == inside) continue;
    const std::string command = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (std::size_t at = 0; at < command.size();) {
      const std::size_t next = command.find('\0', at);
      const std::string_view arg = std::string_view(command).substr(at, next == std::string::npos ? next : next - at);
      const std::size_t in_folder = arg.rfind(folder);
      if (in_folder != std::string_view::npos && arg.ends_with(ending) &&
          arg.find('/', in_folder + folder.size()) == std::string_view::npos)
        return std::string(
            arg.substr(in_folder + folder.size(), arg.size() - in_folder - folder.size() - ending.size()));
      at = next == std::string::npos ? command.size() : next + 1;
    }
    return {};  // the first process outside names it, or none does
  }
  return {};
}

// The entry as the watch names it: below the vault by its path there, else
// by its full path.
std::string shown(const char* path) {
  std::string_view p(path);
  while (p.starts_with('/')) p.remove_prefix(1);
  const std::size_t slash = p.find('/');
  const std::string_view rel = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
  if (keeper.name.empty()) return std::string(rel);
  return keeper.name + (rel.empty() ? "" : "/") + std::string(rel);
}

// The refusals, told in the daemon's log (refusal_log.h), each with the
// session whose sandbox asked.
RefusalLog refusals;

void tell_refusal(const char* op, const char* path, const char* to, const char* why) {
  const bool round = std::string_view(path).starts_with("/round");
  refusals.tell(
      refusal_text(op, shown(path), to ? shown(to) : std::string(), refused_to(round, asking_session()), why));
}

// Runs a change of `path` (and `to`, a rename's), telling its refusal by
// the rules.
template <class Change>
int told(const char* op, const char* path, const char* to, Change&& change) {
  forget_refusal();
  const int result = change();
  if (refused_by_the_rules(result)) tell_refusal(op, path, to, refused_why());
  forget_refusal();
  return result;
}
template <class Change>
int told(const char* op, const char* path, Change&& change) {
  return told(op, path, nullptr, std::forward<Change>(change));
}

// The most a file that says what git runs may hold here.
constexpr std::size_t kCommandFileLimit = 64u << 20;

int read_whole(int fd, std::string& text) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -errno;
  if (static_cast<std::size_t>(st.st_size) > kCommandFileLimit) return -EFBIG;
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0) return -errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return 0;
}

// The file git reads whole that is judged by what it would hold (one that
// says what git runs, or the packed refs) at `path` (the path an open file
// has now), none for any other. The names are looked at first: an ordinary
// write costs no look at the vault.
CommandFile command_file_at(const char* path) {
  if (!path) return CommandFile::none;
  const std::string_view p(path);
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return CommandFile::none;
  const std::size_t before = p.rfind('/', slash - 1);
  const std::string_view folder = p.substr(before + 1, slash - before - 1);
  const std::string_view name = p.substr(slash + 1);
  const bool refs_list = name == "packed-refs" || name == "packed-refs.lock";
  if (!refs_list && (!names_an_operation_folder(folder) || command_file(p.substr(before + 1)) == CommandFile::none))
    return CommandFile::none;
  Place place;
  InGit in;
  if (parse(path, place) != 0 || place.top || place.mode != Mode::person) return CommandFile::none;
  if (refusal(place, Change::changes, &in) != 0 || !in.inside) return CommandFile::none;
  return command_file(in.within);
}

// Writes of the files that say what git runs: looked at, each, as the file
// would be after it, and refused where git would then run a program.
std::mutex command_lock;

// The content of the file open at `fd`, however it was opened (for writing
// only, as an append).
int read_open_file(int fd, std::string& text) {
  char own[64];
  snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
  const int reading = ::open(own, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reading < 0) return -errno;
  const int result = read_whole(reading, text);
  ::close(reading);
  return result;
}

int write_command_file(int fd, CommandFile kind, const char* data, std::size_t size, off_t offset) {
  std::lock_guard hold(command_lock);
  std::string text;
  if (const int bad = read_open_file(fd, text); bad) return bad;
  if (::fcntl(fd, F_GETFL) & O_APPEND) offset = static_cast<off_t>(text.size());
  const std::size_t from = static_cast<std::size_t>(offset);
  if (offset < 0 || from + size > kCommandFileLimit) return -EFBIG;
  if (text.size() < from + size) text.resize(from + size, '\0');
  text.replace(from, size, data, size);
  if (runs_a_program(kind, text)) return refuse(refused_content(kind));
  const ssize_t n = ::pwrite(fd, data, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int truncate_command_file(int fd, CommandFile kind, off_t size) {
  std::lock_guard hold(command_lock);
  std::string text;
  if (const int bad = read_open_file(fd, text); bad) return bad;
  if (size < 0 || static_cast<std::size_t>(size) > kCommandFileLimit) return -EFBIG;
  text.resize(static_cast<std::size_t>(size), '\0');
  if (runs_a_program(kind, text)) return refuse(refused_content(kind));
  return errno_or_zero(::ftruncate(fd, size));
}

// A rename into the place of a file that says what git runs: what it
// brings is read and, where git would run nothing of it, written to a new
// file of the keeper's that takes the name. What the agent still holds
// open of the renamed file then writes to that one, which is removed.
int rename_command_file(const Parent& from, const Parent& to, CommandFile kind, unsigned int flags) {
  const int in = ::openat(from.fd, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return -errno;
  std::string text;
  struct stat st {};
  int bad = read_whole(in, text);
  if (!bad && ::fstat(in, &st) != 0) bad = -errno;
  ::close(in);
  if (bad) return bad;
  if (runs_a_program(kind, text)) return refuse(refused_content(kind));
  static std::atomic<unsigned> made{0};
  std::string temp;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = "." + to.name + ".keeper-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    out = ::openat(to.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0 && errno != EEXIST) return -errno;
  }
  if (out < 0) return -EEXIST;
  std::size_t written = 0;
  int result = 0;
  while (written < text.size() && !result) {
    const ssize_t n = ::write(out, text.data() + written, text.size() - written);
    if (n < 0)
      result = -errno;
    else
      written += static_cast<std::size_t>(n);
  }
  if (::close(out) != 0 && !result) result = -errno;
  if (!result)
    result = errno_or_zero(::renameat2(to.fd, temp.c_str(), to.fd, to.name.c_str(), flags & RENAME_NOREPLACE));
  if (result) {
    ::unlinkat(to.fd, temp.c_str(), 0);
    return result;
  }
  ::unlinkat(from.fd, from.name.c_str(), 0);
  return 0;
}

void* keeper_init(fuse_conn_info* conn, fuse_config* cfg) {
  // Inode numbers as the vault's own (git's index compares them), a second
  // of attribute and name caching, no caching of names that were absent
  // (the person's programs change the vault too), and an entry unlinked
  // while open removed at once rather than renamed to a hidden one.
  cfg->use_ino = 1;
  cfg->readdir_ino = 1;
  cfg->entry_timeout = 1.0;
  cfg->attr_timeout = 1.0;
  cfg->negative_timeout = 0.0;
  cfg->hard_remove = 1;
  conn->want |= FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE | FUSE_CAP_SPLICE_READ;
  // Folders are listed by name alone: an entry's attributes come with its
  // look-up, which the kernel keeps as long. Listing them with every name
  // costs more than the look-ups it saves (a `git status` of 20,000 files
  // took 2.5 times as long), warm or cold.
  conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  // No writeback cache: the kernel would then take its own idea of a file's
  // size and pages over the vault's, and write back whole pages it read
  // before the person changed them beside the agents; it reads pages of a
  // file opened for writing only (an agent's `>>` then fails); and a small
  // write costs no fewer requests, since its write moves to the close,
  // which then asks for a flush as well.
  conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  conn->want &= conn->capable;
  return nullptr;
}

int keeper_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi) return errno_or_zero(::fstat(static_cast<int>(fi->fh), st));
  Place place;
  if (const int bad = parse(path, place); bad) return bad;
  if (place.top || place.rel.empty()) return errno_or_zero(::fstat(keeper.root, st));
  Parent parent;
  if (const int bad = open_parent(place, parent); bad) return bad;
  return errno_or_zero(::fstatat(parent.fd, parent.name.c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int keeper_readlink(const char* path, char* buf, size_t size) {
  Place place;
  if (const int bad = parse(path, place); bad) return bad;
  Parent parent;
  if (const int bad = open_parent(place, parent); bad) return bad;
  const ssize_t n = ::readlinkat(parent.fd, parent.name.c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

// The start of every change that makes an entry of a kind at `path`: 0
// when it may be made now, else the refusal (or kAlone).
int may_make(const char* path, Place& place, Made made, bool alone, mode_t renamed = 0) {
  InGit in;
  if (const int bad = may_change(path, place, Change::makes, &in, made == Made::folder); bad) return bad;
  if (shapes_a_repository(place) && !alone) return kAlone;
  return kind_refusal(place, in, made, renamed);
}

int keeper_mknod(const char* path, mode_t mode, dev_t rdev) {
  return told("mknod", path, [&] {
    // No device: opened here, it would be opened with the keeper's rights.
    if (S_ISCHR(mode) || S_ISBLK(mode)) return refuse(kADevice);
    return change_names([&](bool alone) {
      Place place;
      if (const int bad = may_make(path, place, S_ISREG(mode) ? Made::file : Made::other, alone); bad) return bad;
      Parent parent;
      if (const int bad = open_parent(place, parent); bad) return bad;
      return errno_or_zero(::mknodat(parent.fd, parent.name.c_str(), mode, rdev));
    });
  });
}

int keeper_mkdir(const char* path, mode_t mode) {
  return told("mkdir", path, [&] {
    return change_names([&](bool alone) {
      Place place;
      if (const int bad = may_make(path, place, Made::folder, alone); bad) return bad;
      Parent parent;
      if (const int bad = open_parent(place, parent); bad) return bad;
      return errno_or_zero(::mkdirat(parent.fd, parent.name.c_str(), mode));
    });
  });
}

int keeper_unlink(const char* path) {
  return told("unlink", path, [&] {
    return change_names([&](bool) {
      Place place;
      if (const int bad = may_change(path, place, Change::takes_away); bad) return bad;
      Parent parent;
      if (const int bad = open_parent(place, parent); bad) return bad;
      return errno_or_zero(::unlinkat(parent.fd, parent.name.c_str(), 0));
    });
  });
}

int keeper_rmdir(const char* path) {
  return told("rmdir", path, [&] {
    return change_names([&](bool) {
      Place place;
      if (const int bad = may_change(path, place, Change::takes_away); bad) return bad;
      Parent parent;
      if (const int bad = open_parent(place, parent); bad) return bad;
      return errno_or_zero(::unlinkat(parent.fd, parent.name.c_str(), AT_REMOVEDIR));
    });
  });
}

int keeper_symlink(const char* target, const char* path) {
  return told("symlink", path, [&] {
    return change_names([&](bool alone) {
      Place place;
      if (const int bad = may_make(path, place, Made::other, alone); bad) return bad;
      Parent parent;
      if (const int bad = open_parent(place, parent); bad) return bad;
      return errno_or_zero(::symlinkat(target, parent.fd, parent.name.c_str()));
    });
  });
}

int keeper_rename(const char* from, const char* to, unsigned int flags) {
  return told("rename", from, to, [&] {
    if (flags & RENAME_WHITEOUT) return -EINVAL;
    return change_names([&](bool alone) {
      Place source;
      Place target;
      InGit from_git;
      InGit to_git;
      if (const int bad = may_change(from, source, Change::takes_away, &from_git); bad) return bad;
      if (const int bad = parse(to, target); bad) return bad;
      // What is made at each name is what stood at the other.
      const bool source_folder = is_folder_below_vault(source.rel);
      const bool target_folder = (flags & RENAME_EXCHANGE) && !target.top && is_folder_below_vault(target.rel);
      // An exchange gives each entry the other's name.
      if (flags & RENAME_EXCHANGE)
        if (const int bad = refusal(source, Change::makes, nullptr, target_folder); bad) return bad;
      if (const int bad = may_change(to, target, Change::makes, &to_git, source_folder); bad) return bad;
      if (const int bad = refusal(target, Change::takes_away); bad && (flags & RENAME_EXCHANGE)) return bad;
      if (source.mode != target.mode) return -EXDEV;
      // git exchanges nothing in a git folder.
      if ((flags & RENAME_EXCHANGE) && (from_git.inside || to_git.inside)) return refuse(kNotMadeThere);
      // A folder that moves takes what lies in it to where its kinds may
      // differ: looked at with no other change of names meanwhile.
      const bool moves_kinds = (source_folder && !kinds_below_stay(keeper.name, source.rel, target.rel)) ||
                               (target_folder && !kinds_below_stay(keeper.name, target.rel, source.rel));
      if ((to_git.inside || shapes_a_repository(target) || moves_kinds) && !alone) return kAlone;
      if (source_folder)
        if (const int bad = kinds_below_move(source.rel, target.rel); bad) return bad;
      if (target_folder)
        if (const int bad = kinds_below_move(target.rel, source.rel); bad) return bad;
      Parent from_parent;
      Parent to_parent;
      if (const int bad = open_parent(source, from_parent); bad) return bad;
      if (const int bad = open_parent(target, to_parent); bad) return bad;
      if (to_git.inside) {
        struct stat st {};
        if (::fstatat(from_parent.fd, from_parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
        if (const int bad = kind_refusal(target, to_git, Made::renamed, st.st_mode); bad) return bad;
        if (const CommandFile kind = command_file(to_git.within); kind != CommandFile::none)
          return rename_command_file(from_parent, to_parent, kind, flags);
      }
      return errno_or_zero(
          ::renameat2(from_parent.fd, from_parent.name.c_str(), to_parent.fd, to_parent.name.c_str(), flags));
    });
  });
}

int keeper_link(const char* from, const char* to) {
  return told("link", from, to, [&] {
    return change_names([&](bool alone) {
      Place source;
      Place target;
      InGit from_git;
      InGit to_git;
      // A second name for a file git reads is a way to write it.
      if (const int bad = may_change(from, source, Change::changes, &from_git); bad) return bad;
      if (from_git.inside && command_file(from_git.within) != CommandFile::none) return refuse(kRunsAProgram);
      if (const int bad = may_change(to, target, Change::makes, &to_git); bad) return bad;
      if (source.mode != target.mode) return -EXDEV;
      if ((to_git.inside || shapes_a_repository(target)) && !alone) return kAlone;
      if (const int bad = kind_refusal(target, to_git, Made::hard_link); bad) return bad;
      Parent from_parent;
      Parent to_parent;
      if (const int bad = open_parent(source, from_parent); bad) return bad;
      if (const int bad = open_parent(target, to_parent); bad) return bad;
      return errno_or_zero(::linkat(from_parent.fd, from_parent.name.c_str(), to_parent.fd, to_parent.name.c_str(), 0));
    });
  });
}

int keeper_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
  return told("chmod", path, [&] {
    Place place;
    if (const int bad = may_change(path, place, Change::changes); bad) return bad;
    if (fi) return errno_or_zero(::fchmod(static_cast<int>(fi->fh), mode));
    Parent parent;
    if (const int bad = open_parent(place, parent); bad) return bad;
    return errno_or_zero(::fchmodat(parent.fd, parent.name.c_str(), mode, AT_SYMLINK_NOFOLLOW));
  });
}

int keeper_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  return told("chown", path, [&] {
    Place place;
    if (const int bad = may_change(path, place, Change::changes); bad) return bad;
    if (fi) return errno_or_zero(::fchown(static_cast<int>(fi->fh), uid, gid));
    Parent parent;
    if (const int bad = open_parent(place, parent); bad) return bad;
    return errno_or_zero(::fchownat(parent.fd, parent.name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
  });
}

int keeper_truncate(const char* path, off_t size, fuse_file_info* fi) {
  return told("truncate", path, [&] {
    Place place;
    if (const int bad = may_change(path, place, Change::changes); bad) return bad;
    const CommandFile kind = command_file_at(path);
    if (fi) {
      const int fd = static_cast<int>(fi->fh);
      return kind == CommandFile::none ? errno_or_zero(::ftruncate(fd, size)) : truncate_command_file(fd, kind, size);
    }
    Parent parent;
    if (const int bad = open_parent(place, parent); bad) return bad;
    const int fd = ::openat(parent.fd, parent.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -errno;
    const int result =
        kind == CommandFile::none ? errno_or_zero(::ftruncate(fd, size)) : truncate_command_file(fd, kind, size);
    ::close(fd);
    return result;
  });
}

int keeper_utimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  return told("utimens", path, [&] {
    Place place;
    if (const int bad = may_change(path, place, Change::changes); bad) return bad;
    if (fi) return errno_or_zero(::futimens(static_cast<int>(fi->fh), times));
    Parent parent;
    if (const int bad = open_parent(place, parent); bad) return bad;
    return errno_or_zero(::utimensat(parent.fd, parent.name.c_str(), times, AT_SYMLINK_NOFOLLOW));
  });
}

bool opens_for_writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC); }

// Whether closing a file of the file system that holds `fd` reports
// nothing a write did not (the local ones: ext2 to 4, xfs, btrfs, tmpfs,
// f2fs): then the kernel need not ask the keeper at each close. One that
// may report an error only then (NFS, SMB, another FUSE file system, ...)
// is asked, and its answer given to the agent.
bool close_reports_nothing(int fd) {
  struct statfs st {};
  return ::fstatfs(fd, &st) == 0 && qm::agents::local_disk_file_system(static_cast<unsigned long>(st.f_type));
}

// What the file at each path of the mount was at its last open there, so
// that the kernel keeps the pages it read of it between opens where it did
// not change since: the same file, of the same size, modification and change
// times, whose last change had settled then (two seconds old: a change
// within the same tick of the clock would leave them as they were). The
// kernel keeps pages for each path of the mount apart (the two views, and
// each name of a file with several), so each is told by its own last open.
// Elsewhere the kernel drops them at the open; what is written through the
// same path it keeps up to date itself.
class OpenedFiles {
 public:
  bool unchanged_since_last_open(const char* path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const Seen seen{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, now.tv_sec - st.st_ctim.tv_sec >= 2};
    std::lock_guard hold(lock_);
    if (seen_.size() >= kFilesKept) seen_.clear();
    auto [it, made] = seen_.try_emplace(path, seen);
    const bool same = !made && it->second.settled && same_file(it->second, seen);
    it->second = seen;
    return same;
  }

 private:
  static constexpr std::size_t kFilesKept = 200000;
  struct Seen {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    bool settled;
  };
  static bool same_file(const Seen& a, const Seen& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
  }
  std::mutex lock_;
  std::unordered_map<std::string, Seen> seen_;
};
OpenedFiles opened_files;

int keeper_open(const char* path, fuse_file_info* fi) {
  return told("open for writing", path, [&] {
    Place place;
    if (const int bad = parse(path, place); bad) return bad;
    if (asked_from_outside_the_fences()) return -EACCES;
    if (opens_for_writing(fi->flags))
      if (const int bad = refusal(place, Change::changes); bad) return bad;
    // The kernel asks to open what it looked up a moment ago, without
    // saying whether it was asked to make it: gone since (the person took
    // it away beside the agents), the kernel is told to look it up again,
    // and then asks to make it where it was asked to, judged as any make.
    Parent parent;
    if (const int bad = open_parent(place, parent); bad) return bad == -ENOENT ? -ESTALE : bad;
    const int fd = ::openat(parent.fd, parent.name.c_str(), (fi->flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -ESTALE : -errno;
    fi->fh = static_cast<uint64_t>(fd);
    fi->noflush = close_reports_nothing(fd);
    fi->keep_cache = opened_files.unchanged_since_last_open(path, fd);
    return 0;
  });
}

int keeper_create(const char* path, mode_t mode, fuse_file_info* fi) {
  return told("create", path, [&] {
    return change_names([&](bool alone) {
      Place place;
      if (const int bad = may_make(path, place, Made::file, alone); bad) return bad;
      Parent parent;
      if (const int bad = open_parent(place, parent); bad) return bad;
      const int fd = ::openat(parent.fd, parent.name.c_str(), fi->flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) return -errno;
      fi->fh = static_cast<uint64_t>(fd);
      fi->noflush = close_reports_nothing(fd);
      return 0;
    });
  });
}

int keeper_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int keeper_write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  if (const CommandFile kind = command_file_at(path); kind != CommandFile::none)
    return told("write", path, [&] { return write_command_file(static_cast<int>(fi->fh), kind, buf, size, offset); });
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

fuse_bufvec fd_buffer(size_t size, int fd, off_t offset) {
  fuse_bufvec vec{};
  vec.count = 1;
  vec.buf[0].size = size;
  vec.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  vec.buf[0].fd = fd;
  vec.buf[0].pos = offset;
  return vec;
}

// Reads and writes go between the kernel and the vault's file without a
// copy of their own where the kernel can splice them.
int keeper_read_buf(const char*, fuse_bufvec** bufp, size_t size, off_t offset, fuse_file_info* fi) {
  auto* vec = static_cast<fuse_bufvec*>(malloc(sizeof(fuse_bufvec)));
  if (!vec) return -ENOMEM;
  *vec = fd_buffer(size, static_cast<int>(fi->fh), offset);
  *bufp = vec;
  return 0;
}

int keeper_write_buf(const char* path, fuse_bufvec* buf, off_t offset, fuse_file_info* fi) {
  if (const CommandFile kind = command_file_at(path); kind != CommandFile::none) {
    std::string data(fuse_buf_size(buf), '\0');
    fuse_bufvec memory = FUSE_BUFVEC_INIT(data.size());
    memory.buf[0].mem = data.data();
    const ssize_t got = fuse_buf_copy(&memory, buf, static_cast<fuse_buf_copy_flags>(0));
    if (got < 0) return static_cast<int>(got);
    return told("write", path, [&] {
      return write_command_file(static_cast<int>(fi->fh), kind, data.data(), static_cast<std::size_t>(got), offset);
    });
  }
  fuse_bufvec destination = fd_buffer(fuse_buf_size(buf), static_cast<int>(fi->fh), offset);
  return static_cast<int>(fuse_buf_copy(&destination, buf, FUSE_BUF_SPLICE_NONBLOCK));
}

int keeper_statfs(const char*, struct statvfs* st) { return errno_or_zero(::fstatvfs(keeper.root, st)); }

int keeper_flush(const char*, fuse_file_info* fi) {
  // What the vault's file system reports at close is reported to the agent.
  const int copy = ::dup(static_cast<int>(fi->fh));
  if (copy < 0) return -errno;
  return errno_or_zero(::close(copy));
}

int keeper_release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int keeper_fsync(const char*, int datasync, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  return errno_or_zero(datasync ? ::fdatasync(fd) : ::fsync(fd));
}

int keeper_fallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  // What it would leave in a file that says what git runs is not looked at.
  if (command_file_at(path) != CommandFile::none) return told("fallocate", path, [] { return refuse(kRunsAProgram); });
  return errno_or_zero(::fallocate(static_cast<int>(fi->fh), mode, offset, length));
}

// A listed folder: the mount's own root (its two views), or one of the vault.
struct Listing {
  DIR* dir = nullptr;
  struct dirent* entry = nullptr;
  off_t offset = 0;
};

int keeper_opendir(const char* path, fuse_file_info* fi) {
  Place place;
  if (const int bad = parse(path, place); bad) return bad;
  if (asked_from_outside_the_fences()) return -EACCES;
  auto* listing = new Listing;
  if (!place.top) {
    const int fd = place.rel.empty() ? ::openat(keeper.root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : open_below_vault(place.rel, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
      const int err = place.rel.empty() ? -errno : fd;
      delete listing;
      return err;
    }
    listing->dir = ::fdopendir(fd);
    if (!listing->dir) {
      const int err = -errno;
      ::close(fd);
      delete listing;
      return err;
    }
  }
  fi->fh = reinterpret_cast<uint64_t>(listing);
  return 0;
}

// The listing a folder's handle names: FUSE hands back the number opendir
// set, which is the listing's address (its handle holds no pointer).
Listing* listing_of(const fuse_file_info* fi) {
  return reinterpret_cast<Listing*>(fi->fh);  // NOLINT(performance-no-int-to-ptr): the address opendir gave
}

int keeper_readdir(const char*, void* buf, fuse_fill_dir_t filler, off_t offset, fuse_file_info* fi,
                   fuse_readdir_flags) {
  auto* listing = listing_of(fi);
  if (!listing->dir) {
    const char* names[] = {".", "..", "person", "round"};
    for (off_t i = offset; i < 4; ++i)
      if (filler(buf, names[i], nullptr, i + 1, static_cast<fuse_fill_dir_flags>(0))) break;
    return 0;
  }
  if (offset != listing->offset) {
    ::seekdir(listing->dir, offset);
    listing->entry = nullptr;
    listing->offset = offset;
  }
  while (true) {
    if (!listing->entry) {
      errno = 0;
      listing->entry = ::readdir(listing->dir);
      if (!listing->entry) return errno ? -errno : 0;
    }
    struct stat st {};
    st.st_ino = listing->entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(listing->entry->d_type));
    const off_t next = ::telldir(listing->dir);
    if (filler(buf, listing->entry->d_name, &st, next, static_cast<fuse_fill_dir_flags>(0))) break;
    listing->entry = nullptr;
    listing->offset = next;
  }
  return 0;
}

int keeper_releasedir(const char*, fuse_file_info* fi) {
  auto* listing = listing_of(fi);
  if (listing->dir) ::closedir(listing->dir);
  delete listing;
  return 0;
}

int keeper_fsyncdir(const char*, int datasync, fuse_file_info* fi) {
  auto* listing = listing_of(fi);
  if (!listing->dir) return 0;
  const int fd = ::dirfd(listing->dir);
  return errno_or_zero(datasync ? ::fdatasync(fd) : ::fsync(fd));
}

fuse_operations keeper_operations() {
  fuse_operations ops{};
  ops.init = keeper_init;
  ops.getattr = keeper_getattr;
  ops.readlink = keeper_readlink;
  ops.mknod = keeper_mknod;
  ops.mkdir = keeper_mkdir;
  ops.unlink = keeper_unlink;
  ops.rmdir = keeper_rmdir;
  ops.symlink = keeper_symlink;
  ops.rename = keeper_rename;
  ops.link = keeper_link;
  ops.chmod = keeper_chmod;
  ops.chown = keeper_chown;
  ops.truncate = keeper_truncate;
  ops.utimens = keeper_utimens;
  ops.open = keeper_open;
  ops.create = keeper_create;
  ops.read = keeper_read;
  ops.write = keeper_write;
  ops.read_buf = keeper_read_buf;
  ops.write_buf = keeper_write_buf;
  ops.statfs = keeper_statfs;
  ops.flush = keeper_flush;
  ops.release = keeper_release;
  ops.fsync = keeper_fsync;
  ops.fallocate = keeper_fallocate;
  ops.opendir = keeper_opendir;
  ops.readdir = keeper_readdir;
  ops.releasedir = keeper_releasedir;
  ops.fsyncdir = keeper_fsyncdir;
  return ops;
}

std::string read_small_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[16384];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The device ("major:minor") of the mount at `mount`, as this keeper's
// mount namespace lists it.
std::string mount_device(const std::string& mount) {
  const std::string table = read_small_file("/proc/self/mountinfo");
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string_view line(table.data() + at, end - at);
    // id parent major:minor root mount-point ...
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < line.size() && fields.size() < 5;) {
      const std::size_t space = line.find(' ', i);
      fields.push_back(line.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i));
      i = space == std::string_view::npos ? line.size() : space + 1;
    }
    if (fields.size() == 5 && fields[4] == mount) return std::string(fields[2]);
    at = end + 1;
  }
  return {};
}

// True when a sandbox of this system's holds the mount of device `device`:
// a process in another mount namespace binds one of its views there
// (holds_a_keepers_view). True where the device cannot be told.
bool held_by_a_sandbox(const std::string& device) {
  if (device.empty()) return true;  // cannot tell: stays
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  std::vector<std::string> looked;
  bool held = false;
  while (struct dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    char ns[128];
    const ssize_t n = ::readlink((folder + "/ns/mnt").c_str(), ns, sizeof ns - 1);
    if (n <= 0) continue;
    const std::string name(ns, static_cast<std::size_t>(n));
    if (name == keeper.own_namespace) continue;
    bool seen = false;
    for (const std::string& other : looked) seen = seen || other == name;
    if (seen) continue;
    looked.push_back(name);
    if (holds_a_keepers_view(read_small_file(folder + "/mountinfo"), device)) {
      held = true;
      break;
    }
  }
  ::closedir(proc);
  return held;
}

// How often the keeper looks whether it is still needed, and how long a
// start's mark keeps it.
constexpr int kLookSeconds = 15;
constexpr int kWantedSeconds = 120;

// Ends the keeper once its vault is removed, or once no sandbox has held its
// mount at two looks in a row and no start has asked for it for a while:
// the loop is told to end, and woken by a look-up of a name nobody has.
void watch_for_the_end(fuse* fs, std::string mount) {
  const std::string device = mount_device(mount);
  const std::string wanted = mount.substr(0, mount.rfind('/') + 1) + "wanted";
  int idle_looks = 0;
  while (true) {
    ::sleep(kLookSeconds);
    struct stat root {};
    const bool vault_gone = ::fstat(keeper.root, &root) != 0 || root.st_nlink == 0;
    struct stat mark {};
    const bool asked_lately = ::stat(wanted.c_str(), &mark) == 0 && ::time(nullptr) - mark.st_mtime < kWantedSeconds;
    idle_looks = asked_lately || held_by_a_sandbox(device) ? 0 : idle_looks + 1;
    if (vault_gone || idle_looks >= 2) break;
  }
  fuse_exit(fs);
  struct stat none {};
  (void)::stat((mount + "/person/.quillmoor-keeper-ends").c_str(), &none);
}

[[noreturn]] void fail_start(const std::string& what, int err, int ready_fd) {
  if (err)
    fprintf(stderr, "quillmoor_vault_keeper: %s: %s\n", what.c_str(), strerror(err));
  else
    fprintf(stderr, "quillmoor_vault_keeper: %s\n", what.c_str());
  if (ready_fd >= 0) {
    const char no = 'n';
    (void)!::write(ready_fd, &no, 1);
  }
  _exit(1);
}

// The keeper's folder in the keepers' folder, where the mount point is the
// daemon's: `mount` in the folder named for the root (keeper_folder_name).
// `keepers` is -1 for a mount point elsewhere.
struct OwnFolder {
  int keepers = -1;  // the keepers' folder, O_PATH
  std::string name;
};

OwnFolder own_folder_of(const std::string& root, const std::string& mount) {
  OwnFolder out;
  const std::size_t last = mount.rfind('/');
  if (last == std::string::npos || mount.compare(last + 1, std::string::npos, kMountName) != 0) return out;
  const std::size_t above = mount.rfind('/', last == 0 ? 0 : last - 1);
  if (above == std::string::npos || above >= last) return out;
  const std::string name = mount.substr(above + 1, last - above - 1);
  if (name != keeper_folder_name(root)) return out;
  const std::string keepers = above == 0 ? std::string("/") : mount.substr(0, above);
  out.keepers = ::open(keepers.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (out.keepers >= 0) out.name = name;
  return out;
}

// Takes the lock of the keeper's folder, making the folder, its mount point
// and its mark where they are missing: a keeper ending, or a daemon's look,
// may be taking them away this moment, holding that lock. Exits, as a start
// that failed, where another keeper holds it.
int lock_own_folder(const OwnFolder& own, const std::string& mount, int ready_fd) {
  // Each look again follows a change another made; a lock held where no
  // mount stands is let go within moments (a folder being taken away, a
  // keeper starting or ending), and is waited for, a couple of seconds at
  // most on a loaded machine.
  constexpr int kLooks = 1000;
  for (int look = 0; look < kLooks; ++look) {
    if (::mkdirat(own.keepers, own.name.c_str(), 0700) != 0 && errno != EEXIST)
      fail_start("cannot make the folder of " + mount, errno, ready_fd);
    const int folder = ::openat(own.keepers, own.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
      if (errno == ENOENT) continue;
      fail_start("cannot open the folder of " + mount, errno, ready_fd);
    }
    struct stat st {};
    if (::fstat(folder, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
      fail_start("the folder of " + mount + " is no folder of this user's alone", 0, ready_fd);
    const int lock = ::openat(folder, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
      const int err = errno;
      ::close(folder);
      if (err == ENOENT) continue;
      fail_start("cannot open the lock of " + mount, err, ready_fd);
    }
    struct stat locked {};
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      const bool taken_away = ::fstat(lock, &locked) == 0 && locked.st_nlink == 0;
      const bool serving = mount_stands(folder);
      ::close(lock);
      ::close(folder);
      if (err == EWOULDBLOCK && (taken_away || (!serving && look + 1 < kLooks))) {
        if (!taken_away) ::usleep(2000);
        continue;
      }
      fail_start("another keeper holds " + mount, err, ready_fd);
    }
    struct stat named {};
    if (::fstat(lock, &locked) != 0 || ::fstatat(folder, kLockName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
      ::close(lock);
      ::close(folder);
      continue;
    }
    if (::mkdirat(folder, kMountName, 0700) != 0 && errno != EEXIST)
      fail_start("cannot make the mount point " + mount, errno, ready_fd);
    // Asked for now: the start that runs this keeper is on its way to a
    // sandbox.
    if (const int mark = ::openat(folder, kWantedName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); mark >= 0) {
      ::futimens(mark, nullptr);
      ::close(mark);
    }
    ::close(folder);
    return lock;
  }
  fail_start("the folder of " + mount + " was taken away again and again", 0, ready_fd);
}

}  // namespace

namespace qm::agents::keeping {

int serve_vault_keeper(const KeeperStart& start) {
  const std::string& vault = start.root;
  const std::string& mount = start.mount;
  if (start.outside_vault) keeper.name = vault;

  // What the daemon had open stays with it.
  ::close_range(3, ~0U, 0);
  int ready_fd = -1;
  if (!start.foreground) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) fail_start("cannot make a pipe", errno, -1);
    const pid_t child = ::fork();
    if (child < 0) fail_start("cannot fork", errno, -1);
    if (child > 0) {
      ::close(ready[1]);
      char answer = 0;
      ssize_t n = 0;
      do n = ::read(ready[0], &answer, 1);
      while (n < 0 && errno == EINTR);
      return n == 1 && answer == 'y' ? 0 : 1;
    }
    ::close(ready[0]);
    ready_fd = ready[1];
    if (::setsid() < 0) fail_start("cannot start a session of its own", errno, ready_fd);
  }
  // The modes the kernel asks for are the agent's, its umask applied.
  ::umask(0);

  keeper.root = ::open(vault.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (keeper.root < 0) fail_start("cannot open " + vault, errno, ready_fd);
  kept_root() = {keeper.root, keeper.name};
  char ns[128];
  const ssize_t ns_length = ::readlink("/proc/self/ns/mnt", ns, sizeof ns - 1);
  if (ns_length <= 0) fail_start("cannot read its own mount namespace", errno, ready_fd);
  keeper.own_namespace.assign(ns, static_cast<std::size_t>(ns_length));
  // The kernel's own resolution below a folder (Linux 5.6) is what keeps
  // every path inside the vault.
  if (const int probe = open_below_vault(".", O_PATH | O_DIRECTORY); probe < 0)
    fail_start("this kernel cannot resolve paths below a folder (openat2)", -probe, ready_fd);
  else
    ::close(probe);

  const OwnFolder own = own_folder_of(vault, mount);
  int lock = -1;
  if (own.keepers >= 0) {
    lock = lock_own_folder(own, mount, ready_fd);
  } else {
    const std::string lock_path = mount + ".lock";
    lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) fail_start("cannot open " + lock_path, errno, ready_fd);
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) fail_start("another keeper holds " + mount, errno, ready_fd);
  }

  std::vector<std::string> options = {"quillmoor_vault_keeper", "-o",
                                      "default_permissions,fsname=quillmoor-vault,subtype=quillmoor-vault"};
  std::vector<char*> fuse_argv;
  for (std::string& option : options) fuse_argv.push_back(option.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuse_argv.size()), fuse_argv.data());
  const fuse_operations ops = keeper_operations();
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (!fs) fail_start("cannot make the file system", 0, ready_fd);
  if (fuse_mount(fs, mount.c_str()) != 0) fail_start("cannot mount at " + mount, 0, ready_fd);
  fuse_session* session = fuse_get_session(fs);
  if (fuse_set_signal_handlers(session) != 0) fail_start("cannot handle signals", 0, ready_fd);
  if (ready_fd >= 0) {
    const char yes = 'y';
    (void)!::write(ready_fd, &yes, 1);
    ::close(ready_fd);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::close(null);
    }
  }
  refusals.open(start.log_file, "quillmoor::integrations::agents::vault_keeper", start.foreground);
  refusals.start_telling();
  std::thread(watch_for_the_end, fs, mount).detach();
  const int served = fuse_loop_mt(fs, 1);
  fuse_remove_signal_handlers(session);
  refusals.stop();
  fuse_unmount(fs);
  fuse_destroy(fs);
  // Its folder goes with it, still holding the lock; what a caller made
  // for a mount point elsewhere stays theirs.
  if (own.keepers >= 0) (void)remove_keepers_folder(own.keepers, own.name, lock);
  return served < 0 ? 1 : 0;
}

}  // namespace qm::agents::keeping
