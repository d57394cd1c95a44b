// The tools with which an agent works with the app's rounds as the desktop
// application's buttons do: see which rounds run (and which of the
// person's notes wait for them), start one, type a note into one, and turn
// the after-close favour ask off or on.
//
//   round_status(server, {});   // "1 round(s) running:\n- weekly · no map or period · started ..."
//
// Requests go to this vault's daemon on 127.0.0.1, each within its limit
// (5 s for the session list, 30 s for a start or a note).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/daemon_requests.h"
#include "core-lib/mcp/handlers/support.h"
#include "core/models/tool_params_rounds.h"
#include "core/models/tool_params_services.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

extern const std::string_view kRoundStatusDescription;
extern const std::string_view kTriggerDreamerDescription;
extern const std::string_view kSendDreamerMessageDescription;
extern const std::string_view kSetFavourAsksDescription;

// "- <cadence> · <map, period, every map or neither> · started <local time>
// [, finishing] (<session>)"; none for a name that is not a round's.
std::optional<std::string> round_session_line(std::string_view session);

// One request to this vault's daemon: its URL, and the reply or the
// client's error text. No daemon: the locator's text, no URL.
struct DaemonExchange {
  std::string url;
  Result<DaemonReply> reply;
};
Result<DaemonExchange> exchange_with_daemon(std::string_view method, std::string_view path,
                                            const std::optional<json::Value>& body, std::chrono::milliseconds timeout);

// A reply body read as JSON; null when it is not JSON.
json::Value parsed_or_null(std::string_view body);

ToolAnswer round_status(const ToolServer& server, const models::RoundStatusParams& params);
ToolAnswer trigger_dreamer(const ToolServer& server, const models::TriggerDreamerParams& params);
ToolAnswer send_dreamer_message(const ToolServer& server, const models::SendDreamerMessageParams& params);
ToolAnswer set_favour_asks(const ToolServer& server, const models::SetFavourAsksParams& params);

}  // namespace qm::mcp::handlers
