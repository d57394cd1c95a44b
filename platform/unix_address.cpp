#include "platform/unix_address.h"

#include <fcntl.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace qm::platform {

namespace {

enum class Call { bind, connect };

int call_at(int fd, const sockaddr_un& address, Call call) {
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(address.sun_path) + 1);
  const auto* at = reinterpret_cast<const sockaddr*>(&address);
  return call == Call::bind ? ::bind(fd, at, size) : ::connect(fd, at, size);
}

int unix_path_call(int fd, const char* path, Call call) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length == 0) {
    errno = EINVAL;
    return -1;
  }
  if (length < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path, length + 1);
    return call_at(fd, address, call);
  }
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash[1] == '\0') {
    errno = ENAMETOOLONG;
    return -1;
  }
  const std::string folder(path, slash == path ? 1 : static_cast<std::size_t>(slash - path));
  const int handle = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return -1;
  const int written =
      std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", handle, slash + 1);
  int result = -1;
  int saved = ENAMETOOLONG;
  if (written > 0 && static_cast<std::size_t>(written) < sizeof address.sun_path) {
    result = call_at(fd, address, call);
    saved = errno;
  }
  ::close(handle);
  errno = saved;
  return result;
}

}  // namespace

int bind_unix_path(int fd, const char* path) { return unix_path_call(fd, path, Call::bind); }

int connect_unix_path(int fd, const char* path) { return unix_path_call(fd, path, Call::connect); }

}  // namespace qm::platform
