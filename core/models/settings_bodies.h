// Request bodies of the settings, model, power, migration, demo and support
// routes, and the back-end words of the model-defaults reply. The daemon only
// reads the bodies. An optional field is none when absent or null and may be
// left off the end of the array form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/model_defaults.h"
#include "core/models/power_state.h"

namespace qm::models {

// POST /defaults/recommend.
struct DefaultsRecommendBody {
  std::uint32_t ram_gb = 0;
  MachineArch arch = MachineArch::apple_silicon;
  friend bool operator==(const DefaultsRecommendBody&, const DefaultsRecommendBody&) = default;
};

// The agent back end as the model-defaults reply names it (`claude_backend`);
// only the word travels, so its order need not match `ClaudeBackend`.
enum class RecommendedBackend { anthropic, swiftlm_local, ollama_local, ollama_cloud };

// POST /vlm/model-pull-consent.
struct VlmModelPullConsentBody {
  bool granted = false;
  friend bool operator==(const VlmModelPullConsentBody&, const VlmModelPullConsentBody&) = default;
};

// POST /local-llm/unload (the whole body may be left out).
struct LocalLlmUnloadBody {
  std::optional<std::uint64_t> hold_minutes;
  std::optional<std::string> reason;
  friend bool operator==(const LocalLlmUnloadBody&, const LocalLlmUnloadBody&) = default;
};

// POST /power-state.
struct PowerStateBody {
  PowerState state = PowerState::ac;
  friend bool operator==(const PowerStateBody&, const PowerStateBody&) = default;
};

// POST /migrations/v4/run.
struct V4RunBody {
  std::string identity_id;
  std::string display_name;
  std::string primary_folder;
  friend bool operator==(const V4RunBody&, const V4RunBody&) = default;
};

// POST /demo/provision (the whole body may be left out).
struct DemoProvisionRequest {
  bool photos = false;
  bool into_active_vault = false;
  friend bool operator==(const DemoProvisionRequest&, const DemoProvisionRequest&) = default;
};

// POST /media-folders: the whole list, in place of the previous one.
struct Choice {
  std::vector<std::string> folders;
  friend bool operator==(const Choice&, const Choice&) = default;
};

// POST /bug-report/submit.
struct BugReportBody {
  std::optional<std::string> description;
  std::optional<std::string> reporter_email;
  std::optional<std::string> screenshot_jpeg_base64;  // JPEG bytes in standard Base64
  std::optional<std::string> report_ref;
  friend bool operator==(const BugReportBody&, const BugReportBody&) = default;
};

// POST /troubleshoot/launch and POST /troubleshoot/summarise.
struct TroubleshootBody {
  std::optional<std::string> prompt_preamble;
  friend bool operator==(const TroubleshootBody&, const TroubleshootBody&) = default;
};

// POST /troubleshoot/follow-up.
struct FollowUpBody {
  std::optional<std::string> prompt_preamble;
  std::optional<std::string> follows_report;
  std::optional<std::string> screen;
  friend bool operator==(const FollowUpBody&, const FollowUpBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::DefaultsRecommendBody> = record<models::DefaultsRecommendBody>(
    "DefaultsRecommendBody", field(&models::DefaultsRecommendBody::ram_gb, "ram_gb"),
    field(&models::DefaultsRecommendBody::arch, "arch"));
template <>
inline constexpr auto describe_enum<models::RecommendedBackend> = enumeration<models::RecommendedBackend>(
    "RecommendedBackend", word(models::RecommendedBackend::anthropic, "anthropic"),
    word(models::RecommendedBackend::swiftlm_local, "swiftlm_local"),
    word(models::RecommendedBackend::ollama_local, "ollama_local"),
    word(models::RecommendedBackend::ollama_cloud, "ollama_cloud"));
template <>
inline constexpr auto describe<models::VlmModelPullConsentBody> = record<models::VlmModelPullConsentBody>(
    "VlmModelPullConsentBody", field(&models::VlmModelPullConsentBody::granted, "granted"));
template <>
inline constexpr auto describe<models::LocalLlmUnloadBody> = record<models::LocalLlmUnloadBody>(
    "LocalLlmUnloadBody", field(&models::LocalLlmUnloadBody::hold_minutes, "hold_minutes").defaulted(),
    field(&models::LocalLlmUnloadBody::reason, "reason").defaulted());
template <>
inline constexpr auto describe<models::PowerStateBody> =
    record<models::PowerStateBody>("PowerStateBody", field(&models::PowerStateBody::state, "state"));
template <>
inline constexpr auto describe<models::V4RunBody> =
    record<models::V4RunBody>("V4RunBody", field(&models::V4RunBody::identity_id, "identity_id"),
                              field(&models::V4RunBody::display_name, "display_name"),
                              field(&models::V4RunBody::primary_folder, "primary_folder"));
template <>
inline constexpr auto describe<models::DemoProvisionRequest> = record<models::DemoProvisionRequest>(
    "DemoProvisionRequest", field(&models::DemoProvisionRequest::photos, "photos").defaulted().omit_if_false(),
    field(&models::DemoProvisionRequest::into_active_vault, "into_active_vault").defaulted().omit_if_false());
template <>
inline constexpr auto describe<models::Choice> = record<models::Choice>("Choice",
                                                                        field(&models::Choice::folders, "folders"));
template <>
inline constexpr auto describe<models::BugReportBody> = record<models::BugReportBody>(
    "BugReportBody", field(&models::BugReportBody::description, "description").defaulted().omit_if_none(),
    field(&models::BugReportBody::reporter_email, "reporter_email").defaulted().omit_if_none(),
    field(&models::BugReportBody::screenshot_jpeg_base64, "screenshot_jpeg_base64").defaulted().omit_if_none(),
    field(&models::BugReportBody::report_ref, "report_ref").defaulted().omit_if_none());
template <>
inline constexpr auto describe<models::TroubleshootBody> = record<models::TroubleshootBody>(
    "TroubleshootBody", field(&models::TroubleshootBody::prompt_preamble, "prompt_preamble").defaulted());
template <>
inline constexpr auto describe<models::FollowUpBody> = record<models::FollowUpBody>(
    "FollowUpBody", field(&models::FollowUpBody::prompt_preamble, "prompt_preamble").defaulted().omit_if_none(),
    field(&models::FollowUpBody::follows_report, "follows_report").defaulted().omit_if_none(),
    field(&models::FollowUpBody::screen, "screen").defaulted().omit_if_none());
QM_CODEC_COMPILED_ONCE(models::DefaultsRecommendBody);
QM_CODEC_COMPILED_ONCE(models::VlmModelPullConsentBody);
QM_CODEC_COMPILED_ONCE(models::LocalLlmUnloadBody);
QM_CODEC_COMPILED_ONCE(models::PowerStateBody);
QM_CODEC_COMPILED_ONCE(models::V4RunBody);
QM_CODEC_COMPILED_ONCE(models::DemoProvisionRequest);
QM_CODEC_COMPILED_ONCE(models::Choice);
QM_CODEC_COMPILED_ONCE(models::BugReportBody);
QM_CODEC_COMPILED_ONCE(models::TroubleshootBody);
QM_CODEC_COMPILED_ONCE(models::FollowUpBody);

}  // namespace qm::codec
