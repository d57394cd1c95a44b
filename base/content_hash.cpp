#include "base/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <xxhash.h>

namespace qm::base {

Result<std::string> file_xxhash(const std::filesystem::path& path) {
  auto hashed = file_xxhash_stamped(path);
  if (!hashed) return fail(std::move(hashed.error()));
  return std::move(hashed->hash);
}

Result<StampedHash> file_xxhash_stamped(const std::filesystem::path& path) {
  // Only a regular file has a content to hash: the open does not wait for a
  // FIFO's writer, and a device (/dev/zero) is refused before it is read
  // without end.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(Error::from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(Error::from_errno(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(fmt::format("{} is not a regular file", path.string()));
  }
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
  XXH3_64bits_reset(state.get());
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(Error::from_errno(err));
    }
    if (n == 0) break;
    XXH3_64bits_update(state.get(), block.data(), static_cast<size_t>(n));
  }
  struct stat end {};
  const int ended = ::fstat(fd, &end);
  const int err = errno;
  ::close(fd);
  if (ended != 0) return fail(Error::from_errno(err));
  return StampedHash{.hash = fmt::format("{:016x}", XXH3_64bits_digest(state.get())),
                     .opened = platform::stamp_of(st),
                     .ended = platform::stamp_of(end)};
}

}  // namespace qm::base
