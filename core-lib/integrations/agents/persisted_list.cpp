#include "core-lib/integrations/agents/persisted_list.h"

#include <fmt/format.h>

namespace qm::agents {

std::string local_rfc3339(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  const long off = local.tm_gmtoff;
  const long a = off < 0 ? -off : off;
  return fmt::format("{}{}{:02}:{:02}", std::string_view(buf, n), off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
}

}  // namespace qm::agents
