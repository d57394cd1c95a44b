// The replies of the daemon's account routes: the AI engine's sign-in and
// choice, the browser hand-over consent, the company data session, and the
// problem report's preview, sending and follow-up. A key the daemon writes as
// null is an optional without omit_if_none; one it leaves out is
// omit_if_none.
//
//   AgentAccountReply a{.engine = "claude", .signed_in = false};
//   codec::to_json_value(a);  // {"engine":"claude","signed_in":false}
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core/models/done_reply.h"

namespace qm::models {

// GET /consent.
struct ConsentReply {
  bool answered = false;
  bool ok = true;
  bool required = true;
};

// GET /agent/account. Signed in, the email and plan come too, each null
// when the engine's files do not tell; signed out, neither key comes.
struct AgentAccountReply {
  std::optional<json::Value> account_email{};
  std::optional<json::Value> account_plan{};
  std::string engine{};
  bool signed_in = false;
};

// GET /agent/setup-state.
struct AgentSetupStateReply {
  std::string engine{};
  bool file_present = false;
  bool oauth_present = false;
  bool ok = true;
  bool onboarding_complete = false;
};

// GET /agent/engines: the configured engine (none when the settings cannot
// be read), each engine's sign-in (none when unknown), and the choice to
// offer: "claude", "codex", "ask" or "waiting".
struct AgentEnginesReply {
  std::optional<bool> chosen{};
  std::string choice{};
  std::optional<bool> claude_signed_in{};
  std::optional<bool> codex_signed_in{};
  std::optional<std::string> engine{};
};

// POST /agent/engine.
struct AgentEngineReply {
  std::string engine{};
  bool ok = true;
};

// POST /agent/sign-out: whether the engine is signed out now (`ok` also
// when its command said it succeeded), or `error` why the command did not
// run.
struct SignOutReply {
  std::optional<std::string> error{};
  bool ok = false;
  std::optional<bool> signed_out{};
};

// GET and POST /lwf/data-session (the POST adds `ok`).
struct DataSessionReply {
  std::optional<std::string> expires_at{};
  bool has_session = false;
  std::optional<bool> ok{};
  bool reads_company_db = true;
  bool wants_refresh = false;
};

// GET /bug-report/preview: the report as it would be sent.
struct BugReportPreviewReply {
  bool ok = true;
  json::Value preview{};
};

// POST /bug-report/submit: sent, or refused (`ok` false, `error` says why,
// and `status` is the server's when it answered).
struct BugReportSubmitReply {
  std::optional<std::string> error{};
  bool ok = true;
  std::string reference{};
  std::string report_ref{};
  std::string response{};
  std::int64_t status = 0;
};

// POST /troubleshoot/follow-up: the session started, or `error` why not.
struct SessionStartedReply {
  std::optional<std::string> error{};
  bool ok = true;
  std::string session_name{};
};

// POST /fennick/asks/silence.
struct AsksSilenceReply {
  bool ok = true;
  bool silenced = false;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::ConsentReply> = record<models::ConsentReply>(
    "ConsentReply", field(&models::ConsentReply::answered, "answered"), field(&models::ConsentReply::ok, "ok"),
    field(&models::ConsentReply::required, "required"));

template <>
inline constexpr auto describe<models::AgentAccountReply> = record<models::AgentAccountReply>(
    "AgentAccountReply", field(&models::AgentAccountReply::account_email, "account_email").omit_if_none(),
    field(&models::AgentAccountReply::account_plan, "account_plan").omit_if_none(),
    field(&models::AgentAccountReply::engine, "engine").defaulted(),
    field(&models::AgentAccountReply::signed_in, "signed_in"));

template <>
inline constexpr auto describe<models::AgentSetupStateReply> = record<models::AgentSetupStateReply>(
    "AgentSetupStateReply", field(&models::AgentSetupStateReply::engine, "engine").defaulted(),
    field(&models::AgentSetupStateReply::file_present, "file_present"),
    field(&models::AgentSetupStateReply::oauth_present, "oauth_present"),
    field(&models::AgentSetupStateReply::ok, "ok").defaulted([] { return true; }),
    field(&models::AgentSetupStateReply::onboarding_complete, "onboarding_complete"));

template <>
inline constexpr auto describe<models::AgentEnginesReply> =
    record<models::AgentEnginesReply>("AgentEnginesReply", field(&models::AgentEnginesReply::chosen, "chosen"),
                                      field(&models::AgentEnginesReply::choice, "choice").defaulted(),
                                      field(&models::AgentEnginesReply::claude_signed_in, "claude_signed_in"),
                                      field(&models::AgentEnginesReply::codex_signed_in, "codex_signed_in"),
                                      field(&models::AgentEnginesReply::engine, "engine"));

template <>
inline constexpr auto describe<models::AgentEngineReply> =
    record<models::AgentEngineReply>("AgentEngineReply", field(&models::AgentEngineReply::engine, "engine").defaulted(),
                                     field(&models::AgentEngineReply::ok, "ok"));

template <>
inline constexpr auto describe<models::SignOutReply> = record<models::SignOutReply>(
    "SignOutReply", field(&models::SignOutReply::error, "error").omit_if_none(), field(&models::SignOutReply::ok, "ok"),
    field(&models::SignOutReply::signed_out, "signed_out").omit_if_none());

template <>
inline constexpr auto describe<models::DataSessionReply> =
    record<models::DataSessionReply>("DataSessionReply", field(&models::DataSessionReply::expires_at, "expires_at"),
                                     field(&models::DataSessionReply::has_session, "has_session"),
                                     field(&models::DataSessionReply::ok, "ok").omit_if_none(),
                                     field(&models::DataSessionReply::reads_company_db, "reads_company_db"),
                                     field(&models::DataSessionReply::wants_refresh, "wants_refresh").defaulted());

template <>
inline constexpr auto describe<models::BugReportPreviewReply> =
    record<models::BugReportPreviewReply>("BugReportPreviewReply", field(&models::BugReportPreviewReply::ok, "ok"),
                                          field(&models::BugReportPreviewReply::preview, "preview"));

template <>
inline constexpr auto describe<models::BugReportSubmitReply> = record<models::BugReportSubmitReply>(
    "BugReportSubmitReply", field(&models::BugReportSubmitReply::error, "error").omit_if_none(),
    field(&models::BugReportSubmitReply::ok, "ok"),
    field(&models::BugReportSubmitReply::reference, "reference").defaulted(),
    field(&models::BugReportSubmitReply::report_ref, "report_ref").defaulted(),
    field(&models::BugReportSubmitReply::response, "response").defaulted(),
    field(&models::BugReportSubmitReply::status, "status").defaulted());

template <>
inline constexpr auto describe<models::SessionStartedReply> = record<models::SessionStartedReply>(
    "SessionStartedReply", field(&models::SessionStartedReply::error, "error").omit_if_none(),
    field(&models::SessionStartedReply::ok, "ok"),
    field(&models::SessionStartedReply::session_name, "session_name").defaulted());

template <>
inline constexpr auto describe<models::AsksSilenceReply> =
    record<models::AsksSilenceReply>("AsksSilenceReply", field(&models::AsksSilenceReply::ok, "ok"),
                                     field(&models::AsksSilenceReply::silenced, "silenced"));

}  // namespace qm::codec
