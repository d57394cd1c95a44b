// The tool server's way to the daemon of its own vault: find its port (the
// port file, then the default port; a daemon serving another vault is never
// used) and send it one request, each on a helper thread that the calling
// handler joins, so a slow daemon is bounded by the requests' time-outs.
//
//   auto port = locate_vault_daemon();                 // or the daemon error text
//   ToolAnswer a = spawn_local_llm_status_thread("GET", "/local-llm", std::nullopt);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/mcp/tool_table.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

inline constexpr std::chrono::seconds kDaemonRequestTimeout{60};

// What the agent reads when no daemon of this vault answers.
std::string daemon_error_text();

// The port of the running daemon of this process's vault, or daemon_error_text().
Result<std::uint16_t> locate_vault_daemon();

// A status code and body text, or the text of a failure to reach the daemon
// ("The app is not answering at <url>: <error>. Is it running?").
struct DaemonReply {
  int status = 0;
  std::string body;
};
Result<DaemonReply> send_daemon_json_request(const std::string& url, std::string_view method,
                                             const std::optional<json::Value>& body, std::chrono::milliseconds timeout);

// The tool's answer to a local-model reply: 200 gives the body as pretty
// JSON (a body that is not JSON as a JSON string); 404 says the daemon is
// too old; any other status is the tool's error with the body.
ToolAnswer local_llm_answer(const Result<DaemonReply>& reply);

// One local-model request to this vault's daemon ("GET" sends no body; any
// other method is sent as POST with the body, {} when none).
ToolAnswer spawn_local_llm_status_thread(std::string_view method, std::string_view path,
                                         const std::optional<json::Value>& body);

}  // namespace qm::mcp::handlers
