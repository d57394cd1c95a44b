#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "platform/write_fence.h"

namespace qm::platform {
namespace {

// Closes a descriptor on every path out of a function.
class FileFd {
 public:
  explicit FileFd(int fd) : fd_(fd) {}
  ~FileFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileFd(const FileFd&) = delete;
  FileFd& operator=(const FileFd&) = delete;
  FileFd(FileFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileFd& operator=(FileFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // Gives the descriptor up to the caller.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the failure close may carry (delayed write errors).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Where an entry at `path` is made, renamed or replaced: when the write
// fence watches the path, the folder it goes in, held open and checked, and
// the entry's name there; else the whole path, from the working folder.
struct EntryAt {
  FileFd folder{-1};
  std::string name;
  int dir() const { return folder.get() >= 0 ? folder.get() : AT_FDCWD; }
  const char* c_str() const { return name.c_str(); }
};

Result<EntryAt> entry_at(const std::filesystem::path& path) {
  EntryAt at;
  if (!write_fence_watches(path) || !path.has_filename()) {
    at.name = path.native();
    return at;
  }
  auto folder = open_folder_inside_fence(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  if (!folder) return fail(std::move(folder).error());
  at.folder = FileFd(*folder);
  at.name = path.filename().native();
  return at;
}

}  // namespace

namespace {

// Writes every byte, going on after short writes and interruptions.
Result<void> write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// The rest of an open file, refused once it passes `max_bytes`.
Result<std::string> read_to_end(int fd, std::size_t expected, std::uint64_t max_bytes) {
  std::string out;
  out.reserve(expected);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::uint64_t>(n) > max_bytes) return fail(std::string(kFileTooLarge));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Why an open for reading failed. A socket cannot be opened at all (ENXIO,
// "No such device or address"): that names no fault of the device but a
// file that is not a regular one, and is said so.
Error open_failure(const std::filesystem::path& path, int err) {
  struct stat st {};
  if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Error(std::string(kNotRegularFile));
  return Error::from_errno(err);
}

}  // namespace

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char link[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link);
  ::close(fd);
  const std::string_view seen(link, n > 0 ? static_cast<std::size_t>(n) : 0);
  // Without /proc, or for a path the kernel cannot name from here (removed
  // meanwhile, or outside this process's root), the library's walk answers.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof link && seen.front() == '/' && !seen.ends_with(" (deleted)"))
    return std::filesystem::path(std::string(seen));
  std::error_code ec;
  auto real = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

namespace {

long long nanoseconds_of(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; }

}  // namespace

FileStamp stamp_of(const struct ::stat& st) {
  return {.id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)},
          .modified_ns = nanoseconds_of(st.st_mtim),
          .changed_ns = nanoseconds_of(st.st_ctim),
          .size = static_cast<unsigned long long>(st.st_size)};
}
namespace {

ReadFileState state_of(const struct stat& st) { return {.stamp = stamp_of(st), .many_names = st.st_nlink > 1}; }

// The rest of read_regular once the file is open.
// A file opened without waiting, with `st` its facts: refused unless it is
// a regular file, which is then read waiting as usual (for the disk, never
// for a writer).
Result<void> take_regular(const FileFd& fd, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  if (int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return {};
}

Result<std::string> read_opened_regular(const FileFd& fd, std::uint64_t max_bytes, ReadFileState* state) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Error::from_errno(errno));
  if (state) *state = state_of(st);
  if (auto regular = take_regular(fd, st); !regular) return fail(std::move(regular).error());
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(std::string(kFileTooLarge));
  return read_to_end(fd.get(), static_cast<std::size_t>(st.st_size), max_bytes);
}

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

Result<std::string> read_regular(const std::filesystem::path& path, std::uint64_t max_bytes, ReadFileState* state) {
  FileFd fd(::open(path.c_str(), kReadFlags));
  if (fd.get() < 0) return fail(open_failure(path, errno));
  return read_opened_regular(fd, max_bytes, state);
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  // Opened without waiting, and only a regular file read: most of the vault
  // is a fenced round's to write, and a FIFO or a device it leaves where a
  // file belongs must neither hold the reader for ever nor feed it without
  // end.
  FileFd fd(::open(path.c_str(), kReadFlags));
  if (fd.get() < 0) return fail(open_failure(path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Error::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fail(Error::from_errno(EISDIR));
  return read_opened_regular(fd, std::numeric_limits<std::uint64_t>::max(), nullptr);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_regular(path, max_bytes, nullptr);
}

Result<std::string> read_regular_file_not_through_link(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileFd fd(::open(path.c_str(), kReadFlags | O_NOFOLLOW));
  if (fd.get() < 0) return fail(open_failure(path, errno));
  return read_opened_regular(fd, max_bytes, nullptr);
}

namespace {

// The first `max_bytes` of the open regular file whose facts are `st`.
Result<std::string> read_head(const FileFd& fd, const struct stat& st, std::uint64_t max_bytes) {
  std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), max_bytes)),
                  '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd.get(), out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// The entry `name` of the folder open at `folder_fd` opened for reading,
// never through a link.
Result<FileFd> open_entry(int folder_fd, const char* name) {
  FileFd fd(::openat(folder_fd, name, kReadFlags | O_NOFOLLOW));
  if (fd.get() < 0) {
    // As open_failure: a socket cannot be opened at all.
    const int err = errno;
    struct stat st {};
    if (err == ENXIO && ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
      return fail(std::string(kNotRegularFile));
    return fail(Error::from_errno(err));
  }
  return fd;
}

}  // namespace

Result<std::string> read_regular_file_head(const std::filesystem::path& path, std::uint64_t max_bytes) {
  FileFd fd(::open(path.c_str(), kReadFlags));
  if (fd.get() < 0) return fail(open_failure(path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(Error::from_errno(errno));
  if (auto regular = take_regular(fd, st); !regular) return fail(std::move(regular).error());
  return read_head(fd, st, max_bytes);
}

Result<std::string> read_regular_head_at(int folder_fd, const char* name, std::uint64_t max_bytes,
                                         std::uint64_t head_bytes, ReadFileState& state) {
  auto fd = open_entry(folder_fd, name);
  if (!fd) return fail(std::move(fd).error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(Error::from_errno(errno));
  state = state_of(st);
  if (auto regular = take_regular(*fd, st); !regular) return fail(std::move(regular).error());
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(std::string(kFileTooLarge));
  return read_head(*fd, st, head_bytes);
}

bool reads_fail_at_disk(const std::filesystem::path& path) {
  FileFd fd(::open(path.c_str(), kReadFlags));
  if (fd.get() < 0) return false;
  std::vector<char> block(1u << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd.get(), block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EIO;
    if (n == 0) return false;
    at += n;
  }
}

namespace {

// `real` opened for reading, once the kernel names the open file `real`: a
// link met on the way (a folder swapped since the check) names another place.
Result<FileFd> open_at_real_path(const std::filesystem::path& real) {
  FileFd fd(::open(real.c_str(), kReadFlags));
  if (fd.get() < 0) return fail(open_failure(real, errno));
  char seen[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  const ssize_t n = ::readlink(self.c_str(), seen, sizeof seen);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof seen ||
      std::string_view(seen, static_cast<std::size_t>(n)) != real.native())
    return fail(Error::from_errno(ELOOP).context(std::string(kNotWhereItWasFound)));
  return fd;
}

}  // namespace

Result<std::string> read_regular_file_at_real_path(const std::filesystem::path& real, std::uint64_t max_bytes) {
  auto fd = open_at_real_path(real);
  if (!fd) return fail(std::move(fd).error());
  return read_opened_regular(*fd, max_bytes, nullptr);
}

OpenRegularFile::~OpenRegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenRegularFile> open_regular_file_at_real_path(const std::filesystem::path& real) {
  auto fd = open_at_real_path(real);
  if (!fd) return fail(std::move(fd).error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(Error::from_errno(errno));
  if (auto regular = take_regular(*fd, st); !regular) return fail(std::move(regular).error());
  return OpenRegularFile(fd->release(), static_cast<std::uint64_t>(st.st_size));
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                      ReadFileState& state) {
  return read_regular(path, max_bytes, &state);
}

namespace {

// Opens `path` with `open_flags` added and writes all of `bytes`; the file
// stays open for the caller's flush and close.
Result<void> open_and_write(FileFd& fd, const char* path, std::string_view bytes, std::optional<unsigned> mode,
                            int open_flags, int folder_fd = AT_FDCWD) {
  const mode_t create_mode = mode ? static_cast<mode_t>(*mode & 0777) : 0666;
  fd = FileFd(::openat(folder_fd, path, O_WRONLY | O_CREAT | O_CLOEXEC | open_flags, create_mode));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  // Set before any byte is written, so the data is never readable by more
  // people than the mode allows. The owner of a file it just made is refused
  // only by a file system that keeps no Unix modes (exFAT, FAT, NTFS mounts):
  // there the file has the mount's mode, whatever is asked.
  if (mode && ::fchmod(fd.get(), static_cast<mode_t>(*mode & 07777)) != 0) {
    const bool no_modes_here = errno == EPERM && (open_flags & O_EXCL) != 0;
    if (!no_modes_here) return fail(Error::from_errno(errno));
  }
  return write_all(fd.get(), bytes);
}

Result<void> write_synced(const std::filesystem::path& path, std::string_view bytes, std::optional<unsigned> mode,
                          int open_flags) {
  FileFd fd(-1);
  auto at = entry_at(path);
  if (!at) return fail(std::move(at).error());
  if (auto written = open_and_write(fd, at->c_str(), bytes, mode, open_flags, at->dir()); !written) return written;
  if (::fsync(fd.get()) != 0) return fail(Error::from_errno(errno));
  if (fd.close() != 0) return fail(Error::from_errno(errno));
  return {};
}

}  // namespace

Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<unsigned> mode) {
  return write_synced(path, bytes, mode, O_TRUNC);
}

Result<void> write_new_file_synced(const std::filesystem::path& path, std::string_view bytes,
                                   std::optional<unsigned> mode) {
  return write_synced(path, bytes, mode, O_EXCL | O_NOFOLLOW);
}

OpenWrittenFile::~OpenWrittenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenWrittenFile& OpenWrittenFile::operator=(OpenWrittenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<void> OpenWrittenFile::sync() {
  if (::fsync(fd_) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<void> OpenWrittenFile::close() {
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<void> OpenWrittenFile::set_modified_time(long long ns) {
  const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT},
                                    {.tv_sec = ns / 1'000'000'000, .tv_nsec = ns % 1'000'000'000}};
  if (::futimens(fd_, times) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<OpenWrittenFile> write_new_file_open(const std::filesystem::path& path, std::string_view bytes,
                                            std::optional<unsigned> mode) {
  FileFd fd(-1);
  auto at = entry_at(path);
  if (!at) return fail(std::move(at).error());
  if (auto written = open_and_write(fd, at->c_str(), bytes, mode, O_EXCL | O_NOFOLLOW, at->dir()); !written)
    return fail(written.error());
  return OpenWrittenFile(fd.release());
}

Result<OpenFolder> OpenFolder::open(const std::filesystem::path& path) {
  auto fd = open_folder_inside_fence(path);
  if (!fd) return fail(std::move(fd).error());
  return OpenFolder(*fd);
}

std::filesystem::path OpenFolder::path() const {
  if (fd_ < 0) return {};
  char link[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link);
  const std::string_view seen(link, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link || seen.front() != '/' || seen.ends_with(" (deleted)"))
    return {};
  return std::filesystem::path(std::string(seen));
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

namespace {

Result<std::optional<EntryState>> look_in(int folder_fd, const char* name) {
  struct stat st {};
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<EntryState>();
    return fail(Error::from_errno(errno));
  }
  return std::optional<EntryState>(EntryState{.stamp = stamp_of(st),
                                              .mode = static_cast<unsigned>(st.st_mode & 07777),
                                              .regular = S_ISREG(st.st_mode),
                                              .link = S_ISLNK(st.st_mode)});
}

}  // namespace

Result<std::optional<EntryState>> look_at(const std::filesystem::path& path) { return look_in(AT_FDCWD, path.c_str()); }

Result<std::optional<EntryState>> OpenFolder::look(const char* name) const { return look_in(fd_, name); }

Result<std::string> OpenFolder::read_regular(const char* name, std::uint64_t max_bytes, ReadFileState& state) const {
  auto fd = open_entry(fd_, name);
  if (!fd) return fail(std::move(fd).error());
  return read_opened_regular(*fd, max_bytes, &state);
}

Result<OpenWrittenFile> OpenFolder::write_new_file(const char* name, std::string_view bytes,
                                                   std::optional<unsigned> mode) const {
  FileFd fd(-1);
  if (auto written = open_and_write(fd, name, bytes, mode, O_EXCL | O_NOFOLLOW, fd_); !written)
    return fail(written.error());
  return OpenWrittenFile(fd.release());
}

Result<void> OpenFolder::rename(const char* from, const char* to) const {
  if (::renameat(fd_, from, fd_, to) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<bool> OpenFolder::rename_no_replace(const char* from, const char* to) const {
  if (::renameat2(fd_, from, fd_, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return fail(Error::from_errno(errno));
  // A file system without the flag: a hard link also fails when `to` exists.
  if (::linkat(fd_, from, fd_, to, 0) != 0) {
    if (errno == EEXIST) return false;
    return fail(Error::from_errno(errno));
  }
  ::unlinkat(fd_, from, 0);
  return true;
}

void OpenFolder::remove(const char* name) const { ::unlinkat(fd_, name, 0); }

Result<void> OpenFolder::sync() const {
  if (::fsync(fd_) != 0) return fail(Error::from_errno(errno));
  return {};
}

namespace {

bool keeps_files_in_memory(const struct statfs& fs) {
  constexpr unsigned long kTmpfs = 0x01021994;  // TMPFS_MAGIC
  constexpr unsigned long kRamfs = 0x858458f6;  // RAMFS_MAGIC
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == kTmpfs || type == kRamfs;
}

}  // namespace

bool in_memory_file_system(const std::filesystem::path& path) {
  struct statfs fs {};
  if (::statfs(path.empty() ? "." : path.c_str(), &fs) != 0) return false;
  return keeps_files_in_memory(fs);
}

bool OpenFolder::in_memory() const {
  struct statfs fs {};
  return ::fstatfs(fd_, &fs) == 0 && keeps_files_in_memory(fs);
}

bool OpenFolder::stamps_from_clock() const {
  constexpr unsigned long kExt4 = 0xEF53;  // EXT4_SUPER_MAGIC, also ext2 and ext3
  constexpr unsigned long kXfs = 0x58465342;
  constexpr unsigned long kBtrfs = 0x9123683E;
  constexpr unsigned long kTmpfs = 0x01021994;
  struct statfs fs {};
  if (::fstatfs(fd_, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == kExt4 || type == kXfs || type == kBtrfs || type == kTmpfs;
}

long long file_clock_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return nanoseconds_of(now);
}

long long latest_file_stamp_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds_of(now);
}

Result<void> sync_file(const std::filesystem::path& path) {
  FileFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  if (::fsync(fd.get()) != 0) return fail(Error::from_errno(errno));
  return {};
}

std::optional<unsigned> file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

bool folder_writable(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

Result<void> make_file_private(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(Error::from_errno(errno));
  }
  // Another user's file is theirs to narrow; EPERM to the owner comes from a
  // file system that keeps no Unix modes. Only a regular file is narrowed: a
  // folder, FIFO or device met in a file's place (/dev/null through a link,
  // to a daemon run as root) is left as it is.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0 || st.st_uid != ::geteuid()) return {};
  if (::chmod(path.c_str(), 0600) != 0 && errno != EPERM) return fail(Error::from_errno(errno));
  return {};
}

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

Result<void> sync_folder(const std::filesystem::path& path) {
  FileFd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  if (::fsync(fd.get()) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto f = entry_at(from);
  if (!f) return fail(std::move(f).error());
  auto t = entry_at(to);
  if (!t) return fail(std::move(t).error());
  if (::renameat(f->dir(), f->c_str(), t->dir(), t->c_str()) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<void> rename_emptying_replaced(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto f = entry_at(from);
  if (!f) return fail(std::move(f).error());
  auto t = entry_at(to);
  if (!t) return fail(std::move(t).error());
  FileFd replaced(::openat(t->dir(), t->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (replaced.get() < 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  if (::renameat(f->dir(), f->c_str(), t->dir(), t->c_str()) != 0) return fail(Error::from_errno(errno));
  if (auto synced = sync_folder(to.parent_path()); !synced) return synced;
  if (replaced.get() >= 0 && ::ftruncate(replaced.get(), 0) != 0) return fail(Error::from_errno(errno));
  return {};
}

Result<void> empty_and_remove(const std::filesystem::path& path) {
  auto at = entry_at(path);
  if (!at && at.error().os_error() == ENOENT) return {};  // no folder, so no file
  if (!at) return fail(std::move(at).error());
  {
    FileFd fd(::openat(at->dir(), at->c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
      if (errno == ENOENT) return {};
      return fail(Error::from_errno(errno));
    }
    if (::ftruncate(fd.get(), 0) != 0) return fail(Error::from_errno(errno));
  }
  if (::unlinkat(at->dir(), at->c_str(), 0) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  return {};
}

Result<void> remove_entry(const std::filesystem::path& path) {
  auto at = entry_at(path);
  if (!at && at.error().os_error() == ENOENT) return {};  // no folder, so no entry
  if (!at) return fail(std::move(at).error());
  if (::unlinkat(at->dir(), at->c_str(), 0) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  return {};
}

Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto f = entry_at(from);
  if (!f) return fail(std::move(f).error());
  auto t = entry_at(to);
  if (!t) return fail(std::move(t).error());
  if (::renameat2(f->dir(), f->c_str(), t->dir(), t->c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return fail(Error::from_errno(errno));
  // A file system without the flag: a hard link also fails when `to` exists.
  if (::linkat(f->dir(), f->c_str(), t->dir(), t->c_str(), 0) != 0) {
    if (errno == EEXIST) return false;
    return fail(Error::from_errno(errno));
  }
  ::unlinkat(f->dir(), f->c_str(), 0);
  return true;
}

Result<void> write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  auto at = entry_at(path);
  if (!at) return fail(std::move(at).error());
  FileFd fd(::openat(at->dir(), at->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (fd.close() != 0) return fail(Error::from_errno(errno));
  return {};
}

namespace {

// `same_mode`: the new file gets the source's permission bits once whole.
Result<std::uint64_t> copy_to_new(const std::filesystem::path& from, const std::filesystem::path& to, bool same_mode) {
  FileFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(Error::from_errno(errno));
  auto at = entry_at(to);
  if (!at) return fail(std::move(at).error());
  FileFd out(::openat(at->dir(), at->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return fail(Error::from_errno(errno));
  struct stat st {};
  if (same_mode && ::fstat(in.get(), &st) != 0) return fail(Error::from_errno(errno));
  std::uint64_t total = 0;
  char block[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (n == 0) break;
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = ::write(out.get(), block + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(Error::from_errno(errno));
      }
      done += w;
    }
    total += static_cast<std::uint64_t>(n);
  }
  if (same_mode && ::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(Error::from_errno(errno));
  if (out.close() != 0) return fail(Error::from_errno(errno));
  return total;
}

}  // namespace

Result<std::uint64_t> copy_to_new_private_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_to_new(from, to, false);
}

Result<std::uint64_t> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return copy_to_new(from, to, true);
}

Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
  auto at = entry_at(path);
  if (!at) return fail(std::move(at).error());
  const int fd = ::openat(at->dir(), at->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(Error::from_errno(errno));
  // A log written before logs were kept private: what it holds is the
  // person's, and so is what comes next.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    (void)::fchmod(fd, 0600);
  return AppendFile(fd);
}

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> AppendFile::append(std::string_view bytes) const { return write_all(fd_, bytes); }

bool AppendFile::is_standard_error() const {
  struct stat ours {
  }, err{};
  return ::fstat(fd_, &ours) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && ours.st_dev == err.st_dev &&
         ours.st_ino == err.st_ino;
}

void write_standard_error(std::string_view bytes) {
  std::fflush(stderr);
  (void)write_all(STDERR_FILENO, bytes);
}

Result<std::chrono::system_clock::time_point> modified_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(Error::from_errno(errno));
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace qm::platform
