// The tool server's protocol: JSON-RPC 2.0 over one line channel (one
// compact JSON message per line), the Model Context Protocol handshake, and
// the answers of the methods the server knows. The same connection serves
// standard input and output (`mcp-server`) and the socket pair of the `tool`
// command's in-process bridge.
//
//   auto server = make_tool_server();
//   Result<void> r = serve_tool_connection(**server, STDIN_FILENO, STDOUT_FILENO);
//   // ends at the end of the input, once every call in flight has answered
//
// Rules: one reader takes lines in turn; every answer is written as one
// whole line under one lock, so answers of calls running side by side never
// interleave. Tool handlers run on the blocking pool and answer by id as they
// finish; `ping` and the other methods are answered at once, also while calls
// run. Every answer carries its request's id exactly as it was sent (a
// number keeps its digits). A line that is not JSON gets -32700 with id null,
// a line longer than 16 MiB -32600 under the id its start gives (null when
// none can be read there), and the connection goes on. A batch (an array) is
// answered with one array of the answers of its requests, bounded as one
// answer is: once its answers would pass kAnswerMostBytes, each request left
// is answered -32603 "The answer is too large: …" and not run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/mcp/tool_table.h"
#include "platform/error.h"

namespace qm::mcp {

// The protocol revisions this server speaks; the newest is its own.
inline constexpr std::string_view kProtocolVersion = "2025-03-26";
inline constexpr std::string_view kOlderProtocolVersion = "2024-11-05";
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

// The instructions text names only tools this server offers: a named tool
// it does not hold would send the agent to "tool not found".
inline constexpr std::string_view kServerInstructions =
    "Quillmoor MCP server \u2014 access to the app's SQLite registry index, configuration, and logs. Use "
    "query_assets for custom SQL OR for filter-built queries "
    "(date_from/date_to/person/caption_contains/item_type/identity_id/has_location/device_make/device_model). "
    "Use get_stats for overview, get_asset to find one asset by path or transcription text, and "
    "list_recent_items or get_pending_items for what changed or still waits. Use update_config to change app "
    "settings and read_app_logs to read the logs.";

// The result of "initialize", with `protocolVersion` "2025-03-26".
json::Value tool_server_info();

// The version answered to a client that asks for `requested`: that version
// when this server speaks it, else its own.
std::string_view negotiated_version(std::string_view requested);

// What a connection holds to; the tests set smaller bounds.
struct ConnectionBounds {
  std::size_t batch_answer_most_bytes = kAnswerMostBytes;  // the batch's whole line
};

// Serves one client on `in_fd`/`out_fd` until the input ends. Fails when the
// handshake fails (input ended first, first message not "initialize", the
// next not "notifications/initialized", the answer could not be written);
// succeeds at the end of the input after the handshake. Neither descriptor is
// closed.
Result<void> serve_tool_connection(const ToolServer& server, int in_fd, int out_fd,
                                   const ConnectionBounds& bounds = {});

}  // namespace qm::mcp
