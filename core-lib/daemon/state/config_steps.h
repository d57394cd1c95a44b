// One step's change of the configuration, as the start-up corrections and the
// routes that save settings make it: load, change, save, each failure named
// after the step; the local-AI-only correction, which POST /media-folders
// runs too; the AI engine's name as the daemon's lines show it.
//
//   auto config = load_config_for_step("local_ai_only_in_qm");   // "local_ai_only_in_qm: load config: ..."
//   ... change *config ...
//   return save_config_for_step(*config, "local_ai_only_in_qm");
#pragma once

#include <string_view>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::daemon {

Result<models::AppConfig> load_config_for_step(std::string_view step);
Result<void> save_config_for_step(const models::AppConfig& config, std::string_view step);

// The caption switch is left alone where a local vision model server is
// configured: the start-up pass passes whether the model server's program
// lies beside the daemon; the media-folder handler passes false.
Result<void> local_ai_only_step(bool vision_server_configured = false);

// The AI engine's name as the daemon's lines show it: "Anthropic",
// "OllamaLocal", "OllamaCloud" or "SwiftlmLocal".
std::string_view claude_backend_display_name(models::ClaudeBackend backend);

}  // namespace qm::daemon
