// Asking this vault's daemon to do something now, the way the desktop
// application's buttons do: start a round (POST /dreamer/trigger), or caption
// given photos at once (POST /vlm/caption-assets).
//
//   ToolAnswer a = request_round_start({.cadence = "studio", .note = "...", .map = "content"});
//   // a reply with the daemon's message; the daemon's refusal as the tool's
//   // error; no daemon, or a failed request, as an internal error
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_media.h"
#include "core/models/tool_params_rounds.h"

namespace qm::mcp::handlers {

// One POST to `path` of this vault's daemon, any status: the address it went
// to with the status and body text, or (as `reach_error`) why no answer came.
struct DaemonPost {
  std::string url;
  std::string reach_error = {};  // empty when an answer came
  int status = 0;
  std::string body = {};
};
RpcResult<DaemonPost> send_to_vault_daemon(std::string_view path, const json::Value& body,
                                           std::optional<std::chrono::milliseconds> timeout);

// POSTs `body` to `path` of this vault's daemon: the reply's body text on a
// 2xx status; otherwise an internal error ("Daemon not reachable at <url>:
// <error> — is the app running?", or "Daemon returned <status> for <path>:
// <body>"), or the daemon locator's message when no daemon answers.
RpcResult<std::string> post_to_vault_daemon(std::string_view path, const json::Value& body,
                                            std::optional<std::chrono::milliseconds> timeout);

// What post_to_vault_daemon makes of one post's answer: its body text on a
// 2xx status, or on `answered_status` too (a refusal whose body the caller
// reads, as a 403 of a key the tools may not set); else those errors.
RpcResult<std::string> daemon_answer_text(DaemonPost post, std::string_view path, int answered_status = 0);

// The cadence defaults to "narrative"; the period is sent when not empty,
// the note and the map trimmed when not blank.
ToolAnswer request_round_start(const models::TriggerDreamerParams& params);

// How a session is started once its work is filed: the app's round trigger,
// or a stand-in for it.
using RoundStarter = std::function<ToolAnswer(const models::TriggerDreamerParams&)>;

// What a round trigger's tool result said: the texts of its text parts
// joined by one blank (other parts skipped), and whether it carried the
// error flag.
struct SessionStart {
  std::string said;
  bool failed = false;
};
SessionStart read_session_start(const json::Value& result);

extern const std::string_view kRequestCaptionsDescription;
// The daemon's reply body, unchanged.
ToolAnswer request_captions(const ToolServer& server, const models::RequestCaptionsParams& params);

}  // namespace qm::mcp::handlers
