#include "platform/entry_move.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/folders.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

class MovedFd {
 public:
  explicit MovedFd(int fd = -1) : fd_(fd) {}
  ~MovedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  MovedFd(MovedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  MovedFd& operator=(MovedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Error errno_error(std::string_view what, const std::string& name) {
  const int code = errno;
  return Error::from_errno(code).context(fmt::format("{} {}", what, name));
}

Result<MovedFd> open_folder_at(int parent, const std::string& name) {
  MovedFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_error("cannot open the folder", name));
  return fd;
}

// What was copied, so that only that is removed from the original.
struct Copied {
  std::string name;
  bool folder = false;
  std::vector<Copied> children;
};

Result<void> copy_file_at(int from_dir, const std::string& name, int to_dir, const std::string& to_name, mode_t mode) {
  MovedFd in(::openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return fail(errno_error("cannot read", name));
  MovedFd out(::openat(to_dir, to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
  if (out.get() < 0) return fail(errno_error("cannot make", to_name));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_error("cannot read", name));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fail(errno_error("cannot write", to_name));
      done += w;
    }
  }
  if (::fchmod(out.get(), mode & 07777) != 0 || ::fsync(out.get()) != 0)
    return fail(errno_error("cannot keep", to_name));
  return {};
}

Result<void> copy_entry_at(int from_dir, const std::string& name, int to_dir, const std::string& to_name,
                           Copied& copied);

Result<void> copy_folder_at(int from_dir, const std::string& name, int to_dir, const std::string& to_name, mode_t mode,
                            Copied& copied) {
  auto from = open_folder_at(from_dir, name);
  if (!from) return fail(from.error());
  if (::mkdirat(to_dir, to_name.c_str(), 0700) != 0) return fail(errno_error("cannot make the folder", to_name));
  auto to = open_folder_at(to_dir, to_name);
  if (!to) return fail(to.error());
  // The listing reads a descriptor of its own; `from` stays for the copies.
  DIR* listing = ::fdopendir(::dup(from->get()));
  if (!listing) return fail(errno_error("cannot list", name));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(listing)) {
    const std::string child = e->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  ::closedir(listing);
  for (const std::string& child : names) {
    Copied inner{child, false, {}};
    if (auto done = copy_entry_at(from->get(), child, to->get(), child, inner); !done) return done;
    copied.children.push_back(std::move(inner));
  }
  if (::fchmod(to->get(), mode & 07777) != 0 || ::fsync(to->get()) != 0)
    return fail(errno_error("cannot keep", to_name));
  return {};
}

Result<void> copy_entry_at(int from_dir, const std::string& name, int to_dir, const std::string& to_name,
                           Copied& copied) {
  struct stat st {};
  if (::fstatat(from_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(errno_error("cannot look at", name));
  if (S_ISDIR(st.st_mode)) {
    copied.folder = true;
    return copy_folder_at(from_dir, name, to_dir, to_name, st.st_mode, copied);
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(from_dir, name.c_str(), target.data(), target.size());
    if (n < 0) return fail(errno_error("cannot read the link", name));
    target.resize(static_cast<size_t>(n));
    if (::symlinkat(target.c_str(), to_dir, to_name.c_str()) != 0)
      return fail(errno_error("cannot make the link", to_name));
    return {};
  }
  if (S_ISREG(st.st_mode)) return copy_file_at(from_dir, name, to_dir, to_name, st.st_mode);
  copied.name.clear();  // a FIFO, socket or device: nothing to keep, and left where it is
  return {};
}

// Removes what `copied` names below `dir`, and nothing else: a folder that
// gained an entry meanwhile stays, with that entry.
void remove_copied_at(int dir, const Copied& copied) {
  if (copied.name.empty()) return;
  if (!copied.folder) {
    ::unlinkat(dir, copied.name.c_str(), 0);
    return;
  }
  if (auto inner = open_folder_at(dir, copied.name)) {
    for (const Copied& child : copied.children) remove_copied_at(inner->get(), child);
  }
  ::unlinkat(dir, copied.name.c_str(), AT_REMOVEDIR);
}

// The copy is made under a name that marks it unfinished and takes its
// real name only once it is whole and flushed; then the original goes.
Result<void> move_across(int from_dir, const std::string& name, int to_dir, const std::string& to_name) {
  const std::string partial = to_name + ".part";
  Copied copied{name, false, {}};
  if (auto done = copy_entry_at(from_dir, name, to_dir, partial, copied); !done) return done;
  if (::renameat2(to_dir, partial.c_str(), to_dir, to_name.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(errno_error("cannot name the copy", to_name));
  }
  if (::fsync(to_dir) != 0) return fail(errno_error("cannot keep", to_name));
  remove_copied_at(from_dir, copied);
  return {};
}

// The folder `into`/`parent`, made private where missing, held open.
Result<MovedFd> destination_folder(const fs::path& into, const fs::path& parent) {
  const fs::path folder = parent.empty() ? into : into / parent;
  if (auto made = make_private_folders(folder); !made) return fail(made.error());
  MovedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno_error("cannot open", folder.string()));
  return fd;
}

Result<void> check_relative(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute())
    return fail(Error("not a path below the folder: " + relative.string()));
  for (const auto& part : relative) {
    if (part.empty() || part == "." || part == "..") {
      return fail(Error("not a path below the folder: " + relative.string()));
    }
  }
  return {};
}

}  // namespace

std::optional<long long> entry_birth_ns(const fs::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0) return std::nullopt;
  if (!(st.stx_mask & STATX_BTIME)) return std::nullopt;
  return static_cast<long long>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
}

Result<fs::path> move_entry_out(const fs::path& root, const fs::path& relative, const fs::path& into) {
  if (auto checked = check_relative(relative); !checked) return fail(checked.error());
  MovedFd at(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return fail(errno_error("cannot open", root.string()));
  for (const auto& part : relative.parent_path()) {
    auto next = open_folder_at(at.get(), part.string());
    if (!next) return fail(next.error());
    at = std::move(*next);
  }
  const std::string name = relative.filename().string();
  struct stat st {};
  if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(errno_error("cannot look at", name));
  auto to = destination_folder(into, relative.parent_path());
  if (!to) return fail(to.error());
  for (int n = 1; n < 1000; ++n) {
    const std::string to_name = n == 1 ? name : fmt::format("{}-{}", name, n);
    struct stat taken {};
    if (::fstatat(to->get(), to_name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    const fs::path moved = (relative.parent_path().empty() ? into : into / relative.parent_path()) / to_name;
    if (::renameat2(at.get(), name.c_str(), to->get(), to_name.c_str(), RENAME_NOREPLACE) == 0) return moved;
    if (errno == EEXIST) continue;
    if (errno != EXDEV) return fail(errno_error("cannot move", relative.string()));
    if (auto across = move_across(at.get(), name, to->get(), to_name); !across) return fail(across.error());
    return moved;
  }
  return fail(Error("no free name to move " + relative.string() + " to in " + into.string()));
}

}  // namespace qm::platform
