#include "core-lib/integrations/agents/round_fence.h"

#include "core-lib/integrations/ollama/ollama_sidecar.h"

namespace qm::agents {

std::string round_door_url(std::uint16_t port) {
  return "http://" + std::string(kRoundLoopback) + ":" + std::to_string(port);
}

std::string round_local_model_url() { return round_door_url(kRoundLocalModelPort); }

std::vector<std::uint16_t> round_model_ports() {
  namespace ollama = integrations::ollama;
  return {ollama::ollama_port(), ollama::default_ollama_places().first_port, kRoundLocalModelPort};
}

}  // namespace qm::agents
