#include "core-lib/services/config/config_update.h"

#include <mutex>

#include "core-lib/services/config/config_service.h"

namespace qm::config {

namespace {
std::mutex& update_lock() {
  static std::mutex m;
  return m;
}
}  // namespace

Result<models::AppConfig> update_config(const std::function<bool(models::AppConfig&)>& change) {
  std::lock_guard turn(update_lock());
  Result<models::AppConfig> config = load_config();
  if (!config) return config;
  if (!change(*config)) return config;
  if (auto saved = save_config_and_refresh_cache(*config); !saved) return fail(std::move(saved.error()));
  return config;
}

}  // namespace qm::config
