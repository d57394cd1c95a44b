// The program's `mcp-server` and `tool` commands with the test tools of
// core-lib/mcp/testing as the whole table: the same command code, the same
// server, a table the tests can drive (a no-op, a slow call, an echo of the
// arguments as read, a tool's own error, an image).
#include <cstdio>
#include <string>
#include <vector>

#include "core-lib/mcp/testing/test_tools.h"
#include "base/log.h"
#include "daemon-program/cli/dispatch.h"
#include "daemon-program/cli/tool_command.h"
#include "platform/signals.h"

namespace {

// The test tools alone: the program's own tools are tried through the daemon.
void only_test_tools(qm::mcp::ToolTable& table) {
  table = qm::mcp::ToolTable();
  qm::mcp::testing::register_test_tools(table);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm;
  platform::block_shutdown_signals();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  Result<void> result;
  if (args[0] == "mcp-server") {
    log::init_logging("info");
    result = cli::run_mcp_server(only_test_tools);
  } else if (args[0] == "tool") {
    log::init_logging("warn");
    result = cli::run_tool_command(std::vector<std::string>(args.begin() + 1, args.end()), only_test_tools);
  } else {
    return 2;
  }
  if (!result) {
    const std::string line = cli::error_line(result.error());
    std::fputs(line.c_str(), stderr);
    return 1;
  }
  return 0;
}
