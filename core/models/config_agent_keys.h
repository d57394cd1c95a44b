// The configuration keys a coding agent may change through the tool server:
// features, language, schedules, model choices, processing policy and the
// like. Folder roots, whether the vault is committed and pushed, the programs the system runs and their permission
// modes, credentials, accounts, identities and sources, consents and
// migration records stay the person's; they change through the desktop
// application or the tools made for them.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace qm::models {

inline constexpr std::array<std::string_view, 28> kAgentSettableConfigKeys = {
    "active_tab",
    "audio_input_device",
    "auto_delete_recording_after_transcription",
    "claude_ollama_model",
    "claude_schedule_hour",
    "claude_swiftlm_model",
    "cpu_only_transcription",
    "features",
    "fennick_asks",
    "gpu_budget_gb",
    "gpu_only_transcription",
    "life_domains",
    "life_films",
    "locale",
    "ollama_model",  // second key of claude_ollama_model
    "processing_policy",
    "show_hidden_photos",
    "swiftlm_llm_model",  // second key of claude_swiftlm_model
    "time_rollups_enabled",
    "triage_auto_reminders",
    "triage_enabled",
    "triage_model",
    "use_apple_speech_beta",
    "vlm_model",
    "whisper_initial_prompt",
    "whisper_language",
    "whisper_model",
    "whisper_translate",
};
static_assert(std::ranges::is_sorted(kAgentSettableConfigKeys));

inline bool agent_may_set_config_key(std::string_view key) {
  return std::ranges::binary_search(kAgentSettableConfigKeys, key);
}

}  // namespace qm::models
