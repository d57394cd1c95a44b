#include "core-lib/integrations/agents/round_writable_settings.h"

#include <chrono>
#include <memory>
#include <string>

#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/agents_fence_host.h"
#include "core-lib/services/config/config_service.h"

namespace qm::agents {

RoundWritable configured_round_writable() {
  return {[] {
            // Asked for every folder above every step of a program's path:
            // the shared look, not a copy of the whole record each time.
            const std::shared_ptr<const config::ConfigLook> look =
                config::shared_config_at_most_every(std::chrono::seconds(1));
            return look->config ? look->config->quillmoor_path : std::string();
          },
          [](const std::filesystem::path& vault) { return round_writable_folders(vault, agents_fence_host()); }};
}

}  // namespace qm::agents
