#include "platform/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qm::platform {

namespace {

// A change of content (a write, a truncation, a close after a write through
// a map), of the names (their count is an attribute) or of the times and
// permissions; the file's end.
constexpr std::uint32_t kFileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF;

}  // namespace

Result<FileWatches> FileWatches::open() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno).context("inotify_init1"));
  return FileWatches(fd);
}

FileWatches::~FileWatches() {
  if (fd_ >= 0) ::close(fd_);
}

FileWatches::FileWatches(FileWatches&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), keys_(std::move(other.keys_)), by_key_(std::move(other.by_key_)) {}

FileWatches& FileWatches::operator=(FileWatches&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    keys_ = std::move(other.keys_);
    by_key_ = std::move(other.by_key_);
  }
  return *this;
}

void FileWatches::forget_key(const std::string& key) {
  const auto at = by_key_.find(key);
  if (at == by_key_.end()) return;
  const int wd = at->second;
  by_key_.erase(at);
  const auto keys = keys_.find(wd);
  if (keys == keys_.end()) return;
  std::erase(keys->second, key);
  if (keys->second.empty()) {
    ::inotify_rm_watch(fd_, wd);
    keys_.erase(keys);
  }
}

FileWatches::Added FileWatches::watch(const std::filesystem::path& path, const std::string& key) {
  if (fd_ < 0) return Added::failed;
  // The same file (by inode) gives the same descriptor, its mask unchanged.
  const int wd = ::inotify_add_watch(fd_, path.c_str(), kFileMask | IN_DONT_FOLLOW);
  if (wd < 0) {
    const int error = errno;
    forget_key(key);
    return error == ENOSPC ? Added::no_watches : Added::failed;
  }
  if (const auto at = by_key_.find(key); at != by_key_.end() && at->second == wd) return Added::watched;
  forget_key(key);
  by_key_.emplace(key, wd);
  keys_[wd].push_back(key);
  return Added::watched;
}

void FileWatches::unwatch(const std::string& key) { forget_key(key); }

bool FileWatches::changed(std::vector<std::string>& keys) {
  if (fd_ < 0) return false;
  bool complete = true;
  alignas(inotify_event) std::array<char, 16 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        complete = false;
        continue;
      }
      const auto it = keys_.find(event.wd);
      if (it == keys_.end()) continue;
      keys.insert(keys.end(), it->second.begin(), it->second.end());
      if (event.mask & IN_IGNORED) {
        // The kernel ended the watch (the file is gone): its keys go too.
        for (const std::string& key : it->second) by_key_.erase(key);
        keys_.erase(it);
      }
    }
  }
  return complete;
}

}  // namespace qm::platform
