#include "platform/system.h"

#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace qm::platform {

Result<std::string> host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return fail(Error::from_errno(errno).context("cannot read the host name"));
  return std::string(buf, ::strnlen(buf, sizeof buf));
}

std::optional<std::uint64_t> total_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

bool process_is_running(std::int64_t pid) {
  // kill(0) and kill(-n) address process groups, not one process.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM: the process exists but belongs to someone else.
  return errno == EPERM;
}

std::int64_t current_process_id() { return ::getpid(); }

}  // namespace qm::platform
