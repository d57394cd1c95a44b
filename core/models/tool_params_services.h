// Parameter records of the entity, support and service tools.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// get_entity
struct GetEntityParams {
  std::string slug;
};

// update_entity
struct UpdateEntityFieldParams {
  std::string entity_type;
  std::string slug;
  std::string field;
  std::string value;
};

// update_entity_notes
struct UpdateEntityNotesParams {
  std::string entity_type;
  std::string slug;
  std::string body;
};

// preview_bug_report
struct PreviewBugReportParams {
  std::optional<std::string> description;
  std::optional<std::string> reporter_email;
};

// submit_bug_report
struct SubmitBugReportParams {
  std::string description;
  std::optional<std::string> reporter_email;
  std::optional<std::string> asked_by;
  std::optional<bool> user_approved;
  std::optional<std::string> follows_report;
};

// send_favour
struct SendFavourParams {
  std::string kind;
  std::string text;
  std::optional<std::string> attribution;
  std::optional<std::string> reply_to;
};

// set_favour_asks
struct SetFavourAsksParams {
  bool enabled;
  std::optional<std::string> reason;
};

// read_app_logs
struct ReadAppLogsParams {
  std::optional<std::uint32_t> lines;
};

// eval_frontend
struct EvalFrontendParams {
  std::string js;
};

// local_llm_unload
struct LocalLlmUnloadParams {
  std::optional<std::uint64_t> hold_minutes;
  std::optional<std::string> reason;
};

// local_llm_status: no parameters; any object of arguments reads.
struct LocalLlmStatusParams {};

// vault_sync: no parameters; any object of arguments reads.
struct VaultSyncParams {};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::GetEntityParams> = record<models::GetEntityParams>(
    "GetEntityParams",
    field(&models::GetEntityParams::slug, "slug").describe("Entity slug (e.g., \"jane-doe\", \"old-town\")"));

template <>
inline constexpr auto describe<models::UpdateEntityFieldParams> = record<models::UpdateEntityFieldParams>(
    "UpdateEntityFieldParams",
    field(&models::UpdateEntityFieldParams::entity_type, "entity_type")
        .describe("Entity type: \"people\", \"places\", \"sources\", \"events\", \"eras\", or \"narratives\""),
    field(&models::UpdateEntityFieldParams::slug, "slug").describe("Entity slug (e.g., \"jane-doe\", \"old-town\")"),
    field(&models::UpdateEntityFieldParams::field, "field")
        .describe("Frontmatter field to update. Allowed: \"relationship_to_user\", \"is_me\", \"aliases\", \"groups\""),
    field(&models::UpdateEntityFieldParams::value, "value")
        .describe("New value for the field. Empty string clears the field.\n"
                  "For aliases/groups: comma-separated list. For is_me: \"true\" or \"false\"."));

template <>
inline constexpr auto describe<models::UpdateEntityNotesParams> = record<models::UpdateEntityNotesParams>(
    "UpdateEntityNotesParams",
    field(&models::UpdateEntityNotesParams::entity_type, "entity_type")
        .describe("Entity type: \"people\", \"places\", \"sources\", \"events\", \"eras\", or \"narratives\""),
    field(&models::UpdateEntityNotesParams::slug, "slug").describe("Entity slug (e.g., \"jane-doe\", \"old-town\")"),
    field(&models::UpdateEntityNotesParams::body, "body")
        .describe("New body text (markdown notes). Replaces existing body, preserves frontmatter."));

template <>
inline constexpr auto describe<models::PreviewBugReportParams> = record<models::PreviewBugReportParams>(
    "PreviewBugReportParams",
    field(&models::PreviewBugReportParams::description, "description")
        .defaulted()
        .describe("Optional draft description so the preview reflects the text that\n"
                  "would actually be submitted. Leave empty to see the payload shape\n"
                  "before composing the body."),
    field(&models::PreviewBugReportParams::reporter_email, "reporter_email")
        .defaulted()
        .describe("Optional reporter email (the user's, not the agent's). May be null,\n"
                  "as in the preview pane of the native desktop interface."));

template <>
inline constexpr auto describe<models::SubmitBugReportParams> = record<models::SubmitBugReportParams>(
    "SubmitBugReportParams",
    field(&models::SubmitBugReportParams::description, "description")
        .describe("One-paragraph technical description of the issue. **Do not paste personal, journal or\n"
                  "dream content here**: the daemon already attaches log tails, the sanitised configuration\n"
                  "and registry statistics.\n"
                  "Keep it a short, factual summary of the bug."),
    field(&models::SubmitBugReportParams::reporter_email, "reporter_email")
        .defaulted()
        .describe("Optional reporter email (the user's, not the agent's). Leave null\n"
                  "unless the user explicitly provided one in this turn."),
    field(&models::SubmitBugReportParams::asked_by, "asked_by")
        .defaulted()
        .describe("Caller identity, same convention as ask_question: \"user\",\n"
                  "\"claude\", \"dreamer:detective\", \"dreamer:narrative\", etc. Defaults\n"
                  "to \"claude\". Dreamer contexts are gated below."),
    field(&models::SubmitBugReportParams::user_approved, "user_approved")
        .defaulted()
        .describe("Counts for nothing, whoever sets it: no call sends a report on its own. The\n"
                  "tool answers pending and puts a card on the person's queue showing exactly\n"
                  "what would be sent; only the person's Send on that card sends it, once.\n"
                  "Leave it null."),
    field(&models::SubmitBugReportParams::follows_report, "follows_report")
        .defaulted()
        .describe("Reference of an earlier report that this one follows up. Set by the follow-up diagnosis\n"
                  "session that a person asks for on the report sheet, so the two reports join at the receiving\n"
                  "end. Otherwise leave it null."));

template <>
inline constexpr auto describe<models::SendFavourParams> = record<models::SendFavourParams>(
    "SendFavourParams",
    field(&models::SendFavourParams::kind, "kind")
        .describe("What this is: \"testimonial\" | \"feedback\" | \"interview\" | \"intro\" | other."),
    field(&models::SendFavourParams::text, "text").describe("The words themselves, exactly as the user approved them."),
    field(&models::SendFavourParams::attribution, "attribution")
        .describe("For a testimonial, how they want to be credited: \"full\" (name and\n"
                  "business) | \"first-name\" | \"anonymous\". Required for a testimonial;\n"
                  "omitting it means we cannot publish it."),
    field(&models::SendFavourParams::reply_to, "reply_to").describe("Optional reply-to address, if they offered one."));

template <>
inline constexpr auto describe<models::SetFavourAsksParams> = record<models::SetFavourAsksParams>(
    "SetFavourAsksParams",
    field(&models::SetFavourAsksParams::enabled, "enabled")
        .describe("`false` to stop asking, `true` to allow it again."),
    field(&models::SetFavourAsksParams::reason, "reason")
        .describe("Who decided. Defaults to \"user\" — use \"agent\" only when you inferred it\n"
                  "rather than being told."));

template <>
inline constexpr auto describe<models::ReadAppLogsParams> = record<models::ReadAppLogsParams>(
    "ReadAppLogsParams", field(&models::ReadAppLogsParams::lines, "lines")
                             .describe("Number of lines to read from end of log (default 100)"));

template <>
inline constexpr auto describe<models::EvalFrontendParams> = record<models::EvalFrontendParams>(
    "EvalFrontendParams",
    field(&models::EvalFrontendParams::js, "js")
        .describe("JavaScript to evaluate in the desktop app's web view. It runs inside an async IIFE, so\n"
                  "`return` passes a value back; the result is serialised as JSON. Examples:\n"
                  "`return document.title` → the current page title\n"
                  "`return JSON.stringify(window.__appState)` → the serialised app state"));

template <>
inline constexpr auto describe<models::LocalLlmUnloadParams> = record<models::LocalLlmUnloadParams>(
    "LocalLlmUnloadParams",
    field(&models::LocalLlmUnloadParams::hold_minutes, "hold_minutes")
        .describe(
            "Keep the local model unloaded (no captions, no reload) for this many minutes. Default 15, max 120, 0 to\n"
            "end a hold early."),
    field(&models::LocalLlmUnloadParams::reason, "reason").describe("Who asks and why, e.g. \"ACE-Step 60 s take\"."));

template <>
inline constexpr auto describe<models::LocalLlmStatusParams> =
    record<models::LocalLlmStatusParams>("LocalLlmStatusParams");

template <>
inline constexpr auto describe<models::VaultSyncParams> = record<models::VaultSyncParams>("VaultSyncParams");

QM_CODEC_COMPILED_ONCE(models::GetEntityParams);
QM_CODEC_COMPILED_ONCE(models::UpdateEntityFieldParams);
QM_CODEC_COMPILED_ONCE(models::UpdateEntityNotesParams);
QM_CODEC_COMPILED_ONCE(models::PreviewBugReportParams);
QM_CODEC_COMPILED_ONCE(models::SubmitBugReportParams);
QM_CODEC_COMPILED_ONCE(models::SendFavourParams);
QM_CODEC_COMPILED_ONCE(models::SetFavourAsksParams);
QM_CODEC_COMPILED_ONCE(models::ReadAppLogsParams);
QM_CODEC_COMPILED_ONCE(models::EvalFrontendParams);
QM_CODEC_COMPILED_ONCE(models::LocalLlmUnloadParams);
QM_CODEC_COMPILED_ONCE(models::LocalLlmStatusParams);
QM_CODEC_COMPILED_ONCE(models::VaultSyncParams);

}  // namespace qm::codec
