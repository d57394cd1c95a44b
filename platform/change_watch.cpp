#include "platform/change_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qm::platform {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR |
                                IN_EXCL_UNLINK;
constexpr std::uint32_t kEveryTag = ~std::uint32_t{0};

std::uint32_t bit(unsigned tag) { return std::uint32_t{1} << (tag & 31u); }

}  // namespace

Result<ChangeWatch> ChangeWatch::open() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno).context("inotify_init1"));
  return ChangeWatch(fd);
}

ChangeWatch::~ChangeWatch() {
  if (fd_ >= 0) ::close(fd_);
}

ChangeWatch::ChangeWatch(ChangeWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), tags_(std::move(other.tags_)) {}

ChangeWatch& ChangeWatch::operator=(ChangeWatch&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    tags_ = std::move(other.tags_);
  }
  return *this;
}

Result<bool> ChangeWatch::watch(const std::filesystem::path& folder, unsigned tag) {
  if (fd_ < 0) return fail("the change watch is not open");
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
  if (wd < 0) return fail(Error::from_errno(errno).context("Cannot watch " + folder.string()));
  // The same folder (by inode) gives the same descriptor: its events have
  // been queued all along.
  const bool fresh = tags_.insert_or_assign(wd, Watched{tag, folder}).second;
  return fresh;
}

std::uint32_t ChangeWatch::changed() {
  std::uint32_t tags = 0;
  if (!read_events(tags, nullptr)) return kEveryTag;
  return tags;
}

bool ChangeWatch::changed_entries(std::vector<Entry>& out) {
  std::uint32_t tags = 0;
  return read_events(tags, &out);
}

bool ChangeWatch::read_events(std::uint32_t& tags, std::vector<Entry>* entries) {
  if (fd_ < 0) return false;
  bool complete = true;
  alignas(inotify_event) std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) return false;  // the instance failed: nothing it says can be trusted
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        complete = false;
        continue;
      }
      auto it = tags_.find(event.wd);
      if (it == tags_.end()) continue;
      tags |= bit(it->second.tag);
      const bool gone = (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
      if (entries) {
        // The kernel pads the name with NULs.
        const std::string entry =
            gone || event.len == 0 ? std::string() : std::string(name, ::strnlen(name, event.len));
        entries->push_back({it->second.folder, entry, it->second.tag, (event.mask & IN_ISDIR) != 0});
      }
      if (event.mask & IN_IGNORED) {
        tags_.erase(it);
      } else if (event.mask & IN_MOVE_SELF) {
        // The watch would follow the folder to its new place; the folder
        // now at the old path is watched afresh when it is listed.
        ::inotify_rm_watch(fd_, event.wd);
        tags_.erase(it);
      }
    }
  }
  if (!complete) tags = kEveryTag;
  return complete;
}

bool ChangeWatch::sees_every_change(const std::filesystem::path& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
    case 0x564C0000UL:  // VirtualBox shared folders (vboxsf)
    case 0x786F4256UL:  // vboxsf
      return false;
    default:
      return true;
  }
}

}  // namespace qm::platform
