// One step's change of the configuration, as the start-up corrections and the
// routes that save settings make it: load, change, save, each failure named
// after the step; the local-AI-only correction, which POST /media-folders
// runs too; the AI engine's name as the daemon's lines show it.
//
//   return update_config_for_step("local_ai_only_in_qm", [](models::AppConfig& c) { ...; return changed; });
//   // "local_ai_only_in_qm: load config: ..." or "local_ai_only_in_qm: save config: ..."
#pragma once

#include <functional>
#include <string_view>

#include "core/models/config_record.h"
#include "platform/error.h"

namespace qm::daemon {

Result<models::AppConfig> load_config_for_step(std::string_view step);
Result<void> save_config_for_step(const models::AppConfig& config, std::string_view step);
// The load, change and save as one update under the settings folder's lock
// (config_update.h), so a change another program saves meanwhile is kept.
// `change` runs on the record the file holds and returns whether it changed it.
Result<void> update_config_for_step(std::string_view step, const std::function<bool(models::AppConfig&)>& change);

// The caption switch is left alone where a local vision model server is
// configured: the start-up pass passes whether the model server's program
// lies beside the daemon; the media-folder handler passes false.
Result<void> local_ai_only_step(bool vision_server_configured = false);

// The AI engine's name as the daemon's lines show it: "Anthropic",
// "OllamaLocal", "OllamaCloud" or "SwiftlmLocal".
std::string_view claude_backend_display_name(models::ClaudeBackend backend);

}  // namespace qm::daemon
