// Agent sessions for a problem: the troubleshoot session the person watches
// (POST /troubleshoot/launch) and the unattended follow-up that diagnoses a
// fault read-only after a report and sends one linked second report
// (POST /troubleshoot/follow-up). Both start the configured coding agent in a
// tmux session in the vault, through the round session start.
//
//   json::Value reply = launch_troubleshoot_session(body);
//   // {"ok": true, "session_name": "tf-troubleshoot-..."} or {"error": ..., "ok": false}
//
// Rules: blocking (the session start takes a few seconds); the agent is
// started from an argument list, and the prompt, logs included, reaches it
// only as one quoted argument (never typed as a command); the configuration
// is never put into a prompt: the agent reads it, masked, through the tools.
// Never fails: every problem is a reply with "ok" false. On success the event
// "troubleshoot-spawned" is published.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/settings_bodies.h"
#include "platform/error.h"

namespace qm::daemon {

// What the troubleshoot prompt is made of, each already in its display form.
struct TroubleshootPromptParts {
  std::string now_rfc3339;
  std::string app_name;
  std::string note;
  std::string app_log;
  std::string daemon_log;
  std::string index_snapshot;
  std::string vault_root;
  std::string report_path;
  std::string tools_section;
};
std::string troubleshoot_prompt(const TroubleshootPromptParts& parts);

std::string follow_up_prompt(std::string_view app_name, std::string_view screen, std::string_view description,
                             std::string_view report);

struct SessionLaunchSteps {
  // Starts the agent's session: program, kind, prompt, working folder.
  std::function<Result<std::string>(std::string_view program, std::string_view kind, std::string_view prompt,
                                    const std::filesystem::path& vault)>
      start;
};
SessionLaunchSteps default_session_launch_steps();

json::Value launch_troubleshoot_session(const models::TroubleshootBody& body,
                                        const SessionLaunchSteps& steps = default_session_launch_steps());
json::Value start_follow_up_session(const models::FollowUpBody& body,
                                    const SessionLaunchSteps& steps = default_session_launch_steps());

// The rows of the troubleshoot routes, the summary of a problem report
// (support/problem_summary.h) among them.
std::span<const RouteRow> troubleshoot_routes();

}  // namespace qm::daemon
