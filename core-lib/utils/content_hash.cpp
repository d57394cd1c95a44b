#include "core-lib/utils/content_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/core.h>
#include <xxhash.h>

namespace qm::utils {

Result<std::string> file_xxhash(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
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
  ::close(fd);
  return fmt::format("{:016x}", XXH3_64bits_digest(state.get()));
}

}  // namespace qm::utils
