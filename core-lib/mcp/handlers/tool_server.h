// Building the process's tool server: every tool this program has, less the
// tools of the groups it does not offer (tool_groups.h), with the four paths
// the handlers work on.
//
//   auto server = make_tool_server();          // loads config.json once
//   if (!server) return fail(server.error());  // "Failed to load config: ..."
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core-lib/mcp/tool_table.h"
#include "platform/error.h"

namespace qm::mcp {

// The log file of the application: "Tallyfern.log" in its log folder.
inline constexpr std::string_view kAppLogFileName = "Tallyfern.log";

// Every tool whose handler this program has, in registration order.
ToolTable build_tool_router();

// Removes the tools of the groups left out.
void cut_to_offered_groups(ToolTable& table);

// The server from its four paths and a full table (cut here).
std::unique_ptr<ToolServer> assemble_tool_server(std::filesystem::path index_path, std::filesystem::path registry_dir,
                                                 std::filesystem::path config_path, std::filesystem::path log_path,
                                                 ToolTable table);

// Adds tools to a table before it is cut (tests add their own).
using ToolRegistrar = std::function<void(ToolTable&)>;

// Loads the configuration, works out the paths and builds the table, then
// lets `extra` add its tools.
Result<std::unique_ptr<ToolServer>> make_tool_server(const ToolRegistrar& extra = {});

}  // namespace qm::mcp
