// The settings look of config_service.h for a caller that asks many times a
// second and only reads: shared rather than copied.
#pragma once

#include <chrono>
#include <memory>

#include "core-lib/services/config/config_service.h"

namespace qm::config {

// load_config_at_most_every without the copy: the record stays as it is for
// as long as the caller holds it, and the same pointer comes back until the
// next look (at most once per `recheck`, or at once after a save or cache
// invalidation of this process or a changed QM_CONFIG_DIR).
std::shared_ptr<const ConfigLook> shared_config_at_most_every(std::chrono::steady_clock::duration recheck);

}  // namespace qm::config
