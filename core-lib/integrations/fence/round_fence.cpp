#include "core-lib/integrations/fence/round_fence.h"

namespace qm::agents {

std::string round_door_url(std::uint16_t port) {
  return "http://" + std::string(kRoundLoopback) + ":" + std::to_string(port);
}

std::string round_local_model_url() { return round_door_url(kRoundLocalModelPort); }

}  // namespace qm::agents
