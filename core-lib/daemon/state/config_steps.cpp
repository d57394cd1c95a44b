#include "core-lib/daemon/state/config_steps.h"

#include <fmt/core.h>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "base/log.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kLocalAiTarget = "quillmoor::services::migrations::local_ai_only_in_qm";

}  // namespace

Result<models::AppConfig> load_config_for_step(std::string_view step) {
  auto config = config::load_config();
  if (!config) return fail(config.error().context(fmt::format("{}: load config", step)));
  return config;
}

Result<void> save_config_for_step(const models::AppConfig& config, std::string_view step) {
  if (auto saved = config::save_config_and_refresh_cache(config); !saved) {
    return fail(saved.error().context(fmt::format("{}: save config", step)));
  }
  return {};
}

Result<void> update_config_for_step(std::string_view step, const std::function<bool(models::AppConfig&)>& change) {
  // Loaded first so that a configuration that cannot be read says so as before.
  if (auto config = load_config_for_step(step); !config) return fail(config.error());
  if (auto updated = config::update_config(change); !updated) {
    return fail(updated.error().context(fmt::format("{}: save config", step)));
  }
  return {};
}

std::string_view claude_backend_display_name(models::ClaudeBackend backend) {
  switch (backend) {
    case models::ClaudeBackend::anthropic:
      return "Anthropic";
    case models::ClaudeBackend::ollama_local:
      return "OllamaLocal";
    case models::ClaudeBackend::ollama_cloud:
      return "OllamaCloud";
    case models::ClaudeBackend::swiftlm_local:
      return "SwiftlmLocal";
  }
  return "Anthropic";
}

Result<void> local_ai_only_step(bool vision_server_configured) {
  constexpr std::string_view kStep = "local_ai_only_in_qm";
  return update_config_for_step(kStep, [vision_server_configured](models::AppConfig& config) {
    bool changed = false;
    if (config.claude_backend != models::ClaudeBackend::anthropic) {
      log::info(kLocalAiTarget,
                "local_ai_only_in_qm: claude_backend {} needs Ollama/SwiftLM, which this app does not ship; moving it "
                "back to Claude (Anthropic)",
                claude_backend_display_name(config.claude_backend));
      config.claude_backend = models::ClaudeBackend::anthropic;
      changed = true;
    }
    if (!vision_server_configured && config.features && config.features->caption_photos) {
      log::info(kLocalAiTarget,
                "local_ai_only_in_qm: caption_photos was on, but this app has no vision runtime; turning it off "
                "(photos are still read with Apple Vision OCR)");
      config.features->caption_photos = false;
      changed = true;
    }
    return changed;
  });
}

}  // namespace qm::daemon
