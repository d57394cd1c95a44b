// A short diagnosis for a problem report (POST /troubleshoot/summarise): the
// configured coding agent reads the last lines of both logs, with the
// person's own words, once and read-only, and writes at most 200 words of
// plain text for an engineer, without log lines or personal data. The
// person sees and can edit it before anything is sent.
//
//   json::Value reply = summarise_problem_from_logs(body);
//   // {"ok": true, "summary": "...", "took_ms": 5321} or {"ok": false, "reason": "timeout", "error": ...}
//
// Rules: blocking, at most 90 seconds; the agent is started directly (no
// shell), inside the rounds' fence (the logs hold text that rounds wrote),
// with a home of its own and no input, and killed when the limit passes. Never fails:
// every problem is a reply with one of the reasons missing, unknown,
// timeout, failed, empty.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core/models/settings_bodies.h"
#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::daemon {

inline constexpr std::chrono::seconds kSummaryLimit{90};

// The agent's answer as plain text: heading marks dropped, "- ", "* ", "+ "
// bullets written "• ", "**", "__" and backticks removed, trailing white
// space cut from every line.
std::string plain_text_summary(std::string_view text);

// The question put to the agent.
std::string problem_summary_prompt(std::string_view app_name, std::string_view person_text,
                                   std::string_view app_log_tail, std::string_view daemon_log_tail);

struct SummarySteps {
  // Runs the program with the arguments within the limit.
  std::function<Result<platform::CapturedRun>(const platform::SpawnOptions& options, std::chrono::milliseconds limit)>
      run;
  std::chrono::milliseconds limit = kSummaryLimit;
};
SummarySteps default_summary_steps();

json::Value summarise_problem_from_logs(const models::TroubleshootBody& body,
                                        const SummarySteps& steps = default_summary_steps());

}  // namespace qm::daemon
