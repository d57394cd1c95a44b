// The onboarding engine check (POST /verify/engine): can the configured
// coding agent (Claude Code or Codex) answer at all? It runs the agent once,
// non-interactively, with a trivial question and judges the answer, then adds
// what it knows of the signed-in account.
//
//   EngineCheckResult r = verify_engine();
//   // r.check.key: "verify_engine_ok", "verify_engine_timeout", ...
//   std::string body = engine_check_json(r);
//
// Rules: blocking (the agent runs as a child within its time limit, and is
// killed when the limit passes); it never fails, every problem is an
// outcome inside the record.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core/models/check_result.h"
#include "core/models/config_record.h"
#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::daemon {

struct DaemonState;

inline constexpr std::string_view kEngineQuestion = "What is 2+2? Reply with the number only, nothing else.";

struct EngineCheckResult {
  models::CheckResult check;
  std::optional<std::string> account_email;
  std::optional<std::string> account_plan;  // "paid" or "none"
};

// The check's fields, then its parameters, then the account fields.
std::string engine_check_json(const EngineCheckResult& result);

// True once any engine check in this process has passed; never cleared.
bool engine_check_passed();

// How long the agent may take: Codex 90 s; Claude Code 90 s, or 1200 s for
// the back-ends whose model runs on this machine.
std::chrono::seconds engine_time_limit(bool codex, models::ClaudeBackend backend);

// A check's outcome: its key and message, skipped or not (the rest is filled
// in as the check ends).
models::CheckResult check_outcome(std::string_view key, std::string message, bool skipped = false);

// A failed check with a usage limit in the agent's output (either agent's
// wording), with the reset time its line names when there is one; none when
// the output shows no limit.
std::optional<models::CheckResult> usage_limit_outcome(std::string_view joined, const std::optional<std::string>& model,
                                                       std::uint64_t latency_ms, std::string_view out,
                                                       std::string_view err);

// The account facts; a failed check of an account without a paid plan
// becomes "verify_engine_needs_plan" (unless the agent was missing or signed
// out).
EngineCheckResult attach_claude_account(EngineCheckResult result, const std::optional<agents::ClaudeAccount>& account);

struct EngineCheckSteps {
  // Runs one shell line in the agent working folder within the limit.
  std::function<Result<platform::CapturedRun>(const std::string& line, std::chrono::milliseconds limit)> run;
  // Waits this long instead of the back-end's limit (the texts keep the
  // back-end's limit).
  std::optional<std::chrono::milliseconds> limit_override;
};

EngineCheckSteps default_engine_check_steps();
EngineCheckResult verify_engine(const EngineCheckSteps& steps = default_engine_check_steps());

// The whole route without the local model server's start: the check,
// logged under "engine", as the reply.
http::Reply engine_check_reply(const EngineCheckSteps& steps = default_engine_check_steps());

}  // namespace qm::daemon
