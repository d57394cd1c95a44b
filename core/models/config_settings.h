// The switches and choices of the configuration: feature switches, when heavy
// work may run, the agent's model back-end and program, the caption back-end,
// the favour-ask setting and the person's life areas.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"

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

// The switches in force when the person has set none, those of this product's
// edition: speech is transcribed and the coding agent works, the rest is off.
// A `features` object that names only some switches keeps these for the
// others, so that switching one feature on never switches another off.
inline constexpr AppFeatures kDefaultFeatures{.transcribe_audio = true, .claude_code = true};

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

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe_enum<models::PowerPolicy> = enumeration<models::PowerPolicy>(
    "PowerPolicy", word(models::PowerPolicy::always, "always"),
    word(models::PowerPolicy::high_power_only, "high_power_only"), word(models::PowerPolicy::ac_only, "ac_only"),
    word(models::PowerPolicy::manual, "manual"));

template <>
inline constexpr auto describe<models::ProcessingPolicy> = record<models::ProcessingPolicy>(
    "ProcessingPolicy", field(&models::ProcessingPolicy::vlm_captioning, "vlm_captioning").defaulted([] {
      return models::PowerPolicy::high_power_only;
    }),
    field(&models::ProcessingPolicy::voice_transcription, "voice_transcription").defaulted([] {
      return models::PowerPolicy::always;
    }),
    field(&models::ProcessingPolicy::triage, "triage").defaulted([] { return models::PowerPolicy::always; }),
    field(&models::ProcessingPolicy::llm_dreamer, "llm_dreamer").defaulted([] { return models::PowerPolicy::manual; }));

// A switch missing from a `features` object takes its default.
template <bool models::AppFeatures::*Switch>
constexpr bool feature_default() {
  return models::kDefaultFeatures.*Switch;
}

template <>
inline constexpr auto describe<models::AppFeatures> =
    record<models::AppFeatures>("AppFeatures",
                                field(&models::AppFeatures::capture_voice_memos, "capture_voice_memos")
                                    .defaulted(feature_default<&models::AppFeatures::capture_voice_memos>),
                                field(&models::AppFeatures::capture_photos, "capture_photos")
                                    .defaulted(feature_default<&models::AppFeatures::capture_photos>),
                                field(&models::AppFeatures::capture_videos, "capture_videos")
                                    .defaulted(feature_default<&models::AppFeatures::capture_videos>),
                                field(&models::AppFeatures::capture_time_logs, "capture_time_logs")
                                    .defaulted(feature_default<&models::AppFeatures::capture_time_logs>),
                                field(&models::AppFeatures::capture_breadcrumbs, "capture_breadcrumbs")
                                    .defaulted(feature_default<&models::AppFeatures::capture_breadcrumbs>),
                                field(&models::AppFeatures::transcribe_audio, "transcribe_audio")
                                    .defaulted(feature_default<&models::AppFeatures::transcribe_audio>),
                                field(&models::AppFeatures::caption_photos, "caption_photos")
                                    .defaulted(feature_default<&models::AppFeatures::caption_photos>),
                                field(&models::AppFeatures::generate_rollups, "generate_rollups")
                                    .defaulted(feature_default<&models::AppFeatures::generate_rollups>),
                                field(&models::AppFeatures::time_reporting, "time_reporting")
                                    .defaulted(feature_default<&models::AppFeatures::time_reporting>),
                                field(&models::AppFeatures::claude_code, "claude_code")
                                    .defaulted(feature_default<&models::AppFeatures::claude_code>));

template <>
inline constexpr auto describe_enum<models::ClaudeBackend> =
    enumeration<models::ClaudeBackend>("ClaudeBackend", word(models::ClaudeBackend::anthropic, "anthropic"),
                                       word(models::ClaudeBackend::ollama_local, "ollama_local"),
                                       word(models::ClaudeBackend::ollama_cloud, "ollama_cloud"),
                                       word(models::ClaudeBackend::swiftlm_local, "swiftlm_local"));

template <>
inline constexpr auto describe_enum<models::AgentHarnessKind> =
    enumeration<models::AgentHarnessKind>("AgentHarnessKind", word(models::AgentHarnessKind::claude, "claude"),
                                          word(models::AgentHarnessKind::codex, "codex"));

template <>
inline constexpr auto describe_enum<models::VlmBackend> = enumeration<models::VlmBackend>(
    "VlmBackend", word(models::VlmBackend::ollama, "ollama"), word(models::VlmBackend::swiftlm, "swiftlm"));

template <>
inline constexpr auto describe<models::FennickAsks> =
    record<models::FennickAsks>("FennickAsks", field(&models::FennickAsks::silenced, "silenced").defaulted(),
                                field(&models::FennickAsks::silenced_at, "silenced_at").defaulted(),
                                field(&models::FennickAsks::silenced_reason, "silenced_reason").defaulted());

template <>
inline constexpr auto describe<models::LifeDomain> = record<models::LifeDomain>(
    "LifeDomain", field(&models::LifeDomain::name, "name"), field(&models::LifeDomain::description, "description"),
    field(&models::LifeDomain::check_in, "check_in"), field(&models::LifeDomain::icon, "icon").defaulted());

QM_CODEC_COMPILED_ONCE(models::ProcessingPolicy);
QM_CODEC_COMPILED_ONCE(models::AppFeatures);
QM_CODEC_COMPILED_ONCE(models::FennickAsks);
QM_CODEC_COMPILED_ONCE(models::LifeDomain);

}  // namespace qm::codec
