// The switches and choices of the configuration: feature switches, when heavy
// work may run, the agent's model back-end and program, the caption back-end,
// the favour-ask setting and the person's life areas.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qm::models {

// When one kind of background work may run.
enum class PowerPolicy { always, high_power_only, ac_only, manual };

struct ProcessingPolicy {
  PowerPolicy vlm_captioning = PowerPolicy::high_power_only;
  PowerPolicy voice_transcription = PowerPolicy::always;
  PowerPolicy triage = PowerPolicy::always;
  PowerPolicy llm_dreamer = PowerPolicy::manual;
  friend bool operator==(const ProcessingPolicy&, const ProcessingPolicy&) = default;
};

// The capture and processing switches the person set; every one off by default.
struct AppFeatures {
  bool capture_voice_memos = false;
  bool capture_photos = false;
  bool capture_videos = false;
  bool capture_time_logs = false;
  bool capture_breadcrumbs = false;
  bool transcribe_audio = false;
  bool caption_photos = false;
  bool generate_rollups = false;
  bool time_reporting = false;
  bool claude_code = false;
  friend bool operator==(const AppFeatures&, const AppFeatures&) = default;
};

// Where the coding agent's models come from.
enum class ClaudeBackend { anthropic, ollama_local, ollama_cloud, swiftlm_local };
// Which coding agent program runs the rounds.
enum class AgentHarnessKind { claude, codex };
// Which model server captions photos.
enum class VlmBackend { ollama, swiftlm };

// Whether the bookkeeping edition's favour asks are silenced, since when, why.
struct FennickAsks {
  bool silenced = false;
  std::optional<std::string> silenced_at;
  std::optional<std::string> silenced_reason;
  friend bool operator==(const FennickAsks&, const FennickAsks&) = default;
};

// One area of the person's life.
struct LifeDomain {
  std::string name;
  std::string description;
  std::string check_in;  // cadence word: "weekly", "monthly", "as_needed", "default"
  std::string icon;
  friend bool operator==(const LifeDomain&, const LifeDomain&) = default;
};

// One offered answer on a question card. Read from a plain string (the label)
// or from the full form with `label` and `answer`.
struct SuggestedActionParam {
  std::string label;
  std::optional<std::string> answer;
  friend bool operator==(const SuggestedActionParam&, const SuggestedActionParam&) = default;
};

}  // namespace qm::models
