#include "core-lib/daemon/state/workers_stopped.h"

#include <system_error>

#include "core-lib/services/config/config_service.h"

namespace qm::daemon {

namespace fs = std::filesystem;

std::optional<fs::path> workers_stopped_file() {
  auto config = config::config_file_path();
  if (!config) return std::nullopt;
  return config->parent_path() / "workers-stopped";
}

bool workers_saved_stopped() {
  const std::optional<fs::path> file = workers_stopped_file();
  std::error_code ec;
  return file && fs::exists(*file, ec);
}

}  // namespace qm::daemon
